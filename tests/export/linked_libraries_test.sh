#!/bin/sh
# The shared libraries a program asks the loader for (its NEEDED entries)
# are only those of the list below; each one else is named, and the test
# fails. Usage: linked_libraries_test.sh PROGRAM
set -u
program=$1
needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
if [ -z "$needed" ]; then
  echo "$program: no NEEDED entries read" >&2
  exit 1
fi
status=0
for library in $needed; do
  case $library in
    libc.so.* | libm.so.* | libmvec.so.* | libjbig.so.* | libjpeg.so.* | ld-linux*) ;;
    *) echo "$program: loads $library at start-up" >&2; status=1 ;;
  esac
done
exit $status
