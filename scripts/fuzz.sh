#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) in build-fuzz/ and runs each from
# its seed corpus: the Modbus master's receive path (fuzz/corpus/), the simulator's
# request framer and slave (fuzz/corpus-sim-framer/), the simulator's scenario loader
# (fuzz/corpus-sim-scenario/), and the readers of the files the user opens: the backup
# (fuzz/corpus-backup-file/), the descriptions (fuzz/corpus-descriptions-file/) and the
# firmware image (fuzz/corpus-firmware-image/).
#   scripts/fuzz.sh [--runs N]     N inputs per target (default 20000); exits non-zero on a crash
set -euo pipefail
cd "$(dirname "$0")/.."

runs=20000
while [ $# -gt 0 ]; do
  case "$1" in
    --runs)
      runs="${2:?--runs needs a number}"
      shift 2
      ;;
    *)
      echo "usage: $0 [--runs N]" >&2
      exit 2
      ;;
  esac
done

bash scripts/install-deps.sh
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLINKORA_FUZZ=ON -DLINKORA_WITH_UI=OFF -DLINKORA_BENCH=OFF
cmake --build build-fuzz -j2 --target fuzz_master_receive fuzz_sim_framer fuzz_sim_scenario \
  fuzz_backup_file fuzz_descriptions_file fuzz_firmware_image

# New inputs go to a scratch folder so that the committed seeds stay as they are;
# a crashing input is kept in build-fuzz/ for replay (build-fuzz/fuzz/<target> <file>).
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for pair in fuzz_master_receive:corpus fuzz_sim_framer:corpus-sim-framer fuzz_sim_scenario:corpus-sim-scenario \
  fuzz_backup_file:corpus-backup-file fuzz_descriptions_file:corpus-descriptions-file \
  fuzz_firmware_image:corpus-firmware-image; do
  target=${pair%%:*}
  corpus=fuzz/${pair#*:}
  mkdir -p "$scratch/$target"
  echo "== $target: $runs runs from $corpus"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "build-fuzz/fuzz/$target" -runs="$runs" -max_len=4096 -timeout=10 \
    -artifact_prefix="build-fuzz/$target-" "$scratch/$target" "$corpus"
done
