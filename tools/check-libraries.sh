#!/usr/bin/env bash
# The programs load no shared library they can do without: each one loaded
# costs every start its mapping and relocation (the maths library about 60
# microseconds, the C++ run-time far more). libcrypto stays shared, for
# OpenSSL's security updates. Run by CTest (the test Libraries) on GNU builds.
set -euo pipefail
bad=0
for program in "$@"; do
  needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  for library in $needed; do
    case $library in
      libcrypto.so.* | libc.so.* | ld-linux-*.so.* | libasan.so.* | libubsan.so.* | libtsan.so.*) ;;
      *) echo "$program loads $library"; bad=1 ;;
    esac
  done
done
exit $bad
