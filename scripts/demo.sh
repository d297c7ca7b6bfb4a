#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds the program and runs it on the built-in
# simulated gateway: the main window connects at once and shows both lines live.
# Extra arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLINKORA_WERROR=ON
cmake --build build -j2 --target linkora-tool
exec build/src/linkora-tool --demo "$@"
