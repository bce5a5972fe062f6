#!/bin/sh
# Lists the objects of static storage that a library's code can change: every
# symbol in a writable data section (.data, .bss, .tdata, .tbss, and their
# sub-sections, but not .data.rel.ro, which is read-only once loaded),
# compiler guard variables and the unwinder's personality reference aside.
#   mutable_statics.sh LIB.a...         prints "library: symbol" lines
#   mutable_statics.sh --none LIB.a...  the same, and fails when any is found
set -eu
none=0
if [ "${1:-}" = "--none" ]; then none=1; shift; fi
found=0
for lib in "$@"; do
    list=$(objdump -t -C "$lib" | awk '
        NF >= 6 && $1 ~ /^[0-9a-f]+$/ {
            for (i = 2; i <= NF; ++i) if ($i ~ /^\./) { section = $i; break }
            if (section !~ /^\.(data|bss|tdata|tbss)(\.|$)/) next
            if (section ~ /^\.data\.rel\.ro/) next
            name = ""; for (j = i + 2; j <= NF; ++j) name = name (name == "" ? "" : " ") $j
            if (name == "" || name ~ /^\./ || name ~ /^guard variable/ || name ~ /^DW\.ref\./) next
            print name
        }' | sort -u)
    if [ -n "$list" ]; then
        found=1
        echo "$list" | sed "s|^|$(basename "$lib"): |"
    fi
done
if [ "$none" = 1 ] && [ "$found" = 1 ]; then exit 1; fi
exit 0
