#!/usr/bin/env bash
# Builds everything (Release) and runs every test through CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset default
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure --no-tests=error -j"$(nproc)"
# The other way to hash: through EVP, without OpenSSL's deprecated calls. The
# programs are built again that way and the quick tests run against them: the
# end-to-end rows hold every digest against the published and known values,
# and the fault runs fail each hash call of that path.
cmake -S . -B build-evp -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON -DTOOLS_OPENSSL_NO_DEPRECATED=ON \
  -DTOOLS_WARNINGS_AS_ERRORS="${TOOLS_WARNINGS_AS_ERRORS:-}"
cmake --build build-evp -j"$(nproc)"
ctest --test-dir build-evp --output-on-failure --no-tests=error -j"$(nproc)" -LE 'big|limits'
