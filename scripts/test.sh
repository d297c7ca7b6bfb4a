#!/usr/bin/env bash
# Installs what the build needs, builds with warnings as errors and runs every test.
#   scripts/test.sh            normal build in build/, all tests
#   scripts/test.sh --sanitize AddressSanitizer + UBSan build in build-asan/, core and simulator tests
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

mode=${1:-normal}
case "$mode" in
  normal)
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLINKORA_WERROR=ON
    cmake --build build -j2
    (cd build && ctest --output-on-failure -j2)
    ;;
  --sanitize)
    cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLINKORA_WERROR=ON \
      -DLINKORA_SANITIZE=ON -DLINKORA_WITH_UI=OFF -DLINKORA_BENCH=OFF
    cmake --build build-asan -j2
    (cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
      ctest --output-on-failure -j2 -L unit)
    ;;
  *)
    echo "usage: $0 [--sanitize]" >&2
    exit 2
    ;;
esac
