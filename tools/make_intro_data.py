#!/usr/bin/python3
"""Makes the intro's embedded data: the font sheet, the backdrop, their shared
palette, the scroll text and the exit panel.

Writes intro/data/font_sheet.cpp, backdrop.cpp and texts.cpp as C++ arrays,
and optionally PNG previews at twice the size with the 4:3 screen's aspect
applied (a 320x200 pixel is shown 1.2 times taller than wide).

    /usr/bin/python3 tools/make_intro_data.py --out intro/data [--preview DIR]

The output is the same bytes on every run: no timestamps, no random numbers;
the texture is a sum of sines and the lettering a typeface rendered and
filtered with fixed parameters. tests/tools checks that a run reproduces the
committed files.

The scroller's glyphs are drawn here pixel by pixel. The big lettering is set
in DejaVu Sans Bold from Debian's fonts-dejavu-core, read at run time and
never copied into the project.
"""

import argparse
import pathlib
import sys

import numpy as np
from PIL import Image, ImageDraw, ImageFilter, ImageFont


# ---------------------------------------------------------------------------
# Geometry the intro relies on
# ---------------------------------------------------------------------------

SHEET_W, SHEET_H = 320, 35
BACKDROP_W, BACKDROP_H = 320, 182
CELL_W, CELL_H = 15, 18          # a glyph with its colour-0 border
CELL_PITCH_X, CELL_PITCH_Y = 14, 17
CELLS_PER_ROW = 22

# The character of each sheet cell, upper row then lower row.
GLYPH_MAP = "abcdefghijklmnopqrstuv" "wxyz1234567890 !:?.()-"

# A 320x200 pixel is shown 1.2 times taller than wide on a 4:3 screen.
PIXEL_ASPECT = 1.2

LETTERING_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"


# ---------------------------------------------------------------------------
# The palette: one set of ramps for both pictures (6-bit DAC values)
# ---------------------------------------------------------------------------

# Index ranges of the ramps. Entry 0 is black; the backdrop uses 1 to 254.
SEA_FIRST, SEA_COUNT = 1, 96        # the backdrop's water, dark to bright
FACE_FIRST, FACE_COUNT = 97, 64     # chrome letter faces, top to bottom
LIGHT_FIRST, LIGHT_COUNT = 161, 48  # bevels and highlights, dark to white
GOLD_FIRST, GOLD_COUNT = 209, 32    # warm accents, dark to bright
OUTLINE = 241                       # the line around the big lettering
GLYPH_SHADOW = 242                  # drop shadow of the scroller's glyphs
SPARE_FIRST = 243                   # 243 to 254: not used, kept dark
WHITE = 255                         # not used by the backdrop

# Key colours of each ramp: (position, (red, green, blue)); positions run
# from 0 to count - 1 and the ramp is interpolated linearly between keys.
SEA_KEYS = [
    (0, (0, 1, 5)), (20, (1, 5, 15)), (45, (2, 13, 28)),
    (65, (5, 24, 38)), (80, (14, 38, 48)), (90, (32, 54, 58)),
    (95, (52, 63, 63)),
]
FACE_KEYS = [
    (0, (4, 8, 24)), (14, (14, 26, 48)), (30, (42, 54, 63)),
    (35, (63, 63, 63)), (36, (20, 10, 5)), (44, (38, 20, 6)),
    (54, (58, 38, 12)), (63, (63, 60, 40)),
]
LIGHT_KEYS = [
    (0, (2, 3, 10)), (14, (10, 14, 28)), (30, (32, 38, 50)),
    (40, (50, 54, 60)), (47, (63, 63, 63)),
]
GOLD_KEYS = [
    (0, (14, 4, 1)), (12, (42, 18, 3)), (24, (62, 44, 10)),
    (31, (63, 63, 42)),
]
SPECIAL = {
    OUTLINE: (1, 1, 6),
    GLYPH_SHADOW: (6, 8, 24),
    WHITE: (63, 63, 63),
}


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


def make_palette():
    """The 256 entries as (red, green, blue) triples of 6-bit values."""
    pal = [(0, 0, 0)] * 256
    for first, count, keys in ((SEA_FIRST, SEA_COUNT, SEA_KEYS),
                               (FACE_FIRST, FACE_COUNT, FACE_KEYS),
                               (LIGHT_FIRST, LIGHT_COUNT, LIGHT_KEYS),
                               (GOLD_FIRST, GOLD_COUNT, GOLD_KEYS)):
        pal[first:first + count] = ramp(keys, count)
    for index, colour in SPECIAL.items():
        pal[index] = colour
    for index in range(SPARE_FIRST, WHITE):
        pal[index] = (2, 2, 6)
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
# The backdrop: the board's name in bevelled chrome over a lagoon's caustics
# ---------------------------------------------------------------------------

