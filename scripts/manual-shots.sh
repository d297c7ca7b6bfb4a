#!/usr/bin/env bash
# Retakes the user manual's screenshots from the real program, running on the built-in
# simulated gateway under a virtual X server, into docs/manual/images/. Then rebuild:
# the build packs the manual with its new pictures into the program.
#
#   bash scripts/manual-shots.sh
#
# One line per picture below: the picture's name, then the steps that bring its window
# on screen (see tools/ManualShots.cpp). Every picture the manual shows is taken here:
# the build refuses a manual whose picture is missing. A shot that fails is named and
# its picture in the manual stays as it was.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
if [ ! -f build/build.ninja ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLINKORA_WERROR=ON
fi
cmake --build build -j2 --target linkora-manual-shots

out=docs/manual/images
sandbox=$(mktemp -d)
trap 'rm -rf "$sandbox"' EXIT
mkdir -p "$sandbox/runtime" "$sandbox/shots" && chmod 700 "$sandbox/runtime"

HOME="$sandbox" XDG_RUNTIME_DIR="$sandbox/runtime" XDG_CONFIG_HOME="$sandbox/config" \
XDG_DATA_HOME="$sandbox/data" TMPDIR="$sandbox" QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8 \
xvfb-run -a -s "-screen 0 1400x900x24" build/tools/linkora-manual-shots "$sandbox/shots" <<'SHOTS' || true
# name              steps
main-window         wait:4000 grab:main
comm-panel          grab:Frame_Komunikace1
line-table          grab:Frame_LineTab1
channel-box         grab:Frame_LineTab1/Frame_SensorBox1
help-menu           popup:Help wait:800 grab:menu
rom-entry           click:Frame_LineTab1/Frame_SensorBox2/Label_ROMCode wait:800 grab:TForm_MaskInputBox
settings-dialog     action:Expertsettings1 wait:2500 grab:TdlgGWYSettings
about-dialog        action:About2 wait:800 grab:TdlgAboutZotrano
recorder-options    action:RecordOptions1 wait:800 grab:TForm_RecSettings
descriptions        action:ShowDescriptions1 click:Frame_LineTab1/Frame_SensorBox1/Label_ROMCode wait:600 type:Boiler_room key:Return wait:300 click:Frame_LineTab1/Frame_SensorBox2/Label_ROMCode wait:600 type:Return_pipe key:Return wait:300 click:Frame_LineTab1/Frame_SensorBox4/Label_ROMCode wait:600 type:Outdoor_north key:Return wait:600 grab:Frame_LineTab1 action:ShowDescriptions1
# The search window switches its line table to the add-new view until it is closed:
# it comes after the pictures of the line tables.
search-window       click:Frame_LineTab1/SpeedButton_AddNew wait:1000 need:Frame_FindNewTab1 click:Frame_FindNewTab1/Button_FindNewAll wait:6000 grab:main click:Frame_FindNewTab1/Button_Close
firmware-window     action:SWUpgrade1 wait:2000 grab:TForm_Programmer
traffic             action:TrafficMonitor1 wait:2500 grab:Form_Traffic
# By now the trends hold more than a minute of polling.
trends              action:Trends1 wait:1000 choose:Form_Trends/ComboBox_Range=1_min wait:1500 grab:Form_Trends
# The restore runs a loop of its own for some fifteen seconds: the picture is taken inside
# it, and the shot waits for its end, whose message is taken as read. The backup file
# lies in the sandbox.
progress-dialog     file:backup.bin action:Export1 wait:800 file:backup.bin answer:yes answer:ok action:Import1 wait:3000 grab:Form_ProgressDialog wait:20000
SHOTS

taken=$(ls "$sandbox/shots" | wc -l)
if [ "$taken" -eq 0 ]; then
  echo "no screenshot was taken" >&2
  exit 1
fi
mkdir -p "$out"
cp "$sandbox/shots"/*.png "$out"/
echo "$taken pictures in $out"
