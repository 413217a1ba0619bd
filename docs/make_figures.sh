#!/usr/bin/env bash
# Makes every picture in docs/ with the programs themselves (headless, on
# the virtual clock, so the files come out the same on every run).
#
#   bash docs/make_figures.sh [BUILD_DIR]      (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Runs ended by --until end with the intro's break status, 1.
broken() { "$@" || [ $? -eq 1 ]; }

# The README's animation: six seconds of the scroller under the backdrop,
# at 320 x 240 (the 4:3 shape).
broken "$build/intro" --headless -q --record-from 9 --until 15 --record-size 320x240 --record docs/intro.gif >/dev/null

# The README's screenshot at 4:3: one frame of a PNG-frame recording.
broken "$build/intro" --headless -q --record-from 12 --until 12.05 --record-size 640x480 --record "$tmp/frames/" >/dev/null
cp "$(ls "$tmp"/frames/*.png | head -n 1)" docs/intro.png

# The exit panel: the console must be a terminal for the panel to go on the
# text screen, so the run goes through script(1).
script -qec "$build/intro --headless -q --keys esc@20 --screenshot 23.8:docs/exit-panel.png" /dev/null >/dev/null

# The intro's start: the DOS prompt it was started from fades out, at 4:3
# (640 x 480, so that the text stays readable).
broken "$build/intro" --headless -q --until 2.2 --record-size 640x480 --record docs/intro-start.gif >/dev/null

# The gallery, one screen per mode, at 4:3 (one frame of a PNG-frame
# recording, as for intro.png).
for mode in 0 1 2 3 4 5 6 7; do
  rm -rf "$tmp/frames"
  "$build/gallery" --headless -q --keys esc@2.2 --record-from 1.5 --record-size 640x480 --record "$tmp/frames/" -- "$mode" >/dev/null
  cp "$(ls "$tmp"/frames/*.png | head -n 1)" "docs/gallery-mode$mode.png"
done

# The examples, at 4:3. The plasma changes every pixel every frame, so its
# animation is shorter and smaller.
"$build/plasma" --headless -q --record-from 2 --keys esc@4 --record-size 256x192 --record docs/plasma.gif >/dev/null
"$build/starfield" --headless -q --record-from 2 --keys esc@6 --record-size 320x240 --record docs/starfield.gif >/dev/null
"$build/sinescroll" --headless -q --record-from 2 --keys esc@8 --record-size 320x240 --record docs/sinescroll.gif >/dev/null
# The two examples that race the beam, at 4:3 as well.
"$build/rasterbars" --headless -q --record-from 2 --keys esc@5 --record-size 320x240 --record docs/rasterbars.gif >/dev/null
"$build/splitscreen" --headless -q --record-from 2 --keys esc@6 --record-size 320x240 --record docs/splitscreen.gif >/dev/null
# The picture's two looks, at 960 x 720: a frame of the intro, the
# gallery's closing text screen (the last frame), and the raster bars.
for look in sharp crt; do
  rm -rf "$tmp/frames"
  broken "$build/intro" --headless -q --look $look --record-from 12 --until 12.05 --record-size 960x720 --record "$tmp/frames/" >/dev/null
  cp "$(ls "$tmp"/frames/*.png | head -n 1)" "docs/look-intro-$look.png"
  rm -rf "$tmp/frames"
  "$build/gallery" --headless -q --look $look --keys esc@1 --record-from 1 --record-size 960x720 --record "$tmp/frames/" >/dev/null
  cp "$(ls "$tmp"/frames/*.png | tail -n 1)" "docs/look-text-$look.png"
  rm -rf "$tmp/frames"
  "$build/rasterbars" --headless -q --look $look --record-from 2 --keys esc@2.05 --record-size 960x720 --record "$tmp/frames/" >/dev/null
  cp "$(ls "$tmp"/frames/*.png | head -n 1)" "docs/look-rasterbars-$look.png"
done
echo "docs/: look-{intro,text,rasterbars}-{sharp,crt}.png"
echo "docs/: intro.gif intro.png intro-start.gif exit-panel.png gallery-mode0..7.png plasma.gif starfield.gif sinescroll.gif rasterbars.gif splitscreen.gif"
