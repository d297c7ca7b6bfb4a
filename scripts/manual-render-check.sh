#!/usr/bin/env bash
# Renders the packed manual (the very bytes the program writes on F1) in headless Chromium
# and saves a picture of its first page to docs/manual-first-page.png (and of the MHTML
# archive that Windows builds carry to docs/manual-first-page-mht.png). A manual check, not
# part of CI: it needs Debian's chromium package (sudo apt-get install chromium).
set -euo pipefail
cd "$(dirname "$0")/.."
command -v chromium > /dev/null || { echo "install chromium first: sudo apt-get install chromium" >&2; exit 1; }
cmake --build build -j2 --target linkora-tool
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp build/src/manual/APPMANUAL_EN "$work/LINKORATool_AppManualEN.html"
HOME="$work" timeout 120 chromium --headless=new --no-sandbox --disable-gpu --hide-scrollbars \
  --window-size=1100,1400 --screenshot="$work/first-page.png" \
  "file://$work/LINKORATool_AppManualEN.html" 2> /dev/null
# Every picture decoded: the page counts the images whose data did not load.
broken=$(HOME="$work" timeout 120 chromium --headless=new --no-sandbox --disable-gpu --virtual-time-budget=3000 \
  --dump-dom "file://$work/LINKORATool_AppManualEN.html" 2> /dev/null | grep -c '<img src="images/' || true)
cp "$work/first-page.png" docs/manual-first-page.png
# The Windows form of the same manual, the MHTML archive, as a Chromium-based viewer shows it.
build/tools/linkora-manual-pack --mhtml docs/manual/index.html "$work/LINKORATool_AppManualEN.mht" 2> /dev/null
HOME="$work" timeout 120 chromium --headless=new --no-sandbox --disable-gpu --hide-scrollbars \
  --window-size=1100,1400 --screenshot=docs/manual-first-page-mht.png \
  "file://$work/LINKORATool_AppManualEN.mht" 2> /dev/null
echo "first page: docs/manual-first-page.png, docs/manual-first-page-mht.png; images still pointing at files: $broken"
test "$broken" -eq 0
