#!/bin/sh
# Lists the functions longer than a limit, by universal-ctags's start and end
# lines (a lambda counts as part of the function it stands in); test files
# (tests/, *_test.cpp) are passed over.
#   long_functions.sh [--over N] [--none] DIR...
#     prints "LINES file:first name" for each function over N lines (80),
#     longest first; with --none it fails when any is found.
set -eu
over=80
none=0
while [ $# -gt 0 ]; do
    case "$1" in
        --over) over=$2; shift 2 ;;
        --none) none=1; shift ;;
        *) break ;;
    esac
done
[ $# -gt 0 ] || { echo "usage: $0 [--over N] [--none] DIR..." >&2; exit 2; }
list=$(find "$@" \( -name '*.cpp' -o -name '*.h' \) ! -path '*/tests/*' ! -name '*_test.cpp' -print |
    sort | xargs ctags --languages=C++ --c++-kinds=f --fields=+ne -o - |
    awk -F '\t' -v over="$over" '{
        line = ""; end = ""
        for (i = 4; i <= NF; ++i) {
            if ($i ~ /^line:/) line = substr($i, 6)
            if ($i ~ /^end:/) end = substr($i, 5)
        }
        if (line != "" && end != "" && end - line + 1 > over) print end - line + 1, $2 ":" line, $1
    }' | sort -rn)
[ -z "$list" ] || echo "$list"
if [ "$none" = 1 ] && [ -n "$list" ]; then exit 1; fi
exit 0
