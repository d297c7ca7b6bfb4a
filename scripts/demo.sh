#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds the program (and linkora-cli beside it) and
# runs it on the built-in simulated gateway: the main window connects at once and shows
# both lines live.
# Extra arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
# The window needs a display; say so before a long build rather than after it.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" != offscreen ]; then
  cat >&2 << 'TEXT'
demo.sh: no display here (neither DISPLAY nor WAYLAND_DISPLAY is set), so the program's window
cannot open. Either
  - run it from a desktop session, or over ssh -X, or under Xvfb: xvfb-run -a bash scripts/demo.sh
  - or try the gateway without a window, from the command line:
      bash scripts/install-deps.sh
      cmake -S . -B build -G Ninja && cmake --build build -j2 --target linkora-cli
      build/src/linkora-cli channels --demo
TEXT
  exit 1
fi
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLINKORA_WERROR=ON
cmake --build build -j2 --target linkora-tool linkora-cli
exec build/src/linkora-tool --demo "$@"
