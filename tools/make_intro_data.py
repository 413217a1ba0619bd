#!/usr/bin/python3
"""Makes an intro's embedded data from its description: the font sheet, the
backdrop, their shared palette, the scroll text, the exit panel and the
music module.

    /usr/bin/python3 tools/make_intro_data.py --out tests/tools/cobalt-lagoon [--preview DIR]
    /usr/bin/python3 tools/make_intro_data.py --description FILE.toml
        [--out DIR] [--preview DIR] [--depfile FILE] [--hsc-check PROGRAM]
        [--hsc-from-text PROGRAM]
        [--allow-missing-glyphs] [--boards LIST] [--print-name [--print-inputs]]

The build runs it with --description for every intro, the project's own
(build/intro, from examples/boards/cobalt-lagoon/intro.toml) included, and
--out gets music_module.cpp too: the module the description names (a
sheet, NAME.txt, is made into one by --hsc-from-text). Without
--description the project's own description is read and font_sheet.cpp,
backdrop.cpp and texts.cpp are written: the reference tests/tools holds of
them. --preview writes PNG pictures at the screen's 4:3 shape: the
backdrop, the font sheet, one frame of the scroller and the exit panel;
it needs no compiler and takes a second or two. docs/your-own-intro.md
describes every key of a description.

Every fault in the description or in a file it names is reported with the
file and, where there is one, the line, key, character or pixel, and
nothing is written: the files of an earlier run stay as they were. The
files are written all or none: each to a temporary file beside it, and
only when all are written are they renamed into place (a link standing at
a file's place is replaced, not written through); a file whose bytes do
not change is left alone. --print-name prints the name (checked against
the example boards and those --boards lists); with --print-inputs, then
the files the description names, one a line, for the build's rules.

The output is the same bytes on every run: no timestamps, no random numbers;
the textures are sums of sines and the lettering a typeface rendered and
filtered with fixed parameters. tests/tools checks that a run, and the
build, reproduce the committed reference.

The scroller's glyphs are drawn here pixel by pixel. The big lettering is set
in a typeface the description names (DejaVu Sans Bold from Debian's
fonts-dejavu-core by default), read at run time and never copied into the
project.
"""

import argparse
import contextlib
import io
import os
import pathlib
import stat
import sys
import tempfile

import numpy as np
from PIL import Image, ImageDraw, ImageFilter, ImageFont

import intro_description as desc
from intro_description import InputError


# ---------------------------------------------------------------------------
# Geometry the intro relies on
# ---------------------------------------------------------------------------

# The description reader checks a board's pictures against the same
# geometry, so it is defined there once.
SHEET_W, SHEET_H = desc.SHEET_W, desc.SHEET_H
BACKDROP_W, BACKDROP_H = desc.BACKDROP_W, desc.BACKDROP_H
CELL_W, CELL_H = desc.CELL_W, desc.CELL_H                   # a glyph with its colour-0 border
CELL_PITCH_X, CELL_PITCH_Y = desc.CELL_PITCH_X, desc.CELL_PITCH_Y
CELLS_PER_ROW = desc.CELLS_PER_ROW

# The character of each sheet cell, upper row then lower row.
GLYPH_MAP = desc.GLYPH_MAP

# A 320x200 pixel is shown 1.2 times taller than wide on a 4:3 screen.
PIXEL_ASPECT = desc.PIXEL_ASPECT

REPO = pathlib.Path(__file__).resolve().parent.parent
PROJECT_DESCRIPTION = REPO / "examples" / "boards" / "cobalt-lagoon" / "intro.toml"


# ---------------------------------------------------------------------------
# The palette: one set of ramps for both pictures (6-bit DAC values)
# ---------------------------------------------------------------------------

# Index ranges of the ramps. Entry 0 is black; the backdrop uses 1 to 254.
SEA_FIRST, SEA_COUNT = 1, 96        # the backdrop's texture, dark to bright
FACE_FIRST, FACE_COUNT = 97, 64     # chrome letter faces, top to bottom
LIGHT_FIRST, LIGHT_COUNT = 161, 48  # bevels and highlights, dark to white
GOLD_FIRST, GOLD_COUNT = 209, 32    # accents (the subtitle), dark to bright
OUTLINE = 241                       # the line around the big lettering
GLYPH_SHADOW = 242                  # drop shadow of the scroller's glyphs
SPARE_FIRST = 243                   # 243 to 254: not used, kept dark
WHITE = 255                         # not used by the backdrop

# The themes (their ramps' key colours) are the description reader's
# table, which checks a description's theme against it.
THEMES = desc.THEMES

RAMPS = {"texture": (SEA_FIRST, SEA_COUNT), "face": (FACE_FIRST, FACE_COUNT),
         "light": (LIGHT_FIRST, LIGHT_COUNT), "accent": (GOLD_FIRST, GOLD_COUNT)}


