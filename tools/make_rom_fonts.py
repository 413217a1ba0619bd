#!/usr/bin/env python3
"""Builds the video ROM's code page 437 fonts from the system's console fonts.

The machine's video ROM carries three fonts of 256 glyphs, 8 pixels wide,
one byte a row, bit 7 leftmost: 8x8 (the graphics modes' font, whose two
halves int 10h AX=1130h hands out), 8x14 and 8x16 (the font text mode 3
loads into plane 2). None is shipped with the project: this script cuts them
at build time out of Debian's console fonts and writes a C++ source file with
the three arrays (declared in pc/rom_fonts.h).

Where each glyph comes from, in order of preference:

 1. The VGA-style console fonts of console-setup-linux
    (/usr/share/consolefonts/*-VGA8, -VGA14 and -VGA16.psf.gz), looked up
    through their Unicode tables by the character that the CP437 byte shows
    (the same table as pc/cp437.cpp). A glyph counts only where the wanted
    character is the glyph's own, i.e. the first one its table entry lists:
    later entries are stand-ins (several fonts show the double-line box
    characters with the single-line glyphs, for example), which would draw
    the wrong picture. The fonts are tried in the order of FONT_FILES.
 2. Where CP437's character has a near twin that the console fonts use
    instead (the pointers 10h and 11h appear as the triangles U+25B6 and
    U+25C0), the twin, under the same rule.
 3. For 8x16: GNU Unifont's half-width glyph of the character
    (/usr/share/unifont/unifont.hex, package unifont).
 4. For 8x8 and 8x14: the glyph made from the chosen 8x16 glyph (see
    shrink_to_8_rows and crop_to_14_rows), for the few characters that no
    8- or 14-line console font has (20A7h peseta, 2310h, 221Eh, 2229h,
    2261h).

Byte 00h is the empty glyph, as in the PC's ROM. The script fails, rather
than leaving a glyph empty, when a character has no source. Each glyph's
source is noted beside it in the output.

Usage: make_rom_fonts.py --output rom_fonts.cpp [--depfile rom_fonts.d]
                         [--fonts DIR] [--unifont FILE]
"""

import argparse
import gzip
import os
import struct
import sys

# The character that each CP437 byte shows, 00h-FFh (00h is blank).
CP437 = (
    [0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
     0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
     0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
     0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC]
    + list(range(0x20, 0x7F)) + [0x2302]
    + [0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
       0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
       0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
       0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
       0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
       0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
       0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
       0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
       0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
       0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
       0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
       0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
       0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
       0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
       0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
       0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0])
assert len(CP437) == 256

# Near twins the console fonts list in place of CP437's character.
TWINS = {0x25BA: 0x25B6, 0x25C4: 0x25C0}

# Console fonts by preference. The "Full" sets carry the complete box-drawing
# and block repertoire as glyphs of their own; the others fill the accented
# Latin letters they leave out. All are drawn in the same VGA style.
FONT_FILES = {
    8: ["FullGreek-VGA8", "Uni2-VGA8", "FullCyrSlav-VGA8", "Uni1-VGA8", "Lat15-VGA8"],
    14: ["FullGreek-VGA14", "Uni2-VGA14", "FullCyrSlav-VGA14", "Uni1-VGA14", "Lat15-VGA14"],
    16: ["FullGreek-VGA16", "Uni2-VGA16", "FullCyrSlav-VGA16", "Uni1-VGA16", "Lat15-VGA16"],
}

PSF1_MAGIC = b"\x36\x04"
PSF1_MODE_512 = 0x01
PSF1_MODE_HAS_TABLE = 0x02
PSF1_SEPARATOR = 0xFFFF
PSF1_START_SEQUENCE = 0xFFFE
PSF2_MAGIC = 0x864AB572
PSF2_SEPARATOR = 0xFF
PSF2_START_SEQUENCE = 0xFE