# The lettering is designed on square pixels at 4x4 samples a pixel, on a
# canvas as tall as the screen shows the picture (182 x 1.2 = 218 lines),
# and then squashed to 182 lines.
SAMPLES = 4
SQUARE_H = 218
BOARD_WORDS = [
    # word, box on the square canvas (x0, y0, x1, y1): the word is scaled
    # to fill it before the slant.
    ("COBALT", (22, 12, 298, 82)),
    ("LAGOON", (10, 92, 310, 162)),
]
SLANT = 0.18                 # italic lean, pixels right per pixel up
BEVEL_SAMPLES = 14           # width of the bevel, 3.5 pixels
LIGHT_DIR = (-0.55, -0.65, 0.55)   # from the upper left, towards the viewer
SHADOW_OFFSET = (16, 20)     # the drop shadow on the water, in samples
SUBTITLE = "bulletin board system"
SUBTITLE_Y = 153             # top line of the subtitle, in picture pixels
SUBTITLE_PITCH = 14          # the scroller's glyph bodies, closer set
SUBTITLE_SPACE = 8           # width of a space in the subtitle
# Glints on the chrome: (x, y) in picture pixels.
GLINTS = [(64, 10), (151, 10), (300, 78)]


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


def lettering_mask():
    """The board's name as a two-level mask on the square canvas."""
    font = ImageFont.truetype(LETTERING_FONT, 400)
    mask = Image.new("L", canvas_size(), 0)
    for text, box in BOARD_WORDS:
        mask = Image.fromarray(np.maximum(np.asarray(mask), np.asarray(word_image(font, text, box))))
    # Lean the letters: each canvas row moves right by its height above the
    # canvas's middle line times SLANT.
    h = mask.size[1]
    mask = mask.transform(mask.size, Image.AFFINE, (1, SLANT, -SLANT * h / 2, 0, 1, 0), Image.BILINEAR)
    return mask.point(lambda v: 255 if v >= 128 else 0)


def face_position(rows):
    """Where each canvas row falls in the chrome face ramp: 0 at the top of
    its word's box, 1 at the bottom."""
    t = np.zeros(rows.shape)
    for _, (x0, y0, x1, y1) in BOARD_WORDS:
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
        level = level.filter(ImageFilter.MinFilter(3))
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


def sea_texture():
    """The lagoon's floor: a web of caustics from three crossing waves over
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


def ramp_index(first, count, v):
    """The entry of a ramp for brightness v from 0 to 1."""
    return first + np.floor(np.clip(v, 0.0, 1.0) * (count - 1) + 0.5).astype(np.int32)


def make_backdrop():
    """Layers, from the back: the water, darkened under the lettering's drop
    shadow and towards the edges; a dark outline round the lettering; the
    letters' bevels, lit from the upper left, and their chrome faces; the
    gold subtitle; the glints."""
    mask = lettering_mask()
    height, light = bevel_light(mask)
    inside = np.asarray(mask) / 255.0
    rows = np.mgrid[0:inside.shape[0], 0:inside.shape[1]][0].astype(np.float64)
    outline = np.asarray(mask.filter(ImageFilter.MaxFilter(9))) / 255.0
    dx, dy = SHADOW_OFFSET
    shadow = mask.filter(ImageFilter.MaxFilter(5)).transform(
        mask.size, Image.AFFINE, (1, 0, -dx, 0, 1, -dy)).filter(ImageFilter.GaussianBlur(10))
    shadow = np.asarray(shadow) / 255.0

    # Down to the picture's pixels: how much of a pixel the letters cover,
    # and over the covered part the mean of bevel, light and face position.
    cover = squash(inside)
    weight = np.maximum(cover, 1e-9)
    bevel = squash(inside * (height < 1.0)) / weight
    lit = squash(inside * light) / weight
    face = squash(inside * face_position(rows)) / weight
    edge = squash(outline)
    shade = squash(shadow)

    body, rim, drop = subtitle_masks()
    shade = np.maximum(shade, drop)
    water = sea_texture() * vignette() * (1.0 - 0.75 * shade)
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
    for x, y in GLINTS:
        draw_glint(out, x, y)
    assert out.min() >= 1 and out.max() <= 254
    return out


def vignette():
    """Darkens the water towards the top and bottom edges."""
    y = np.arange(BACKDROP_H, dtype=np.float64)
    d = (y - (BACKDROP_H - 1) / 2.0) / ((BACKDROP_H - 1) / 2.0)
    return (1.0 - 0.40 * d * d)[:, None] * np.ones((1, BACKDROP_W))


def subtitle_layout():
    """The x of each subtitle character's glyph body, the line centred."""
    xs, x = [], 0
    for ch in SUBTITLE:
        xs.append(x)
        x += SUBTITLE_SPACE if ch == " " else SUBTITLE_PITCH
    width = x - (SUBTITLE_PITCH - GLYPH_BODY_W)
    left = (BACKDROP_W - width) // 2
    return [(ch, left + x) for ch, x in zip(SUBTITLE, xs) if ch != " "]