def ramp(keys, count):
    """Interpolates the key colours into count entries, rounding to nearest."""
    out = []
    for i in range(count):
        for (p0, c0), (p1, c1) in zip(keys, keys[1:]):
            if p0 <= i <= p1:
                span = p1 - p0
                out.append(tuple((a * (p1 - i) + b * (i - p0) + span // 2) // span
                                 for a, b in zip(c0, c1)))
                break
    assert len(out) == count
    return out


def spread(colours, count):
    """Key colours given without positions, spread evenly over the ramp."""
    n = len(colours)
    return [((count - 1) * i // (n - 1), c) for i, c in enumerate(colours)]


def theme_of(spec):
    """The theme a description names: a name, or a base theme with some of
    its ramps and colours given anew."""
    if isinstance(spec, str):
        return THEMES[spec]
    theme = dict(THEMES[spec.get("base", "lagoon")])
    for key, (_, count) in RAMPS.items():
        if key in spec:
            theme[key] = spread(spec[key], count)
    for key in ("outline", "shadow", "spare"):
        if key in spec:
            theme[key] = spec[key]
    return theme


def make_palette(theme=THEMES["lagoon"]):
    """The 256 entries as (red, green, blue) triples of 6-bit values."""
    pal = [(0, 0, 0)] * 256
    for key, (first, count) in RAMPS.items():
        pal[first:first + count] = ramp(theme[key], count)
    pal[OUTLINE] = tuple(theme["outline"])
    pal[GLYPH_SHADOW] = tuple(theme["shadow"])
    pal[WHITE] = (63, 63, 63)
    for index in range(SPARE_FIRST, WHITE):
        pal[index] = tuple(theme["spare"])
    assert pal[0] == (0, 0, 0)
    assert all(0 <= v <= 63 for entry in pal for v in entry)
    return pal


# ---------------------------------------------------------------------------
# The scroller's glyphs: 12 x 13 capitals with 3-pixel stems and 2-line bars
# (the stems are wider than the bars are tall, as the screen's tall pixels
# make a horizontal bar look heavier)
# ---------------------------------------------------------------------------

GLYPH_BODY_W, GLYPH_BODY_H = 12, 13

GLYPH_ART = {
    "a": """
..########..
.##########.
###......###
###......###
###......###
###......###
############
############
###......###
###......###
###......###
###......###
###......###""",
    "b": """
##########..
###########.
###......###
###......###
###.....###.
##########..
##########..
###.....###.
###......###
###......###
###......###
###########.
##########..""",
    "c": """
..#########.
.###########
###......###
###.........
###.........
###.........
###.........
###.........
###.........
###.........
###......###
.###########
..#########.""",
    "d": """
#########...
##########..
###.....###.
###......###
###......###
###......###
###......###
###......###
###......###
###......###
###.....###.
##########..
#########...""",
    "e": """
############
############
###.........
###.........
###.........
#########...
#########...
###.........
###.........
###.........
###.........
############
############""",
    "f": """
############
############
###.........
###.........
###.........
#########...
#########...
###.........
###.........
###.........
###.........
###.........
###.........""",
    "g": """
..#########.
.###########
###.........
###.........
###.........
###...######
###...######
###......###
###......###
###......###
###......###
.###########
..#########.""",
    "h": """
###......###
###......###
###......###
###......###
###......###
############
############
###......###
###......###
###......###
###......###
###......###
###......###""",
    "i": """
.##########.
.##########.
....####....
....####....
....####....
....####....
....####....
....####....
....####....
....####....
....####....
.##########.
.##########.""",
    "j": """
...#########
...#########
.........###
.........###
.........###
.........###
.........###
.........###
###......###
###......###
###......###
.##########.
..########..""",
    "k": """
###......###
###.....###.
###....###..
###...###...
###..###....
###.###.....
######......
###.###.....
###..###....
###...###...
###....###..
###.....###.
###......###""",
    "l": """
###.........
###.........
###.........
###.........
###.........
###.........
###.........
###.........
###.........
###.........
###.........
############
############""",
    "m": """
###......###
####....####
#####..#####
############
###.####.###
###..##..###
###......###
###......###
###......###
###......###
###......###
###......###
###......###""",
    "n": """
###......###
####.....###
#####....###
######...###
###.###..###
###..###.###
###...######
###....#####
###.....####
###......###
###......###
###......###
###......###""",
    "o": """
..########..
.##########.
###......###
###......###
###......###
###......###
###......###
###......###
###......###
###......###
###......###
.##########.
..########..""",
    "p": """
##########..
###########.
###......###
###......###
###......###
###########.
##########..
###.........
###.........
###.........
###.........
###.........
###.........""",
    "q": """
..########..
.##########.
###......###
###......###
###......###
###......###
###......###
###......###
###..##..###
###...##.###
###....#####
.##########.
..#######.##""",
    "r": """
##########..
###########.
###......###
###......###
###......###
###########.
##########..
###...###...
###....###..
###.....###.
###......###
###......###
###......###""",
    "s": """
.##########.
############
###.........
###.........
###.........
###########.
.###########
.........###
.........###
.........###
.........###
############
.##########.""",
    "t": """
############
############
....####....
....####....
....####....
....####....
....####....
....####....
....####....
....####....
....####....
....####....
....####....""",
    "u": """
###......###
###......###
###......###
###......###
###......###
###......###
###......###
###......###
###......###
###......###
###......###
.##########.
..########..""",
    "v": """
###......###
###......###
###......###
###......###
###......###
###......###
.###....###.
.###....###.
..###..###..
..###..###..
...######...
...######...
....####....""",
    "w": """
###......###
###......###
###......###
###......###
###......###
###......###
###......###
###..##..###
###.####.###
############
#####..#####
####....####
###......###""",
    "x": """
###......###
.###....###.
.###....###.
..###..###..
...######...
....####....
....####....
....####....
...######...
..###..###..
.###....###.
.###....###.
###......###""",
    "y": """
###......###
###......###
###......###
.###....###.
..###..###..
...######...
....####....
....####....
....####....
....####....
....####....
....####....
....####....""",
    "z": """
############
############
.........###
........###.
.......###..
......###...
.....###....
....###.....
...###......
..###.......
.###........
############
############""",
    "1": """
....####....
..######....
.#######....
....####....
....####....
....####....
....####....
....####....
....####....
....####....
....####....
.##########.
.##########.""",
    "2": """
.##########.
############
.........###
.........###
.........###
.###########
###########.
###.........
###.........
###.........
###.........
############
############""",
    "3": """
###########.
############
.........###
.........###
.........###
..#########.
..#########.
.........###
.........###
.........###
.........###
############
###########.""",
    "4": """
###......###
###......###
###......###
###......###
###......###
###......###
############
############
.........###
.........###
.........###
.........###
.........###""",
    "5": """
############
############
###.........
###.........
###.........
###########.
############
.........###
.........###
.........###
.........###
############
###########.""",
    "6": """
..#########.
.##########.
###.........
###.........
###.........
##########..
###########.
###......###
###......###
###......###
###......###
.##########.
..########..""",
    "7": """
############
############
.........###
........###.
.......###..
......###...
.....###....
....###.....
....###.....
....###.....
....###.....
....###.....
....###.....""",
    "8": """
..########..
.##########.
###......###
###......###
###......###
.##########.
.##########.
###......###
###......###
###......###
###......###
.##########.
..########..""",
    "9": """
..########..
.##########.
###......###
###......###
###......###
###......###
.###########
..##########
.........###
.........###
.........###
.##########.
.#########..""",
    "0": """
..########..
.##########.
###......###
###......###
###......###
###..##..###
###..##..###
###..##..###
###......###
###......###
###......###
.##########.
..########..""",
    " ": "\n" + "\n".join(["." * 12] * 13),
    "!": """
....####....
....####....
....####....
....####....
....####....
....####....
....####....
....####....
............
............
....####....
....####....
....####....""",
    ":": """
............
............
....####....
....####....
....####....
............
............
............
............
............
....####....
....####....
....####....""",
    "?": """
.##########.
############
###......###
.........###
.........###
....#######.
....######..
....####....
............
............
....####....
....####....
....####....""",
    ".": """
............
............
............
............
............
............
............
............
............
............
....####....
....####....
....####....""",
    "(": """
...######...
...######...
...###......
...###......
...###......
...###......
...###......
...###......
...###......
...###......
...###......
...######...
...######...""",
    ")": """
...######...
...######...
......###...
......###...
......###...
......###...
......###...
......###...
......###...
......###...
......###...
...######...
...######...""",
    "-": """
............
............
............
............
............
..########..
..########..
............
............
............
............
............
............""",
}


def glyph_shape(ch):
    """The glyph's body as a 13 x 12 array of 0 and 1."""
    rows = GLYPH_ART[ch].strip("\n").split("\n")
    assert len(rows) == GLYPH_BODY_H and all(len(r) == GLYPH_BODY_W for r in rows), ch
    return np.array([[1 if c == "#" else 0 for c in r] for r in rows], dtype=np.int32)


# ---------------------------------------------------------------------------
# The font sheet
# ---------------------------------------------------------------------------

# Where the body sits inside its 15 x 18 cell: one column in from the left
# border, two lines down; the drop shadow falls one pixel right and down,
# so body and shadow fill columns 1-13 and lines 2-15 of the cell.
GLYPH_BODY_X, GLYPH_BODY_Y = 1, 2
GLYPH_SHADOW_DX, GLYPH_SHADOW_DY = 1, 1


def glyph_pixels(ch):
    """The glyph's 18 x 15 cell: chrome face ramp from top to bottom, a
    highlight on the upper and left edges of every stroke, a darker edge on
    the lower right, and a drop shadow."""
    body = glyph_shape(ch)
    h, w = body.shape
    cell = np.zeros((CELL_H, CELL_W), dtype=np.int32)

    def filled(r, c):
        return 0 <= r < h and 0 <= c < w and body[r, c] == 1

    for r in range(h):
        for c in range(w):
            y, x = GLYPH_BODY_Y + r + GLYPH_SHADOW_DY, GLYPH_BODY_X + c + GLYPH_SHADOW_DX
            if filled(r, c):
                cell[y, x] = GLYPH_SHADOW
    for r in range(h):
        for c in range(w):
            if not filled(r, c):
                continue
            face = FACE_FIRST + (r * (FACE_COUNT - 1) + (h - 1) // 2) // (h - 1)
            if not filled(r - 1, c):
                colour = LIGHT_FIRST + LIGHT_COUNT - 1
            elif not filled(r, c - 1):
                colour = LIGHT_FIRST + LIGHT_COUNT - 10
            elif not filled(r + 1, c) or not filled(r, c + 1):
                colour = max(FACE_FIRST, face - 18)
            else:
                colour = face
            cell[GLYPH_BODY_Y + r, GLYPH_BODY_X + c] = colour
    return cell


def make_font_sheet():
    sheet = np.zeros((SHEET_H, SHEET_W), dtype=np.int32)
    for k, ch in enumerate(GLYPH_MAP):
        x0 = CELL_PITCH_X * (k % CELLS_PER_ROW)
        y0 = CELL_PITCH_Y * (k // CELLS_PER_ROW)
        cell = glyph_pixels(ch)
        inside = cell[1:CELL_H - 1, 1:CELL_W - 1]
        # Cells overlap by their border; only the interior is ever written,
        # so the shared border lines stay colour 0.
        sheet[y0 + 1:y0 + CELL_H - 1, x0 + 1:x0 + CELL_W - 1] = inside
    return sheet

# ---------------------------------------------------------------------------
# The backdrop made for a board: its name in bevelled chrome over a texture
# ---------------------------------------------------------------------------

# The lettering is designed on square pixels at 4x4 samples a pixel, on a
# canvas as tall as the screen shows the picture (182 x 1.2 = 218 lines),
# and then squashed to 182 lines.
SAMPLES = 4
SQUARE_H = 218
BEVEL_SAMPLES = 14           # width of the bevel, 3.5 pixels
LIGHT_DIR = (-0.55, -0.65, 0.55)   # from the upper left, towards the viewer
SHADOW_OFFSET = (16, 20)     # the drop shadow on the texture, in samples
SUBTITLE_Y = 153             # top line of the subtitle, in picture pixels
SUBTITLE_PITCH = 14          # the scroller's glyph bodies, closer set
SUBTITLE_SPACE = 8           # width of a space in the subtitle

# Where title lines go when the description gives no boxes: the square
# canvas's columns 10 to 310, and its lines 10 to 146 above a subtitle
# (10 to 206 without one), shared by the lines with a gap of 10.
AUTO_LEFT, AUTO_RIGHT = 10, 310
AUTO_TOP, AUTO_BOTTOM, AUTO_BOTTOM_BARE = 10, 146, 206
AUTO_GAP = 10


class Look:
    """What the made backdrop shows: the title lines and their boxes, the
    typeface, lean, subtitle, glints, texture and theme."""

    def __init__(self, made):
        self.font = ImageFont.truetype(made["font"], 400)
        self.slant = made["slant"]
        self.subtitle = made["subtitle"]
        self.texture = made["texture"]
        self.theme = theme_of(made["theme"])
        boxes = made["title_boxes"] or auto_boxes(self.font, made["title"], bool(self.subtitle), self.slant)
        self.words = list(zip(made["title"], boxes))
        self.glints = made["glints"]


def auto_boxes(font, lines, subtitle, slant):
    """A box for each title line: each line as tall as its share of the
    area allows, at the typeface's own proportions, centred. The lean moves
    a box's top right and its bottom left (lines above the canvas's middle
    go right, lines below it left: see lettering_mask), so the box is made
    narrower by the lean's reach over its height, and placed so that the
    leaned letters, not the upright box, stay inside the area."""
    bottom = AUTO_BOTTOM if subtitle else AUTO_BOTTOM_BARE
    share = (bottom - AUTO_TOP - AUTO_GAP * (len(lines) - 1)) / len(lines)
    boxes = []
    for i, text in enumerate(lines):
        left, top, right, bottom_ = font.getbbox(text)
        aspect = (right - left) / max(1, bottom_ - top)
        h = min(share, (AUTO_RIGHT - AUTO_LEFT) / (aspect + abs(slant)))
        w = h * aspect
        cy = AUTO_TOP + i * (share + AUTO_GAP) + share / 2
        # The leaned box's middle lies slant x (canvas middle - cy) right of
        # the upright box's.
        cx = (AUTO_LEFT + AUTO_RIGHT) / 2 - slant * (SQUARE_H / 2 - cy)
        boxes.append((int(round(cx - w / 2)), int(round(cy - h / 2)),
                      int(round(cx + w / 2)), int(round(cy + h / 2))))
    return boxes


def rank_filter(im, size, pick):
    """PIL's MinFilter or MaxFilter of an "L" image (pick np.minimum or
    np.maximum) over a size x size square, edges repeated as PIL repeats
    them, done as two passes of shifted arrays: the same pixels, many
    times faster on the lettering's large canvas."""
    a = np.asarray(im)
    r = size // 2
    padded = np.pad(a, r, mode="edge")
    h, w = a.shape
    rows = padded[:, r:r + w].copy()
    for dx in range(-r, r + 1):
        rows = pick(rows, padded[:, r + dx:r + dx + w])
    out = rows[r:r + h].copy()
    for dy in range(-r, r + 1):
        out = pick(out, rows[r + dy:r + dy + h])
    return Image.fromarray(out)


def min_filter(im, size):
    return rank_filter(im, size, np.minimum)


def max_filter(im, size):
    return rank_filter(im, size, np.maximum)


def canvas_size():
    """Width and height of the square-pixel canvas, in samples."""
    return BACKDROP_W * SAMPLES, SQUARE_H * SAMPLES


def word_image(font, text, box):
    """The word drawn in white on black, scaled to fill box on the canvas."""
    left, top, right, bottom = font.getbbox(text)
    im = Image.new("L", (right - left, bottom - top), 0)
    ImageDraw.Draw(im).text((-left, -top), text, font=font, fill=255)
    x0, y0, x1, y1 = (v * SAMPLES for v in box)
    im = im.resize((x1 - x0, y1 - y0), Image.LANCZOS)
    canvas = Image.new("L", canvas_size(), 0)
    canvas.paste(im, (x0, y0))
    return canvas


def lettering_mask(look):
    """The board's name as a two-level mask on the square canvas."""
    mask = Image.new("L", canvas_size(), 0)
    for text, box in look.words:
        mask = Image.fromarray(np.maximum(np.asarray(mask), np.asarray(word_image(look.font, text, box))))
    # Lean the letters: each canvas row moves right by its height above the
    # canvas's middle line times the slant.
    h = mask.size[1]
    slant = look.slant
    mask = mask.transform(mask.size, Image.AFFINE, (1, slant, -slant * h / 2, 0, 1, 0), Image.BILINEAR)
    return mask.point(lambda v: 255 if v >= 128 else 0)


def face_position(rows, look):
    """Where each canvas row falls in the chrome face ramp: 0 at the top of
    its word's box, 1 at the bottom."""
    t = np.zeros(rows.shape)
    for _, (x0, y0, x1, y1) in look.words:
        inside = (rows >= y0 * SAMPLES) & (rows < y1 * SAMPLES)
        t = np.where(inside, (rows - y0 * SAMPLES) / ((y1 - y0) * SAMPLES), t)
    return t


def bevel_light(mask):
    """Height of the bevel (0 at the edge, 1 on the flat face) and the light
    each sample gets from LIGHT_DIR, both on the canvas."""
    height = np.zeros(mask.size[::-1])
    level = mask
    for _ in range(BEVEL_SAMPLES):
        height += np.asarray(level) / 255.0
        level = min_filter(level, 3)
    height /= BEVEL_SAMPLES
    smooth = Image.fromarray((height * 255.0 + 0.5).astype(np.uint8)).filter(ImageFilter.GaussianBlur(3))
    gy, gx = np.gradient(np.asarray(smooth, dtype=np.float64) / 255.0)
    nx, ny = -gx * BEVEL_SAMPLES, -gy * BEVEL_SAMPLES
    lx, ly, lz = LIGHT_DIR
    norm_l = np.sqrt(lx * lx + ly * ly + lz * lz)
    light = (nx * lx + ny * ly + lz) / (np.sqrt(nx * nx + ny * ny + 1.0) * norm_l)
    flat = lz / norm_l
    return height, light - flat


def squash(a):
    """Averages a canvas field down to the picture's 320 x 182 pixels."""
    im = Image.fromarray(a.astype(np.float32), "F")
    return np.asarray(im.resize((BACKDROP_W, BACKDROP_H), Image.BOX), dtype=np.float64)


def warp(px, py, steps, amount):
    """Bends the plane with a few octaves of sines: the flow of the water."""
    for i in range(1, steps + 1):
        px, py = (px + amount / i * np.sin(i * py + 0.3 * i + 1.7),
                  py + amount / i * np.cos(i * px + 0.5 * i + 0.4))
    return px, py


def caustics_texture():
    """A lagoon's floor: a web of caustics from three crossing waves over
    a slow swell, brightness 0 to 1, on the picture's pixels with the
    screen's aspect (so a round ripple stays round)."""
    y, x = np.mgrid[0:BACKDROP_H, 0:BACKDROP_W].astype(np.float64)
    ys = y * PIXEL_ASPECT
    px, py = warp(x / 13.0, ys / 13.0, 3, 0.55)
    waves = np.zeros_like(px)
    for dx, dy in ((1.0, 0.0), (-0.5, 0.8660254037844386), (-0.5, -0.8660254037844386)):
        waves += np.cos(px * dx + py * dy)
    ridge = np.clip(1.0 - np.abs(waves + 0.8) / 1.2, 0.0, 1.0)
    web = ridge * ridge * np.sqrt(ridge)
    bx, by = warp(x / 60.0, ys / 60.0, 4, 0.8)
    swell = 0.5 + 0.5 * np.sin(bx * 1.3) * np.cos(by * 1.1)
    return np.clip(0.14 + 0.38 * swell + 0.55 * web * (0.45 + 0.55 * swell), 0.0, 1.0)


def plasma_texture():
    """The old plasma: four sine fields, one of them rings round a point,
    summed and folded into soft bands, brightness 0 to 1, at the screen's
    aspect."""
    y, x = np.mgrid[0:BACKDROP_H, 0:BACKDROP_W].astype(np.float64)
    ys = y * PIXEL_ASPECT
    v = (np.sin(x / 23.0) + np.sin(ys / 17.0 + 1.0) + np.sin((x + ys) / 29.0 + 2.0)
         + np.sin(np.sqrt((x - 210.0) ** 2 + (ys - 80.0) ** 2) / 13.0))
    bands = 0.5 + 0.5 * np.sin(v * 2.2)
    return np.clip(0.10 + 0.62 * bands * bands, 0.0, 1.0)


def brushed_texture():
    """Brushed metal: fine horizontal streaks of many thin sines over a
    slow sheen, brightness 0 to 1."""
    y, x = np.mgrid[0:BACKDROP_H, 0:BACKDROP_W].astype(np.float64)
    streaks = np.zeros_like(x)
    for k in range(1, 9):
        streaks += np.sin(y * (1.7 + 0.91 * k) + np.sin(x / (37.0 + 11 * k)) * 2.0 + k * 1.3) / k
    sheen = 0.5 + 0.5 * np.cos((x - 0.6 * y * PIXEL_ASPECT) / 70.0)
    return np.clip(0.20 + 0.30 * sheen + 0.07 * streaks, 0.0, 1.0)


TEXTURES = {"caustics": caustics_texture, "plasma": plasma_texture, "brushed": brushed_texture}
assert set(TEXTURES) == set(desc.TEXTURE_NAMES)


def ramp_index(first, count, v):
    """The entry of a ramp for brightness v from 0 to 1."""
    return first + np.floor(np.clip(v, 0.0, 1.0) * (count - 1) + 0.5).astype(np.int32)


def make_backdrop(look):
    """Layers, from the back: the texture, darkened under the lettering's
    drop shadow and towards the edges; a dark outline round the lettering;
    the letters' bevels, lit from the upper left, and their chrome faces;
    the subtitle in the accent colours; the glints."""
    mask = lettering_mask(look)
    height, light = bevel_light(mask)
    inside = np.asarray(mask) / 255.0
    rows = np.mgrid[0:inside.shape[0], 0:inside.shape[1]][0].astype(np.float64)
    outline = np.asarray(max_filter(mask, 9)) / 255.0
    dx, dy = SHADOW_OFFSET
    shadow = max_filter(mask, 5).transform(
        mask.size, Image.AFFINE, (1, 0, -dx, 0, 1, -dy)).filter(ImageFilter.GaussianBlur(10))
    shadow = np.asarray(shadow) / 255.0

    # Down to the picture's pixels: how much of a pixel the letters cover,
    # and over the covered part the mean of bevel, light and face position.
    cover = squash(inside)
    weight = np.maximum(cover, 1e-9)
    bevel = squash(inside * (height < 1.0)) / weight
    lit = squash(inside * light) / weight
    face = squash(inside * face_position(rows, look)) / weight
    edge = squash(outline)
    shade = squash(shadow)

    body, rim, drop = subtitle_masks(look.subtitle)
    shade = np.maximum(shade, drop)
    water = TEXTURES[look.texture]() * vignette() * (1.0 - 0.75 * shade)
    out = ramp_index(SEA_FIRST, SEA_COUNT, water)
    out[rim] = OUTLINE
    out[edge >= 0.5] = OUTLINE
    letter = cover >= 0.5
    on_bevel = letter & (bevel > 0.5)
    on_face = letter & ~on_bevel
    # A bevel facing the light is brighter than the face, one facing away
    # darker; the face itself, light - flat = 0, sits at 0.6 of the ramp.
    out[on_bevel] = ramp_index(LIGHT_FIRST, LIGHT_COUNT, 0.6 + 1.4 * lit)[on_bevel]
    out[on_face] = ramp_index(FACE_FIRST, FACE_COUNT, face)[on_face]
    draw_subtitle(out, body)
    glints = look.glints if look.glints is not None else auto_glints(letter, look)
    for x, y in glints:
        draw_glint(out, x, y)
    assert out.min() >= 1 and out.max() <= 254
    return out


def auto_glints(letter, look):
    """One glint a title line, where a quarter of the way across its box
    the letters first reach up."""
    glints = []
    for _, (x0, y0, x1, y1) in look.words:
        r0 = int(y0 / PIXEL_ASPECT)
        r1 = min(BACKDROP_H, int(y1 / PIXEL_ASPECT) + 1)
        for x in range(x0 + (x1 - x0) // 4, min(BACKDROP_W, x1)):
            column = letter[r0:r1, x]
            if column.any():
                glints.append((x, r0 + int(np.argmax(column))))
                break
    return glints


def vignette():
    """Darkens the texture towards the top and bottom edges."""
    y = np.arange(BACKDROP_H, dtype=np.float64)
    d = (y - (BACKDROP_H - 1) / 2.0) / ((BACKDROP_H - 1) / 2.0)
    return (1.0 - 0.40 * d * d)[:, None] * np.ones((1, BACKDROP_W))


def subtitle_layout(subtitle):
    """The x of each subtitle character's glyph body, the line centred."""
    xs, x = [], 0
    for ch in subtitle:
        xs.append(x)
        x += SUBTITLE_SPACE if ch == " " else SUBTITLE_PITCH
    width = x - (SUBTITLE_PITCH - GLYPH_BODY_W)
    left = (BACKDROP_W - width) // 2
    return [(ch, left + x) for ch, x in zip(subtitle, xs) if ch != " "]


def subtitle_width(subtitle):
    return sum(SUBTITLE_SPACE if ch == " " else SUBTITLE_PITCH for ch in subtitle) - (SUBTITLE_PITCH - GLYPH_BODY_W)


def subtitle_masks(subtitle):
    """The subtitle's glyph bodies, a one-pixel rim around them and their
    soft drop shadow, on the picture's pixels."""
    body = np.zeros((BACKDROP_H, BACKDROP_W), dtype=bool)
    for ch, x in subtitle_layout(subtitle):
        body[SUBTITLE_Y:SUBTITLE_Y + GLYPH_BODY_H, x:x + GLYPH_BODY_W] |= glyph_shape(ch) == 1
    im = Image.fromarray(body.astype(np.uint8) * 255)
    rim = (np.asarray(max_filter(im, 3)) > 0) & ~body
    drop = im.transform(im.size, Image.AFFINE, (1, 0, -2, 0, 1, -2)).filter(ImageFilter.GaussianBlur(1.5))
    return body, rim, np.asarray(drop) / 255.0


def draw_subtitle(out, body):
    """Accent-coloured glyph faces ramped top to bottom, lit on their upper
    edges."""
    for r in range(GLYPH_BODY_H):
        y = SUBTITLE_Y + r
        colour = GOLD_FIRST + (r * (GOLD_COUNT - 4) + (GLYPH_BODY_H - 1) // 2) // (GLYPH_BODY_H - 1)
        for x in range(BACKDROP_W):
            if not body[y, x]:
                continue
            if not body[y - 1, x]:
                out[y, x] = GOLD_FIRST + GOLD_COUNT - 1
            elif not body[y + 1, x] or not body[y, x + 1]:
                out[y, x] = max(GOLD_FIRST, colour - 10)
            else:
                out[y, x] = colour


def draw_glint(out, x, y):
    """A four-pointed star: a white core and arms fading out, shorter up
    and down as the screen's pixels are taller than wide. Where it crosses a
    bevel that is already brighter, the bevel keeps its colour."""
    top = LIGHT_FIRST + LIGHT_COUNT - 1
    star = [(0, 0, top)]
    for d, fade in ((1, 2), (2, 6), (3, 11), (4, 17), (5, 24)):
        star += [(d, 0, top - fade), (-d, 0, top - fade)]
    for d, fade in ((1, 2), (2, 8), (3, 16), (4, 24)):
        star += [(0, d, top - fade), (0, -d, top - fade)]
    star += [(dx, dy, top - 14) for dx in (-1, 1) for dy in (-1, 1)]
    for dx, dy, colour in star:
        px, py = x + dx, y + dy
        if not (0 <= px < BACKDROP_W and 0 <= py < BACKDROP_H):
            continue
        under = out[py, px]
        if LIGHT_FIRST <= under < LIGHT_FIRST + LIGHT_COUNT:
            colour = max(colour, under)
        out[py, px] = colour


# ---------------------------------------------------------------------------
# Putting the pictures together: the backdrop made or fitted, the sheet
# drawn or checked, one palette for both
# ---------------------------------------------------------------------------

def sheet_colours(sheet_rgb):
    """The colours of a sheet given as 6-bit RGB, black left out, each with
    the first pixel (x, y) that has it, in reading order."""
    first = {}
    h, w, _ = sheet_rgb.shape
    for y in range(h):
        for x in range(w):
            c = tuple(int(v) for v in sheet_rgb[y, x])
            if c != (0, 0, 0) and c not in first:
                first[c] = (x, y)
    return first


def index_sheet(sheet_rgb, palette, free, where):
    """The sheet's pixels as palette entries: black is entry 0, every other
    colour the entry that already holds it or the next free one. A colour
    that finds neither is outside the palette."""
    lookup = {}
    for i in range(1, 256):
        lookup.setdefault(palette[i], i)
    free = list(free)
    errors = []
    for colour, (x, y) in sheet_colours(sheet_rgb).items():
        if colour in lookup:
            continue
        if not free:
            errors.append(f"{where}: pixel ({x}, {y}): colour {desc.hex6(colour)} is outside the palette "
                          f"and no free entry is left for it (a sheet may add at most as many colours "
                          f"as the palette has spare entries)")
            continue
        i = free.pop(0)
        palette[i] = colour
        lookup[colour] = i
    if errors:
        raise InputError(errors[:1] + ([f"{where}: ... and {len(errors) - 1} more colours"] if len(errors) > 1 else []))
    h, w, _ = sheet_rgb.shape
    out = np.zeros((h, w), dtype=np.int32)
    for y in range(h):
        for x in range(w):
            c = tuple(int(v) for v in sheet_rgb[y, x])
            out[y, x] = 0 if c == (0, 0, 0) else lookup[c]
    return out


def sheet_as_rgb(indices, palette):
    lut = np.array(palette, dtype=np.int32)
    return lut[indices]


def make_pictures(board):
    """The font sheet, the backdrop and their palette, as the description
    asks: (palette, sheet pixels, backdrop pixels)."""
    back = board["backdrop"]
    theme = THEMES["lagoon"]
    look = None
    if back["kind"] == "made":
        look = Look(back)
        theme = look.theme
    elif back.get("theme") is not None:
        theme = theme_of(back["theme"])
    theme_palette = make_palette(theme)

    if board["sheet"] == "chrome":
        chrome = make_font_sheet()
        sheet_rgb = sheet_as_rgb(chrome, theme_palette)
        sheet_where = "the chrome sheet"
    else:
        chrome = None
        sheet_rgb = board["sheet_rgb"]
        sheet_where = board["sheet_where"]

    if look is not None:
        palette = list(theme_palette)
        backdrop = make_backdrop(look)
        if chrome is not None:
            return palette, chrome, backdrop
        sheet = index_sheet(sheet_rgb, palette, range(SPARE_FIRST, WHITE), sheet_where)
        return palette, sheet, backdrop

    if back["kind"] == "indexed":
        palette = list(back["palette"])
        backdrop = back["pixels"]
        used = set(int(v) for v in np.unique(backdrop))
        free = [i for i in range(1, 256) if i not in used]
        sheet = index_sheet(sheet_rgb, palette, free, sheet_where)
        return palette, sheet, backdrop

    # A picture of the user's: the sheet's colours take the first entries,
    # the picture is reduced to the rest of 1 to 254.
    colours = list(sheet_colours(sheet_rgb))
    limit = desc.MAX_SHEET_COLOURS
    if len(colours) > limit:
        x, y = sheet_colours(sheet_rgb)[colours[limit]]
        raise InputError([f"{sheet_where}: pixel ({x}, {y}): colour {desc.hex6(colours[limit])} is outside "
                          f"the palette: a sheet beside a picture may have at most {limit} colours besides "
                          f"black, this one has {len(colours)}"])
    palette = [(0, 0, 0)] * 256
    for i, c in enumerate(colours):
        palette[1 + i] = c
    first = 1 + len(colours)
    pixels, reduced = desc.reduce_picture(back["image"], 255 - first, back["dither"])
    for i, c in enumerate(reduced):
        palette[first + i] = c
    backdrop = pixels + first
    sheet = index_sheet(sheet_rgb, palette, [], sheet_where)
    assert backdrop.min() >= 1 and backdrop.max() <= 254
    return palette, sheet, backdrop


# ---------------------------------------------------------------------------
# The texts
# ---------------------------------------------------------------------------

SCROLL_LEAD = desc.SCROLL_LEAD  # one more space than the scroller's window


def make_scroll_text(pieces):
    """The 25 leading spaces and the pieces: the whole line and its pieces
    as the source writes them."""
    pieces = [" " * SCROLL_LEAD] + list(pieces)
    text = "".join(pieces)
    assert text.endswith(" ") and not text.endswith("  ")
    return text, pieces


# Code page 437 frame characters.
BOX_TOP_LEFT, BOX_TOP_RIGHT = 0xC9, 0xBB
BOX_BOTTOM_LEFT, BOX_BOTTOM_RIGHT = 0xC8, 0xBC
BOX_LEFT_JUNCTION, BOX_RIGHT_JUNCTION = 0xCC, 0xB9
BOX_HORIZONTAL, BOX_VERTICAL = 0xCD, 0xBA

PANEL_INSIDE = 30            # columns between the frame's two sides
PANEL_FIELD = desc.PANEL_FIELD  # text columns of a panel line
PANEL_RECORD = 80            # bytes a record takes, zeros after the text
CREDIT_LABEL = desc.CREDIT_LABEL  # label and spaces before a credited name


def panel_lines(panel):
    """The panel's 22 lines: frame, board, numbers, credits, addresses."""
    networks = [("text", f"{n}: {node}") for n, node in panel["networks"]]
    networks += [("text", "")] * (desc.PANEL_NETWORKS - len(networks))
    contacts = [("text", c) for c in panel["contacts"]]
    contacts += [("text", "")] * (desc.PANEL_CONTACTS - len(contacts))
    return ([("top",),
             ("centre", panel["board"]),
             ("text", ""),
             ("text", "Phone: " + panel["phone"])]
            + networks
            + [("divider",),
               ("text", "Intro By " + panel["group"]),
               ("text", ""),
               ("credit", "Code:", panel["code"]),
               ("credit", "Font:", panel["font"]),
               ("credit", "Graphic:", panel["graphic"]),
               ("credit", "Music:", panel["music"]),
               ("text", ""),
               ("text", "To Contact Us Write To:")]
            + contacts
            + [("text", ""),
               ("bottom",),
               ("empty",)])


def panel_line(kind, *args):
    def border(left, right):
        return bytes([0x20, left]) + bytes([BOX_HORIZONTAL]) * PANEL_INSIDE + bytes([right])

    def text(field):
        assert len(field) <= PANEL_FIELD, field
        return (b" " + bytes([BOX_VERTICAL]) + b" " + field.ljust(PANEL_FIELD).encode("cp437")
                + b" " + bytes([BOX_VERTICAL]))

    if kind == "top":
        return border(BOX_TOP_LEFT, BOX_TOP_RIGHT)
    if kind == "divider":
        return border(BOX_LEFT_JUNCTION, BOX_RIGHT_JUNCTION)
    if kind == "bottom":
        return border(BOX_BOTTOM_LEFT, BOX_BOTTOM_RIGHT)
    if kind == "centre":
        name = args[0]
        return text(" " * ((PANEL_FIELD - len(name)) // 2) + name)
    if kind == "credit":
        label, name = args
        return text(label.ljust(CREDIT_LABEL) + name)
    if kind == "text":
        return text(args[0])
    return b""


def make_exit_screen(panel):
    records = [panel_line(*line) for line in panel_lines(panel)]
    assert len(records) == 22
    assert all(len(r) == 33 for r in records[:21]) and records[21] == b""
    return records


# ---------------------------------------------------------------------------
# C++ output
# ---------------------------------------------------------------------------

HEADER_NOTE = "// Written by tools/make_intro_data.py; run it again rather than editing this file.\n"


def picture_source(name, what, palette, pixels):
    h, w = pixels.shape
    lines = [HEADER_NOTE,
             f"// {what}: the 768-byte palette (256 entries of red, green, blue,\n"
             f"// 6-bit DAC values), then {w} x {h} pixels, row by row from the top.\n",
             '#include "data/intro_data.h"\n\n',
             f"const uint8_t {name}[768 + {w} * {h}] = {{\n"]
    for first in range(0, 256, 4):
        entries = ", ".join(f"{r:2d}, {g:2d}, {b:2d}" for r, g, b in palette[first:first + 4])
        lines.append(f"    {entries},  // {first}-{first + 3}\n")
    for y in range(h):
        lines.append(f"    // line {y}\n")
        row = pixels[y]
        for x in range(0, w, 16):
            lines.append("    " + ", ".join(f"0x{int(v):02x}" for v in row[x:x + 16]) + ",\n")
    lines.append("};\n")
    return "".join(lines)


def c_string(data):
    """A C++ string literal for the bytes: printable ASCII as it stands,
    anything else as a three-digit octal escape (which cannot run on into
    the next character the way a hex escape can). A "??" is split in two
    literals, so that it cannot read as a trigraph."""
    out = []
    for b in data:
        if b in (0x22, 0x5C):
            out.append("\\" + chr(b))
        elif 0x20 <= b < 0x7F:
            out.append(chr(b))
        else:
            out.append(f"\\{b:03o}")
    s = "".join(out)
    return '"' + s.replace("??", '?" "?') + '"'


def texts_source(scroll_text, pieces, records):
    lines = [HEADER_NOTE,
             "// The scroller's advertisement and the exit panel (code page 437).\n",
             '#include "data/intro_data.h"\n\n',
             f"const char scroll_text[{len(scroll_text) + 1}] =\n"]
    assert "".join(pieces) == scroll_text
    for i, piece in enumerate(pieces):
        lines.append("    " + c_string(piece.encode("ascii")) + (";\n" if i == len(pieces) - 1 else "\n"))
    lines.append(f"\nconst char exit_screen[{len(records)}][{PANEL_RECORD}] = {{\n")
    for r in records:
        lines.append("    " + c_string(r) + ",\n")
    lines.append("};\n")
    return "".join(lines)


def module_source(module, where):
    lines = [HEADER_NOTE,
             f"// The music: {where}, an HSC-Tracker module of {len(module)} bytes.\n",
             '#include "music_module.h"\n\n',
             f"const uint8_t music_module[{len(module)}] = {{\n"]
    for pos in range(0, len(module), 16):
        lines.append("    " + ", ".join(f"0x{b:02x}" for b in module[pos:pos + 16]) + ",\n")
    lines.append("};\n")
    lines.append(f"const uint16_t music_module_bytes = {len(module)};\n")
    return "".join(lines)


class WriteError(Exception):
    pass


def unchanged(path, data):
    """Whether path is a regular file (not a link) holding these bytes."""
    try:
        if not stat.S_ISREG(os.lstat(path).st_mode):
            return False
        return path.read_bytes() == data
    except OSError:
        return False


def write_bytes(fd, data):
    view = memoryview(data)
    while view:
        view = view[os.write(fd, view):]


def write_all(files):
    """Writes every file of the {path: bytes} map, or none of them: each
    new content goes into a temporary file beside its target, and only when
    all are written are they renamed over the targets. A rename replaces
    whatever stands at the target, a symbolic link included, and never
    writes through it. A file that already holds its bytes is left alone,
    keeping its time, so nothing is rebuilt for it. A fault (a full disk)
    removes the temporary files and raises WriteError."""
    mask = os.umask(0)
    os.umask(mask)
    pending = []
    try:
        for path, data in files.items():
            if unchanged(path, data):
                continue
            where = path
            path.parent.mkdir(parents=True, exist_ok=True)
            fd, tmp = tempfile.mkstemp(dir=path.parent, prefix=f".{path.name}.", suffix=".tmp")
            pending.append((tmp, path))
            try:
                os.fchmod(fd, 0o666 & ~mask)
                write_bytes(fd, data)
            finally:
                os.close(fd)
        for tmp, path in pending:
            where = path
            os.replace(tmp, path)
    except OSError as e:
        for tmp, _ in pending:
            with contextlib.suppress(OSError):
                os.unlink(tmp)
        raise WriteError(f"cannot write {where}: {e.strerror}")


# ---------------------------------------------------------------------------
# Previews
# ---------------------------------------------------------------------------

def dac_to_rgb8(palette):
    return np.array([[(v * 255 + 31) // 63 for v in entry] for entry in palette], dtype=np.uint8)


def png_bytes(image):
    out = io.BytesIO()
    image.save(out, format="PNG", optimize=False)
    return out.getvalue()


def preview_png(pixels, palette):
    """Pixels as a PNG at twice the width and 2.4 times the height."""
    rgb = dac_to_rgb8(palette)[pixels]
    h, w = pixels.shape
    tall = Image.fromarray(rgb, "RGB").resize((2 * w, 12 * h), Image.NEAREST)
    return png_bytes(tall.resize((2 * w, (24 * h + 5) // 10), Image.BOX))


def scroller_frame(backdrop, sheet, scroll_text):
    """The 320 x 200 screen in one frame of the scroller: the backdrop on
    lines 0 to 181, the line of text from line 183, its first character at
    the window's left edge. The window starts where the text does."""
    screen = np.zeros((200, 320), dtype=np.int32)
    screen[:BACKDROP_H] = backdrop
    start = len(scroll_text) - len(scroll_text.lstrip(" "))
    window = scroll_text[start:start + 22]
    for i, ch in enumerate(window):
        k = GLYPH_MAP.find(ch)
        if k < 0:
            continue
        x0 = CELL_PITCH_X * (k % CELLS_PER_ROW)
        y0 = CELL_PITCH_Y * (k // CELLS_PER_ROW)
        cell = sheet[y0:y0 + CELL_H, x0:x0 + CELL_W]
        x = i * CELL_W
        w = min(CELL_W, 320 - x)
        screen[183:200, x:x + w] = cell[:17, :w]
    return screen


# The text screen's colours as the intro leaves them: light grey on black.
TEXT_FOREGROUND = (170, 170, 170)
TEXT_CELL_W, TEXT_CELL_H = 9, 16     # 9-dot cells, 400 scan lines


def panel_picture(records):
    """The 80 x 25 text screen with the panel on lines 1 to 21, drawn with
    the console's 8 x 16 glyphs in 9-dot cells (the line-graphics
    characters C0h-DFh repeat their eighth column), at 720 x 400."""
    import make_rom_fonts
    glyphs, _, _ = make_rom_fonts.build("/usr/share/consolefonts", "/usr/share/unifont/unifont.hex")
    font = glyphs[16]
    screen = np.zeros((25 * TEXT_CELL_H, 80 * TEXT_CELL_W), dtype=bool)
    for row, record in enumerate(records[:21], start=1):
        for col, code in enumerate(record):
            g = font[code]
            for gy in range(TEXT_CELL_H):
                bits = g[gy]
                for gx in range(8):
                    if bits & (0x80 >> gx):
                        screen[row * TEXT_CELL_H + gy, col * TEXT_CELL_W + gx] = True
                if 0xC0 <= code <= 0xDF and bits & 1:
                    screen[row * TEXT_CELL_H + gy, col * TEXT_CELL_W + 8] = True
    rgb = np.zeros(screen.shape + (3,), dtype=np.uint8)
    rgb[screen] = TEXT_FOREGROUND
    return Image.fromarray(rgb, "RGB")


def previews(folder, palette, sheet, backdrop, scroll_text, records):
    """backdrop.png, font_sheet.png, scroller.png (the whole screen at
    640 x 480) and panel.png (the text screen at 720 x 540): all at 4:3."""
    return {folder / "font_sheet.png": preview_png(sheet, palette),
            folder / "backdrop.png": preview_png(backdrop, palette),
            folder / "scroller.png": preview_png(scroller_frame(backdrop, sheet, scroll_text), palette),
            folder / "panel.png": png_bytes(panel_picture(records).resize((720, 540), Image.BOX))}


# ---------------------------------------------------------------------------

def build(board):
    """Everything the description makes, in memory: the pictures, the
    texts, the module, and the source files that carry them."""
    palette, sheet, backdrop = make_pictures(board)
    scroll_text, pieces = make_scroll_text(board["scroll_pieces"])
    records = make_exit_screen(board["panel"])
    sources = {
        "font_sheet.cpp": picture_source("font_sheet", "The scroller's font sheet", palette, sheet),
        "backdrop.cpp": picture_source("backdrop", "The title picture", palette, backdrop),
        "texts.cpp": texts_source(scroll_text, pieces, records),
    }
    return palette, sheet, backdrop, scroll_text, records, sources


def depfile_path(path):
    """A path as a make-style dependency file writes it: backslash, space
    and '#' escaped with a backslash, '$' doubled."""
    return str(path).replace("\\", "\\\\").replace(" ", "\\ ").replace("#", "\\#").replace("$", "$$")


def depfile(target, inputs):
    return f"{depfile_path(target)}: {' '.join(depfile_path(p) for p in inputs)}\n".encode()


def main(argv):
    parser = argparse.ArgumentParser(description="Makes an intro's embedded pictures, texts and music.")
    parser.add_argument("--description", type=pathlib.Path,
                        help="the intro's description (TOML); without it, the project's own intro")
    parser.add_argument("--out", type=pathlib.Path,
                        help="folder for font_sheet.cpp, backdrop.cpp, texts.cpp "
                             "(and music_module.cpp with --description)")
    parser.add_argument("--preview", type=pathlib.Path,
                        help="folder for PNG previews: backdrop, font sheet, a scroller frame, the panel")
    parser.add_argument("--depfile", type=pathlib.Path,
                        help="also write the files read, as a make-style dependency file of --out's texts.cpp")
    parser.add_argument("--hsc-check", type=pathlib.Path,
                        help="the program that judges an HSC module by the player's rules (tools/hsc_check)")
    parser.add_argument("--hsc-from-text", type=pathlib.Path,
                        help="the program that makes a sheet (NAME.txt) into a module (tools/hsc_from_text)")
    parser.add_argument("--allow-missing-glyphs", action="store_true",
                        help="let characters without a glyph through (they show as empty cells)")
    parser.add_argument("--boards", default="",
                        help="the build's list of descriptions (separated by ';'): the name must not be one of theirs")
    parser.add_argument("--print-name", action="store_true",
                        help="print the description's name and stop")
    parser.add_argument("--print-inputs", action="store_true",
                        help="with --print-name: then print the files the description names, one a line")
    args = parser.parse_args(argv)
    project = args.description is None
    path = PROJECT_DESCRIPTION if project else args.description
    boards = [b for b in args.boards.split(";") if b]
    try:
        board = desc.read(path, allow_missing_glyphs=args.allow_missing_glyphs,
                          hsc_check=args.hsc_check, repo=REPO, name_only=args.print_name,
                          hsc_from_text=args.hsc_from_text, boards=boards)
        if args.print_name:
            print(board["name"])
            if args.print_inputs:
                for p in dict.fromkeys(str(p) for p in inputs_of(path, boards)):
                    print(p)
            return 0
        for note in board["notes"]:
            print(f"make_intro_data: {note}", file=sys.stderr)
        palette, sheet, backdrop, scroll_text, records, sources = build(board)
    except InputError as e:
        for m in e.messages:
            print(f"make_intro_data: {m}", file=sys.stderr)
        print("make_intro_data: nothing was written", file=sys.stderr)
        return 1
    if not project and board["module"] is None and args.out:
        print(f"make_intro_data: {board['module_where']}: a sheet needs --hsc-from-text to become the module",
              file=sys.stderr)
        print("make_intro_data: nothing was written", file=sys.stderr)
        return 1
    if not project and board["module"] is not None:
        sources["music_module.cpp"] = module_source(board["module"], board["module_where"])

    files = {}
    if args.out:
        files.update({args.out / name: text.encode("ascii") for name, text in sources.items()})
        if args.depfile:
            files[args.depfile] = depfile(args.out / "texts.cpp", board["inputs"] + [pathlib.Path(__file__).resolve(),
                                                                                     pathlib.Path(desc.__file__).resolve()])
    if args.preview:
        files.update(previews(args.preview, palette, sheet, backdrop, scroll_text, records))
    try:
        write_all(files)
    except WriteError as e:
        print(f"make_intro_data: {e}", file=sys.stderr)
        print("make_intro_data: nothing was written", file=sys.stderr)
        return 1
    return 0


def inputs_of(path, boards):
    """The files a description names, as far as it can be read: a fault
    in them is reported when the data are made."""
    try:
        return desc.read(path, repo=REPO, boards=boards)["inputs"]
    except InputError as e:
        return e.inputs


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