class ConsoleFont:
    """A PSF1 or PSF2 font: glyph bitmaps and, per glyph, its own character
    (the first entry of its Unicode table line)."""

    def __init__(self, path):
        data = gzip.open(path).read() if path.endswith(".gz") else open(path, "rb").read()
        self.name = os.path.basename(path)
        self.own = {}  # character -> glyph index
        if data[:2] == PSF1_MAGIC:
            self._read_psf1(data)
        elif struct.unpack_from("<I", data)[0] == PSF2_MAGIC:
            self._read_psf2(data)
        else:
            raise ValueError(f"{path}: not a PSF font")

    def _read_psf1(self, data):
        mode, self.height = data[2], data[3]
        count = 512 if mode & PSF1_MODE_512 else 256
        self.glyphs = [data[4 + i * self.height: 4 + (i + 1) * self.height] for i in range(count)]
        if not mode & PSF1_MODE_HAS_TABLE:
            raise ValueError(f"{self.name}: no Unicode table")
        pos = 4 + count * self.height
        for index in range(count):
            first = True
            while True:
                (u,) = struct.unpack_from("<H", data, pos)
                pos += 2
                if u == PSF1_SEPARATOR:
                    break
                if u == PSF1_START_SEQUENCE:
                    first = False  # combining sequences are not single glyphs
                    continue
                if first:
                    self.own.setdefault(u, index)
                    first = False

    def _read_psf2(self, data):
        _, _, header_size, flags, count, glyph_bytes, self.height, width = struct.unpack_from("<8I", data)
        if width != 8 or glyph_bytes != self.height:
            raise ValueError(f"{self.name}: not an 8-pixel-wide font")
        if not flags & 1:
            raise ValueError(f"{self.name}: no Unicode table")
        self.glyphs = [data[header_size + i * glyph_bytes: header_size + (i + 1) * glyph_bytes]
                       for i in range(count)]
        pos = header_size + count * glyph_bytes
        for index in range(count):
            end = data.index(bytes([PSF2_SEPARATOR]), pos)
            entry = data[pos:end]
            pos = end + 1
            singles = entry.split(bytes([PSF2_START_SEQUENCE]))[0].decode("utf-8")
            if singles:
                self.own.setdefault(ord(singles[0]), index)

    def glyph(self, u):
        index = self.own.get(u)
        return None if index is None else bytes(self.glyphs[index])


def read_unifont(path):
    """Half-width (8 x 16) glyphs of GNU Unifont's .hex file."""
    glyphs = {}
    with open(path) as f:
        for line in f:
            code, _, bits = line.strip().partition(":")
            if len(bits) == 32:
                glyphs[int(code, 16)] = bytes.fromhex(bits)
    return glyphs