def subtitle_masks():
    """The subtitle's glyph bodies, a one-pixel rim around them and their
    soft drop shadow, on the picture's pixels."""
    body = np.zeros((BACKDROP_H, BACKDROP_W), dtype=bool)
    for ch, x in subtitle_layout():
        body[SUBTITLE_Y:SUBTITLE_Y + GLYPH_BODY_H, x:x + GLYPH_BODY_W] |= glyph_shape(ch) == 1
    im = Image.fromarray(body.astype(np.uint8) * 255)
    rim = (np.asarray(im.filter(ImageFilter.MaxFilter(3))) > 0) & ~body
    drop = im.transform(im.size, Image.AFFINE, (1, 0, -2, 0, 1, -2)).filter(ImageFilter.GaussianBlur(1.5))
    return body, rim, np.asarray(drop) / 255.0


def draw_subtitle(out, body):
    """Gold glyph faces ramped top to bottom, lit on their upper edges."""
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
# The texts. Everything in them is invented: the board, its operators, the
# networks and node addresses, the group and its members. The telephone
# number is from the range kept free for fiction, the e-mail domains are
# the ones kept for examples.
# ---------------------------------------------------------------------------

SCROLL_LEAD = 25             # one more space than the scroller's window
SCROLL_LENGTH = 761

SCROLL_PHRASES = [
    "welcome to the cobalt lagoon bbs ... ",
    "dial +1-503-555-0142 ... online 24 hours a day at 28800 bps (v.34) ... ",
    "sysop: brine ... co-sysop: halyard ... ",
    # Node addresses are written with "-" for the "/" that has no glyph.
    "kelpnet 41:503-12 ... tidenet 77:1-142 ... ",
    "2.4 gigs online: demos, music disks, trackers, samples, utilities and source code ... ",
    "six nodes ... fresh uploads every single day ... no ratios for coders and musicians ... ",
    "velvet static (world hq) ... ",
    "tin lantern (distribution site) ... quartz orchard (distribution site) ... ",
    "moray softworks (support site) ... glasswing games (beta site) ... ",
    "intro by velvet static ... code: vexel ... font: mirth ... graphic: kaolin ... music: drizzle ... ",
    "greetings go to every diver out there ... ",
    "dive in now, the water is warm!!! ... (c) 1994 velvet static ",
]


def make_scroll_text():
    text = " " * SCROLL_LEAD + "".join(SCROLL_PHRASES)
    assert len(text) == SCROLL_LENGTH, len(text)
    assert text.endswith(" ") and not text.endswith("  ")
    assert set(text) <= set(GLYPH_MAP) | {",", "+"}
    assert text.count(",") == 5 and text.count("+") == 1
    return text


# Code page 437 frame characters.
BOX_TOP_LEFT, BOX_TOP_RIGHT = 0xC9, 0xBB
BOX_BOTTOM_LEFT, BOX_BOTTOM_RIGHT = 0xC8, 0xBC
BOX_LEFT_JUNCTION, BOX_RIGHT_JUNCTION = 0xCC, 0xB9
BOX_HORIZONTAL, BOX_VERTICAL = 0xCD, 0xBA

PANEL_INSIDE = 30            # columns between the frame's two sides
PANEL_FIELD = 28             # text columns of a panel line
PANEL_RECORD = 80            # bytes a record takes, zeros after the text
CREDIT_LABEL = 9             # label and spaces before a credited name

