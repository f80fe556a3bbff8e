#!/usr/bin/env bash
# The plug-in needs nothing but the C run time: every library it names for the dynamic loader
# is libc or libm, so hosts built with any C++ run time (or none) can load it.
set -euo pipefail
library="$1"
needed="$(readelf -d "$library" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')"
echo "needed: $(echo $needed)"
[ -n "$needed" ] || { echo "readelf listed nothing for $library"; exit 1; }
for name in $needed; do
  case "$name" in
    libc.so.6 | libm.so.6) ;;
    *) echo "$library needs $name"; exit 1 ;;
  esac
done