def shrink_to_8_rows(tall):
    """An 8-line glyph made from a 16-line VGA glyph.

    The 16-line cell has its baseline under row 11 and the 8-line cell under
    row 6. The ink rows of the tall glyph are kept as they are where they
    fit in 7 rows (rows 0-6, above the descender row): first, runs of
    identical rows are shortened (a two-row bar becomes one row), which
    keeps every stroke and gap; then, if still too tall, rows are dropped
    evenly. The result is placed so that its last ink row sits on the
    baseline, or higher by half the distance it had from the tall glyph's
    baseline.
    """
    rows = [i for i, b in enumerate(tall) if b]
    if not rows:
        return bytes(8)
    ink = list(tall[rows[0]: rows[-1] + 1])
    while len(ink) > 7:
        runs = [i for i in range(1, len(ink)) if ink[i] == ink[i - 1]]
        if not runs:
            break
        del ink[runs[len(runs) // 2]]
    if len(ink) > 7:
        ink = [ink[(i * len(ink)) // 7] for i in range(7)]
    baseline_16, baseline_8 = 11, 6
    rise = max(0, baseline_16 - rows[-1]) // 2
    bottom = max(len(ink) - 1, baseline_8 - rise)
    out = [0] * 8
    for i, b in enumerate(ink):
        out[bottom - len(ink) + 1 + i] = b
    return bytes(out)


def crop_to_14_rows(tall):
    """A 14-line glyph made from a 16-line VGA glyph: the VGA's 16-line
    font is its 14-line font with two more rows at the bottom, so the glyph
    is cropped when those rows are empty, and shrunk like shrink_to_8_rows
    (shortening runs of identical rows) when they are not."""
    if not any(tall[14:]):
        return bytes(tall[:14])
    rows = list(tall)
    while len(rows) > 14:
        runs = [i for i in range(1, len(rows)) if rows[i] == rows[i - 1] and rows[i]]
        if not runs:
            return bytes(rows[:14])
        del rows[runs[len(runs) // 2]]
    return bytes(rows)


DERIVED = {8: shrink_to_8_rows, 14: crop_to_14_rows}


def build(fonts_dir, unifont_path):
    """The three fonts as lists of 256 glyphs, where each glyph came from,
    and the files read."""
    inputs = []
    sources = {}
    for h, names in FONT_FILES.items():
        sources[h] = []
        for name in names:
            path = os.path.join(fonts_dir, name + ".psf.gz")
            font = ConsoleFont(path)
            if font.height != h:
                raise ValueError(f"{font.name}: {font.height} lines, expected {h}")
            sources[h].append(font)
            inputs.append(path)
    unifont = read_unifont(unifont_path)
    inputs.append(unifont_path)

    def from_console(h, u):
        for wanted in (u, TWINS.get(u)):
            if wanted is None:
                continue
            for font in sources[h]:
                glyph = font.glyph(wanted)
                if glyph is not None:
                    return glyph, font.name
        return None, None

    glyphs = {h: [] for h in FONT_FILES}
    origin = {h: [] for h in FONT_FILES}
    for code, u in enumerate(CP437):
        for h in (16, 14, 8):  # 16 first: the others may be made from it
            if code == 0:
                glyph, where = bytes(h), "blank"
            else:
                glyph, where = from_console(h, u)
            if glyph is None and h == 16 and u in unifont:
                glyph, where = unifont[u], "unifont.hex"
            if glyph is None and h in DERIVED:
                glyph, where = DERIVED[h](glyphs[16][code]), "made from 8x16"
            if glyph is None:
                raise ValueError(f"no {h}-line glyph for CP437 {code:02X}h (U+{u:04X})")
            glyphs[h].append(glyph)
            origin[h].append(where)
    return glyphs, origin, inputs


def c_array(name, glyphs, origin, height):
    lines = [f"const uint8_t {name}[{256 * height}] = {{"]
    for code, g in enumerate(glyphs):
        body = ", ".join(f"0x{b:02X}" for b in g)
        lines.append(f"    {body}, // {code:02X}h {origin[code]}")
    lines.append("};")
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--output", required=True)
    parser.add_argument("--depfile", help="also write the inputs as a make-style dependency file")
    parser.add_argument("--fonts", default="/usr/share/consolefonts")
    parser.add_argument("--unifont", default="/usr/share/unifont/unifont.hex")
    args = parser.parse_args()
    try:
        glyphs, origin, inputs = build(args.fonts, args.unifont)
    except (OSError, ValueError) as e:
        sys.exit(f"make_rom_fonts: {e}")
    text = "\n".join([
        "// Generated by tools/make_rom_fonts.py from the system's console fonts",
        "// (console-setup-linux) and GNU Unifont. Do not edit; not committed.",
        '#include "pc/rom_fonts.h"',
        "",
        "namespace pc {",
        "",
        c_array("rom_font_8x8", glyphs[8], origin[8], 8),
        "",
        c_array("rom_font_8x14", glyphs[14], origin[14], 14),
        "",
        c_array("rom_font_8x16", glyphs[16], origin[16], 16),
        "",
        "} // namespace pc",
        "",
    ])
    write_atomically(args.output, text)
    if args.depfile:
        deps = " ".join(p.replace(" ", "\\ ") for p in inputs)
        write_atomically(args.depfile, f"{args.output}: {deps}\n")


def write_atomically(path, text):
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        f.write(text)
    os.replace(tmp, path)


if __name__ == "__main__":
    main()
