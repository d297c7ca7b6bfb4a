#!/usr/bin/env bash
# Installs what the build needs, builds with warnings as errors and runs every test.
#   scripts/test.sh            normal build in build/, all tests
#   scripts/test.sh --sanitize clang AddressSanitizer + UBSan build in build-asan/, every test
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
    # clang's UBSan, float-cast-overflow included; every test, the widget and end-to-end
    # ones too, offscreen and with a runtime folder of their own.
    CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLINKORA_WERROR=ON \
      -DLINKORA_SANITIZE=ON -DLINKORA_BENCH=OFF
    cmake --build build-asan -j2
    runtime=$(mktemp -d)
    chmod 700 "$runtime"
    trap 'rm -rf "$runtime"' EXIT
    (cd build-asan && QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$runtime" \
      ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions="$PWD/../scripts/lsan.supp" \
      UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      ctest --output-on-failure -j2)
    ;;
  *)
    echo "usage: $0 [--sanitize]" >&2
    exit 2
    ;;
esac
