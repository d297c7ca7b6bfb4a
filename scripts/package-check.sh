#!/usr/bin/env bash
# Builds the Debian package from the build in build/ (scripts/test.sh makes it), installs
# it the way a user would (apt-get install ./file.deb, which pulls the Qt 6 runtime), and
# starts the installed programs: --version, a short offscreen start on the simulator, and
# linkora-cli with its manual page and completion.
#   scripts/package-check.sh            build, install, check
#   scripts/package-check.sh --keep     leave the package installed afterwards
set -euo pipefail
cd "$(dirname "$0")/.."
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

if [ ! -f build/build.ninja ]; then
  bash scripts/install-deps.sh
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLINKORA_WERROR=ON
fi
cmake --build build -j2 --target linkora-tool linkora-gateway-sim linkora-cli
# The manual pages come with the package when help2man was there at configure time.
if grep -q '^LINKORA_HELP2MAN:FILEPATH=/' build/CMakeCache.txt; then
  cmake --build build -j2 --target linkora-man
fi
rm -f build/linkora-tool_*.deb
(cd build && cpack -G DEB > /dev/null)
deb=$(ls build/linkora-tool_*.deb)
echo "package: $deb"
dpkg-deb -f "$deb" Depends

export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "./$deb" > /dev/null

echo "installed: $(command -v linkora-tool)"
test "$(command -v linkora-tool)" = /usr/bin/linkora-tool
test -x /usr/bin/linkora-gateway-sim
test -f /usr/share/applications/com.example.LinkoraTool.desktop
test -f /usr/share/metainfo/com.example.LinkoraTool.metainfo.xml
test -f /usr/share/icons/hicolor/scalable/apps/com.example.LinkoraTool.svg
linkora-tool --version
test -x /usr/bin/linkora-cli
linkora-cli --version
linkora-gateway-sim --version
test -f /usr/share/bash-completion/completions/linkora-cli
# The completion offers the commands from the installed program's own help.
completed=$(bash -c 'source /usr/share/bash-completion/completions/linkora-cli
  COMP_WORDS=(linkora-cli chan); COMP_CWORD=1; _linkora_cli; echo "${COMPREPLY[*]}"')
test "$completed" = channels
if [ -f build/packaging/linkora-cli.1 ]; then
  test -f /usr/share/man/man1/linkora-cli.1.gz || test -f /usr/share/man/man1/linkora-cli.1
  man -P cat linkora-cli 2> /dev/null | grep -q -- '--fail-on-error'
  echo "man linkora-cli: $(man -P cat linkora-cli 2> /dev/null | sed -n 's/^ *linkora-cli - //p' | head -1)"
fi
# Without a display, the scripter's first try: the demo gateway's reading as JSON.
linkora-cli channels --demo --format json | python3 -c 'import json, sys; d = json.load(sys.stdin); assert d["schema"] == 1 and len(d["channels"]) == 40'

# A private home: the program is single-instance per user, keeps settings and writes its
# manual folder there.
sandbox=$(mktemp -d)
trap 'rm -rf "$sandbox"' EXIT
mkdir -p "$sandbox/runtime" && chmod 700 "$sandbox/runtime"
shown=$(HOME="$sandbox" XDG_RUNTIME_DIR="$sandbox/runtime" XDG_CONFIG_HOME="$sandbox/config" \
  XDG_DATA_HOME="$sandbox/data" QT_QPA_PLATFORM=offscreen \
  timeout 60 linkora-tool --demo --report-shown)
echo "offscreen start: $shown ms"
case "$shown" in shown\ *) ;; *) echo "the installed program did not show its window" >&2; exit 1 ;; esac
# The manual's folder is made at start-up and gone after the end.
test ! -e "$sandbox/data/LINKORA Tool"

if [ "${1:-}" != "--keep" ]; then
  $SUDO apt-get -o DPkg::Lock::Timeout=900 remove -y -qq linkora-tool > /dev/null
fi
echo "package check passed"
