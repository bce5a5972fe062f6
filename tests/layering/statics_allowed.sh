#!/bin/sh
# Fails when a library holds a mutable object of static storage that is not
# on the allowed list (one name a line, as mutable_statics.sh prints it
# without the library).
#   statics_allowed.sh ALLOWED_FILE LIB.a...
set -eu
allowed=$1; shift
here=$(dirname "$0")
found=$("$here/mutable_statics.sh" "$@" | sed 's/^[^:]*: //' | sort -u)
extra=$(printf '%s\n' "$found" | grep -vxF -f "$allowed" || true)
if [ -n "$extra" ]; then
    echo "mutable statics not on the allowed list:"
    printf '%s\n' "$extra"
    exit 1
fi
printf '%s\n' "$found"
