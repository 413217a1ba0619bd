#!/usr/bin/env bash
# Makes the pictures of docs/your-own-intro.md: each step's output, made
# by the generator itself (and, for the last step, by the built intro).
#
#   bash docs/your-own-intro/make_pictures.sh [BUILD_DIR]    (default: build)
#
# The last step runs scripts/make_intro.sh on step5.toml, which adds it to
# the build's boards and makes BUILD_DIR/lantern-moth and its MP4.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
dir=docs/your-own-intro
python=/usr/bin/python3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The photograph of step 4 stands for one of the user's own: a night sky
# over hills with a lantern's glow, drawn here (soft gradients, so the
# reduction to the palette and its dithering show).
"$python" - "$dir/night.jpg" <<'PY'
import sys
import numpy as np
from PIL import Image
h, w = 600, 800
y, x = np.mgrid[0:h, 0:w].astype(float)
sky = np.stack([10 + 40 * y / h, 12 + 30 * y / h, 40 + 60 * y / h], axis=2)
glow = np.exp(-((x - 560) ** 2 + (y - 330) ** 2) / (2 * 70.0 ** 2))[..., None] * np.array([255, 190, 90])
moon = ((x - 180) ** 2 + (y - 120) ** 2 < 45 ** 2)[..., None] * np.array([200, 200, 170])
hills = (y > 420 + 40 * np.sin(x / 90.0) + 25 * np.sin(x / 37.0 + 1))[..., None]
picture = np.where(hills, np.array([8, 10, 16]) + glow * 0.25, sky + glow + moon)
Image.fromarray(np.clip(picture, 0, 255).astype(np.uint8), "RGB").save(sys.argv[1], quality=90)
PY

# Step 1: a description with a name alone; the generator says what is
# missing (the folder's path as the documentation shows it).
"$python" tools/make_intro_data.py --description "$dir/step1.toml" 2> "$dir/step1.txt" || true

# Steps 2 to 4: the previews.
for step in 2 3 4; do
  "$python" tools/make_intro_data.py --description "$dir/step$step.toml" --preview "$tmp/step$step"
  cp "$tmp/step$step/scroller.png" "$dir/step$step-scroller.png"
done
cp "$tmp/step2/panel.png" "$dir/step2-panel.png"
cp "$tmp/step3/font_sheet.png" "$dir/step3-font_sheet.png"
sed 's/^fit = "letterbox"$/fit = "crop"/' "$dir/step4.toml" > "$tmp/step4-crop.toml"
cp "$dir/night.jpg" "$tmp/"
"$python" tools/make_intro_data.py --description "$tmp/step4-crop.toml" --preview "$tmp/step4-crop"
cp "$tmp/step4-crop/scroller.png" "$dir/step4-crop-scroller.png"

# Step 5: the intro built and run; one frame of its MP4's run at 4:3.
bash scripts/make_intro.sh "$dir/step5.toml" "$build"
"$build/lantern-moth" --headless -q --record-from 12 --until 12.05 --record-size 640x480 --record "$tmp/frames/" \
  >/dev/null || [ $? -eq 1 ]
cp "$(ls "$tmp"/frames/*.png | head -n 1)" "$dir/step5-intro.png"

# The README's picture of the second example board.
"$build/ember-signal" --headless -q --record-from 12 --until 12.05 --record-size 640x480 --record "$tmp/ember/" \
  >/dev/null || [ $? -eq 1 ]
cp "$(ls "$tmp"/ember/*.png | head -n 1)" "$dir/ember-signal.png"
echo "$dir: step1.txt, step2-scroller.png, step2-panel.png, step3-scroller.png, step3-font_sheet.png," \
     "step4-scroller.png, step4-crop-scroller.png, step5-intro.png, ember-signal.png, night.jpg"