PANEL_LINES = [
    ("top",),
    ("centre", "Cobalt Lagoon BBS"),
    ("text", ""),
    ("text", "Phone: +1-503-555-0142"),
    ("text", "KelpNet: 41:503/12"),
    ("text", "TideNet: 77:1/142"),
    ("divider",),
    ("text", "Intro By Velvet Static"),
    ("text", ""),
    ("credit", "Code:", "Vexel"),
    ("credit", "Font:", "Mirth"),
    ("credit", "Graphic:", "Kaolin"),
    ("credit", "Music:", "Drizzle"),
    ("text", ""),
    ("text", "To Contact Us Write To:"),
    ("text", "brine@lagoon.example.com"),
    ("text", "halyard@lagoon.example.com"),
    ("text", "vexel@velvet.example.org"),
    ("text", "kaolin@velvet.example.org"),
    ("text", ""),
    ("bottom",),
    ("empty",),
]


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


def make_exit_screen():
    records = [panel_line(*line) for line in PANEL_LINES]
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
             '#include "intro/data/intro_data.h"\n\n',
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
    the next character the way a hex escape can)."""
    out = []
    for b in data:
        if b in (0x22, 0x5C):
            out.append("\\" + chr(b))
        elif 0x20 <= b < 0x7F:
            out.append(chr(b))
        else:
            out.append(f"\\{b:03o}")
    s = "".join(out)
    assert "??" not in s
    return '"' + s + '"'


def texts_source(scroll_text, records):
    lines = [HEADER_NOTE,
             "// The scroller's advertisement and the exit panel (code page 437).\n",
             '#include "intro/data/intro_data.h"\n\n',
             f"const char scroll_text[{SCROLL_LENGTH + 1}] =\n"]
    pieces = [" " * SCROLL_LEAD] + SCROLL_PHRASES
    assert "".join(pieces) == scroll_text
    for i, piece in enumerate(pieces):
        lines.append("    " + c_string(piece.encode("ascii")) + (";\n" if i == len(pieces) - 1 else "\n"))
    lines.append(f"\nconst char exit_screen[{len(records)}][{PANEL_RECORD}] = {{\n")
    for r in records:
        lines.append("    " + c_string(r) + ",\n")
    lines.append("};\n")
    return "".join(lines)


# ---------------------------------------------------------------------------
# Previews
# ---------------------------------------------------------------------------

def write_preview(path, pixels, palette):
    """Saves pixels as a PNG at twice the width and 2.4 times the height."""
    lut = np.array([[(v * 255 + 31) // 63 for v in entry] for entry in palette], dtype=np.uint8)
    rgb = lut[pixels]
    h, w = pixels.shape
    tall = Image.fromarray(rgb, "RGB").resize((2 * w, 12 * h), Image.NEAREST)
    tall.resize((2 * w, (24 * h + 5) // 10), Image.BOX).save(path, optimize=False)


# ---------------------------------------------------------------------------

def main(argv):
    parser = argparse.ArgumentParser(description="Makes the intro's embedded pictures and texts.")
    parser.add_argument("--out", required=True, type=pathlib.Path,
                        help="folder for font_sheet.cpp, backdrop.cpp and texts.cpp")
    parser.add_argument("--preview", type=pathlib.Path,
                        help="folder for PNG previews of the two pictures")
    args = parser.parse_args(argv)
    if not pathlib.Path(LETTERING_FONT).is_file():
        print(f"make_intro_data: {LETTERING_FONT} is missing; install Debian's fonts-dejavu-core",
              file=sys.stderr)
        return 1

    palette = make_palette()
    sheet = make_font_sheet()
    backdrop = make_backdrop()
    args.out.mkdir(parents=True, exist_ok=True)
    outputs = {
        "font_sheet.cpp": picture_source("font_sheet", "The scroller's font sheet", palette, sheet),
        "backdrop.cpp": picture_source("backdrop", "The title picture", palette, backdrop),
        "texts.cpp": texts_source(make_scroll_text(), make_exit_screen()),
    }
    for name, text in outputs.items():
        (args.out / name).write_bytes(text.encode("ascii"))
    if args.preview:
        args.preview.mkdir(parents=True, exist_ok=True)
        write_preview(args.preview / "font_sheet.png", sheet, palette)
        write_preview(args.preview / "backdrop.png", backdrop, palette)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
