#!/usr/bin/python3
"""The board description path of tools/make_intro_data.py: every kind of bad
input stops it with a message that names the file and the line, key,
character or pixel, and leaves the output folder as it was; good inputs of
each kind (a picture cropped or letterboxed, an indexed picture kept as it
is, a sheet of one's own, characters allowed to show blank) are made into
data that keep the intro's rules; the previews have the screen's shape.

    /usr/bin/python3 tests/tools/intro_description_test.py [--hsc-check PROGRAM]

Run by ctest; the fixtures are made here, small, in a temporary folder.
"""

import argparse
import contextlib
import io
import pathlib
import re
import struct
import sys
import tempfile
import unittest
import zlib

import numpy as np
from PIL import Image

REPO = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "tools"))
import make_intro_data  # noqa: E402

HSC_CHECK = None
HSC_FROM_TEXT = None

BASE = """\
name = "test-board"

[scroll]
text = "hello from the test board ... call 555-0100 ... bye! "

[panel]
board = "Test Board BBS"
phone = "+1-555-555-0100"
networks = [{ name = "TestNet", node = "1:2/3" }]
group = "Test Group"
code = "Ann"
font = "Bob"
graphic = "Cy"
music = "Di"
contacts = ["sysop@test.example.com"]

[backdrop]
picture = "title.png"
fit = "crop"

[font]
sheet = "chrome"

[music]
module = "project"
"""


def module_bytes(orders, patterns, size=None, cells=None):
    """An HSC module: empty instruments, the order list, empty patterns."""
    data = bytearray(128 * 12) + bytes(orders) + bytes([0xFF] * (51 - len(orders)))
    data += bytes(patterns * 1152)
    for offset, value in (cells or {}).items():
        data[128 * 12 + 51 + offset] = value
    if size is not None:
        data = data[:size] + bytes(max(0, size - len(data)))
    return bytes(data)


def gradient(w, h):
    y, x = np.mgrid[0:h, 0:w]
    rgb = np.stack([x * 255 // max(1, w - 1), y * 255 // max(1, h - 1), (x + y) % 256], axis=2)
    return Image.fromarray(rgb.astype(np.uint8), "RGB")


def chrome_sheet_png(path):
    sheet = make_intro_data.make_font_sheet()
    palette = make_intro_data.make_palette()
    lut = make_intro_data.dac_to_rgb8(palette)
    Image.fromarray(lut[sheet], "RGB").save(path)
    return sheet


class Board:
    """A description and its files in a temporary folder, and one run of
    the generator on it."""

    def __init__(self, folder, text=BASE, files=None):
        self.folder = pathlib.Path(folder)
        self.description = self.folder / "intro.toml"
        self.description.write_text(text)
        gradient(64, 48).save(self.folder / "title.png")
        for name, content in (files or {}).items():
            path = self.folder / name
            if isinstance(content, Image.Image):
                content.save(path)
            else:
                path.write_bytes(content)
        self.out = self.folder / "out"

    def run(self, *extra, preview=False):
        args = ["--description", str(self.description), "--out", str(self.out)] + list(extra)
        if preview:
            args += ["--preview", str(self.folder / "preview")]
        err = io.StringIO()
        with contextlib.redirect_stderr(err):
            self.status = make_intro_data.main(args)
        self.errors = err.getvalue()
        return self.status


def line_of(text, needle):
    return next(n for n, line in enumerate(text.splitlines(), start=1) if line.startswith(needle))


def sheet_with(change):
    """The chrome sheet as RGB with some pixels changed."""
    def make(folder):
        path = pathlib.Path(folder) / "sheet.png"
        chrome_sheet_png(path)
        with Image.open(path) as opened:
            im = opened.convert("RGB")
        change(im)
        im.save(path)
    return make


def set_pixel(xy, colour):
    return lambda im: im.putpixel(xy, colour)


def many_colours(im):
    # 20 new colours in the 'a' cell: more than the 12 spare entries.
    for i in range(20):
        im.putpixel((2 + i % 10, 3 + i // 10), (4 * i + 3, 200, 17))


def indexed_outside_palette(folder):
    """An indexed 320 x 35 PNG with a palette of 16 colours and one pixel of
    colour 200, written by hand (a painting program would not)."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = bytearray()
    for y in range(35):
        row = bytearray(320)
        if y == 5:
            row[5] = 200
        rows += b"\0" + row
    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 320, 35, 8, 3, 0, 0, 0))
           + chunk(b"PLTE", bytes(3) + bytes([255, 255, 255]) * 15) + chunk(b"IDAT", zlib.compress(bytes(rows)))
           + chunk(b"IEND", b""))
    (pathlib.Path(folder) / "sheet.png").write_bytes(png)


# name, (old, new) replacements in the description, extra files (a name and
# its bytes or picture, or a function of the folder), extra arguments,
# message fragments ({d} the description, {line:KEY} the line where KEY is
# set, {f} the folder).
CASES = [
    ("unknown key", [("phone =", "fone =")], {}, [],
     ["{d}:{line:fone}: [panel] fone: unknown key", "[panel]: the key phone is missing"]),
    ("syntax error", [('board = "Test Board BBS"', 'board = "Test Board BBS')], {}, [],
     ["{d}: not a valid TOML description", "line 7"]),
    ("bad name", [('name = "test-board"', 'name = "My Board!"')], {}, [],
     ["{d}:1: name: 'My Board!' is not a program name"]),
    ("taken name", [('name = "test-board"', 'name = "intro"')], {}, [],
     ["{d}:1: name: 'intro' is taken"]),
    ("name of an example program", [('name = "test-board"', 'name = "plasma"')], {}, [],
     ["{d}:1: name: 'plasma' is taken by the example program examples/plasma/"]),
    ("empty scroll text", [('text = "hello from the test board ... call 555-0100 ... bye! "', 'text = "   "')], {}, [],
     ["{d}:{line:text}: [scroll] text: is empty"]),
    ("scroll text too long", [('text = "hello from the test board ... call 555-0100 ... bye! "',
                                'text = "' + "a" * 32743 + '"')], {}, [],
     ["{d}:{line:text}: [scroll] text: is 32744 characters; with the 25 leading spaces the scroller takes at "
      "most 32767"]),
    ("no glyph", [("hello from", "Hello, from")], {}, [],
     ["{d}:{line:text}: [scroll] text: no glyph for 'H' at character 1; ',' at character 6",
      "lower-case", "--allow-missing-glyphs"]),
    ("not ascii", [("hello from", "h\u00e9llo from")], {}, ["--allow-missing-glyphs"],
     ["[scroll] text: the scroller's text is printable ASCII; not '\u00e9' at character 2"]),
    ("panel field too long", [('phone = "+1-555-555-0100"', 'phone = "+1-555-555-0100 ext 12345"')], {}, [],
     ["{d}:{line:phone}: [panel] phone: 'Phone: +1-555-555-0100 ext 12345' is 32 columns; a panel line holds 28 (the number may have 21)"]),
    ("too many records", [('contacts = ["sysop@test.example.com"]', 'contacts = ["a", "b", "c", "d", "e"]')], {}, [],
     ["{d}:{line:contacts}: [panel] contacts: 5 addresses, but the panel has lines for 4"]),
    ("too many networks", [('networks = [{ name = "TestNet", node = "1:2/3" }]',
                            'networks = [{ name = "A", node = "1:1/1" }, { name = "B", node = "1:1/2" }, '
                            '{ name = "C", node = "1:1/3" }]')], {}, [],
     ["[panel] networks: 3 networks, but the panel has lines for 2"]),
    ("panel character", [('code = "Ann"', 'code = "\u0101nn"')], {}, [],
     ["{d}:{line:code}: [panel] code: character '\u0101' at 1 has no code page 437 glyph"]),
    ("missing picture", [('picture = "title.png"', 'picture = "nothere.png"')], {}, [],
     ["{d}:{line:picture}: [backdrop] picture: 'nothere.png': no such file"]),
    ("unreadable picture", [], {"title2.png": b"not a picture"}, [],
     ["[backdrop] picture: 'title2.png': cannot read it as a PNG or JPEG picture"]),
    ("picture that cannot be fitted", [('picture = "title.png"', 'picture = "thin.png"')],
     {"thin.png": gradient(400, 10)}, [],
     ["[backdrop] picture: 'thin.png' is 400 x 10 pixels and cannot be fitted"]),
    ("sheet of the wrong size", [('sheet = "chrome"', 'sheet = "sheet.png"')], {"sheet.png": gradient(100, 35)}, [],
     ["{f}/sheet.png: is 100 x 35 pixels; a font sheet is 320 x 35"]),
    ("sheet border not colour 0", [('sheet = "chrome"', 'sheet = "sheet.png"')],
     {"": sheet_with(set_pixel((14, 5), (255, 0, 0)))}, [],
     ["{f}/sheet.png: pixel (14, 5): #ff0000 on a cell border"]),
    ("sheet colour outside its palette", [('sheet = "chrome"', 'sheet = "sheet.png"')],
     {"": indexed_outside_palette}, [],
     ["{f}/sheet.png: pixel (5, 5): colour 200 is outside the picture's palette of 16 colours"]),
    ("sheet colours outside the palette", [('sheet = "chrome"', 'sheet = "sheet.png"'),
                                           ('picture = "title.png"\nfit = "crop"', 'title = "TEST"')],
     {"": sheet_with(many_colours)}, [],
     ["{f}/sheet.png: pixel (", "is outside the palette and no free entry is left"]),
    ("empty glyph cell", [('sheet = "chrome"', 'sheet = "sheet.png"')],
     {"": sheet_with(lambda im: im.paste((0, 0, 0), (1, 1, 14, 17)))}, [],
     ["{f}/sheet.png: cell 0 ('a', columns 0-14, lines 0-17) is empty"]),
    ("missing font", [('picture = "title.png"\nfit = "crop"', 'title = "TEST"\nfont = "nofont.ttf"')], {}, [],
     ["[backdrop] font: 'nofont.ttf': no such file"]),
    ("unreadable font", [('picture = "title.png"\nfit = "crop"', 'title = "TEST"\nfont = "bad.ttf"')],
     {"bad.ttf": b"this is no font"}, [],
     ["[backdrop] font: 'bad.ttf': cannot read it as a TrueType or OpenType font"]),
    ("title that draws nothing", [('picture = "title.png"\nfit = "crop"', 'title = "\u200b"')], {}, [],
     ["[backdrop] title: line 1, '\u200b', draws nothing in"]),
    ("unknown theme", [('fit = "crop"', 'fit = "crop"\ntheme = "sunset"')], {}, [],
     ["{d}:{line:theme}: [backdrop] theme: no theme 'sunset'"]),
    ("missing module", [('module = "project"', 'module = "tune.hsc"')], {}, [],
     ["{d}:{line:module}: [music] module: 'tune.hsc': no such file"]),
    ("refused by hsc_check", [('module = "project"', 'module = "tune.hsc"')],
     {"tune.hsc": module_bytes([0], 1), "refuse.sh": b"#!/bin/sh\necho no >&2\nexit 1\n"}, ["--hsc-check", "{f}/refuse.sh"],
     ["{f}/tune.hsc: not an HSC-Tracker module the intro can play: no\n"]),
]


class BadInput(unittest.TestCase):
    def test_each_fault_is_named_and_nothing_is_written(self):
        for name, edits, files, extra, fragments in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                text = BASE
                for old, new in edits:
                    self.assertIn(old, text, name)
                    text = text.replace(old, new)
                if name == "unreadable picture":
                    text = text.replace('"title.png"', '"title2.png"')
                board = Board(folder, text)
                for fname, content in files.items():
                    if callable(content):
                        content(folder)
                    elif isinstance(content, Image.Image):
                        content.save(pathlib.Path(folder) / fname)
                    else:
                        (pathlib.Path(folder) / fname).write_bytes(content)
                        if fname.endswith(".sh"):
                            (pathlib.Path(folder) / fname).chmod(0o755)
                # An earlier run's files must stay as they are.
                board.out.mkdir()
                earlier = {n: f"// earlier {n}\n".encode() for n in ("texts.cpp", "backdrop.cpp")}
                for n, b in earlier.items():
                    (board.out / n).write_bytes(b)
                status = board.run(*[a.replace("{f}", folder) for a in extra])
                self.assertEqual(status, 1, board.errors)
                for fragment in fragments:
                    expected = fragment.replace("{d}", str(board.description)).replace("{f}", folder)
                    expected = re.sub(r"\{line:(\w+)\}", lambda m: str(line_of(text, m.group(1))), expected)
                    self.assertIn(expected, board.errors)
                self.assertIn("nothing was written", board.errors)
                self.assertEqual({p.name: p.read_bytes() for p in board.out.iterdir()}, earlier)

    def test_a_missing_description_is_named(self):
        with tempfile.TemporaryDirectory() as folder:
            err = io.StringIO()
            with contextlib.redirect_stderr(err):
                status = make_intro_data.main(["--description", f"{folder}/none.toml", "--out", f"{folder}/out"])
            self.assertEqual(status, 1)
            self.assertIn(f"{folder}/none.toml: cannot read the description", err.getvalue())
            self.assertFalse(pathlib.Path(folder, "out").exists())


def read_array(source, name):
    """The numbers of a generated C++ array."""
    body = source.split(f"{name}[", 1)[1].split("{", 1)[1].split("};", 1)[0]
    body = re.sub(r"//[^\n]*", "", body)
    return np.array([int(v, 0) for v in re.findall(r"0x[0-9a-f]+|\d+", body)], dtype=np.int32)


def picture(board, name):
    values = read_array((board.out / f"{name}.cpp").read_text(), name)
    return values[:768].reshape(256, 3), values[768:]


class GoodInput(unittest.TestCase):
    def assert_keeps_the_rules(self, board):
        pal_b, back = picture(board, "backdrop")
        pal_s, sheet = picture(board, "font_sheet")
        self.assertEqual(len(back), 320 * 182)
        self.assertEqual(len(sheet), 320 * 35)
        self.assertTrue((pal_b == pal_s).all(), "one palette for both pictures")
        self.assertEqual(list(pal_b[0]), [0, 0, 0])
        self.assertLessEqual(int(pal_b.max()), 63)
        self.assertGreaterEqual(int(back.min()), 1)
        self.assertLessEqual(int(back.max()), 254)
        return pal_b, back, sheet

    def test_pictures_are_fitted_reduced_or_kept(self):
        with tempfile.TemporaryDirectory() as folder:
            board = Board(folder, files={"wide.png": gradient(640, 120)})
            self.assertEqual(board.run(), 0, board.errors)
            _, cropped, _ = self.assert_keeps_the_rules(board)

            board = Board(folder, BASE.replace('"title.png"', '"wide.png"').replace('"crop"', '"letterbox"'),
                          files={"wide.png": gradient(640, 120)})
            self.assertEqual(board.run(), 0, board.errors)
            pal, boxed, _ = self.assert_keeps_the_rules(board)
            rows = boxed.reshape(182, 320)
            # 640 x 120 shown 320 x 60 at 4:3: 50 picture lines, the bars
            # above and below black.
            self.assertTrue((pal[rows[0]] == 0).all() and (pal[rows[-1]] == 0).all())
            self.assertFalse((pal[rows[91]] == 0).all())

            kept = Image.new("P", (320, 182))
            kept.putpalette([v for i in range(256) for v in (i, 255 - i, (3 * i) % 256)])
            # Entries 1 to 200: the chrome sheet's colours find room beside them.
            kept.putdata([1 + (x * 7 + y) % 200 for y in range(182) for x in range(320)])
            board = Board(folder, BASE.replace('"title.png"', '"kept.png"'), files={"kept.png": kept})
            self.assertEqual(board.run(), 0, board.errors)
            pal, back, _ = self.assert_keeps_the_rules(board)
            self.assertEqual(list(back), list(kept.getdata()), "an indexed picture that keeps the rules stays as it is")
            self.assertEqual(list(pal[10]), [(10 * 63 + 127) // 255, (245 * 63 + 127) // 255, (30 * 63 + 127) // 255])

    def test_a_sheet_of_ones_own_keeps_its_colours(self):
        with tempfile.TemporaryDirectory() as folder:
            board = Board(folder, BASE.replace('"chrome"', '"sheet.png"'))
            chrome_sheet_png(pathlib.Path(folder) / "sheet.png")
            self.assertEqual(board.run(), 0, board.errors)
            pal, _, sheet = self.assert_keeps_the_rules(board)
            with Image.open(pathlib.Path(folder) / "sheet.png") as im:
                given = np.asarray(im.convert("RGB"), dtype=np.int32)
            shown = make_intro_data.dac_to_rgb8([tuple(c) for c in pal])[sheet.reshape(35, 320)]
            self.assertTrue((shown == given).all())

    def test_characters_may_show_blank_when_allowed(self):
        with tempfile.TemporaryDirectory() as folder:
            text = BASE.replace("hello from", "Hello, from")
            self.assertEqual(Board(folder, text).run(), 1)
            self.assertEqual(Board(folder, text).run("--allow-missing-glyphs"), 0)
            board = Board(folder, text.replace('[panel]', 'blank = "H,"\n\n[panel]'))
            self.assertEqual(board.run(), 0, board.errors)
            source = (board.out / "texts.cpp").read_text()
            self.assertIn('"                         "\n    "Hello, from the test board', source)

    def test_previews_have_the_screens_shape(self):
        with tempfile.TemporaryDirectory() as folder:
            board = Board(folder, BASE.replace('picture = "title.png"\nfit = "crop"',
                                               'title = ["TEST", "BOARD"]\ntheme = "moss"\ntexture = "brushed"'))
            self.assertEqual(board.run(preview=True), 0, board.errors)
            sizes = {}
            for p in (board.folder / "preview").iterdir():
                with Image.open(p) as im:
                    sizes[p.name] = im.size
            self.assertEqual(sizes, {"backdrop.png": (640, 437), "font_sheet.png": (640, 84),
                                     "scroller.png": (640, 480), "panel.png": (720, 540)})
            self.assert_keeps_the_rules(board)


def judged_modules():
    """The table of judged modules (tests/music/broken_modules.txt): name,
    bytes and what hsc_check says ("" when it takes the module)."""
    table = []
    for line in (REPO / "tests" / "music" / "broken_modules.txt").read_text().splitlines():
        if not line or line.startswith("#"):
            continue
        name, spec, message = (part.strip() for part in line.split("|"))
        base, *edits = spec.split()
        if base == "project":
            data = bytearray((REPO / "music" / "music.hsc").read_bytes())
        elif base.startswith("zeros:"):
            data = bytearray(int(base[6:]))
        else:
            length, x = (int(v) for v in base[7:].split(":"))
            data = bytearray(length)
            for i in range(length):
                x = (x * 1103515245 + 12345) & 0x7FFFFFFF
                data[i] = (x >> 16) & 0xFF
        for edit in edits:
            at, value = edit.split("=")
            value, _, count = value.partition("*")
            data[int(at):int(at) + int(count or 1)] = bytes([int(value, 16)]) * int(count or 1)
        table.append((name, bytes(data), message))
    return table


@unittest.skipIf(HSC_CHECK is None and "--hsc-check" not in sys.argv, "no hsc_check program given")
class JudgedModules(unittest.TestCase):
    def test_hsc_check_and_the_generator_say_what_the_table_says(self):
        import subprocess
        for name, data, message in judged_modules():
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                (pathlib.Path(folder) / "tune.hsc").write_bytes(data)
                r = subprocess.run([HSC_CHECK, f"{folder}/tune.hsc"], capture_output=True, text=True)
                self.assertEqual((r.returncode, r.stderr.strip()), (1 if message else 0, message))
                board = Board(folder, BASE.replace('module = "project"', 'module = "tune.hsc"'))
                status = board.run("--hsc-check", HSC_CHECK)
                if message:
                    self.assertEqual(status, 1)
                    self.assertIn(f"{folder}/tune.hsc: not an HSC-Tracker module the intro can play: {message}\n",
                                  board.errors)
                else:
                    self.assertEqual(status, 0, board.errors)


@unittest.skipIf(HSC_FROM_TEXT is None and "--hsc-from-text" not in sys.argv, "no hsc_from_text program given")
class SheetModules(unittest.TestCase):
    """A sheet (docs/your-own-music.md) wherever a module is taken: made
    into the module by hsc_from_text, its faults at the sheet's line and
    column, and refused for a build without the tool."""

    def board(self, folder, sheet):
        (pathlib.Path(folder) / "tune.txt").write_bytes(sheet)
        return Board(folder, BASE.replace('module = "project"', 'module = "tune.txt"'))

    def test_a_sheet_is_made_into_the_module(self):
        sheet = (REPO / "music" / "music.txt").read_bytes()
        with tempfile.TemporaryDirectory() as folder:
            board = self.board(folder, sheet)
            self.assertEqual(board.run("--hsc-from-text", HSC_FROM_TEXT), 0, board.errors)
            made = (board.out / "music_module.cpp").read_text()
            self.assertEqual(made, make_intro_data.module_source((REPO / "music" / "music.hsc").read_bytes(),
                                                                 "tune.txt"))

    def test_the_judged_modules_as_sheets_are_judged_the_same(self):
        """Each module of the table that has a sheet's layout, written as a
        sheet by hsc_to_text: hsc_from_text takes or refuses it as the
        table says, for the same rule (a module too short to have a
        pattern is a sheet with none)."""
        import re
        import subprocess
        to_text = pathlib.Path(HSC_FROM_TEXT).with_name("hsc_to_text")
        for name, data, message in judged_modules():
            if len(data) < 128 * 12 + 51:
                continue
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                module, sheet = pathlib.Path(folder) / "tune.hsc", pathlib.Path(folder) / "tune.txt"
                module.write_bytes(data)
                self.assertEqual(subprocess.run([to_text, module, sheet], capture_output=True).returncode, 0)
                r = subprocess.run([HSC_FROM_TEXT, sheet, pathlib.Path(folder) / "made.hsc"], capture_output=True,
                                   text=True)
                self.assertEqual(r.returncode, 1 if message else 0, r.stderr)
                rule = re.sub(r"^[^:]*?(\([^)]*\))?: ", "", message, count=1)
                if message and "too short" not in rule:
                    self.assertTrue(r.stderr.strip().endswith(rule), r.stderr)
                if not message:
                    self.assertEqual((pathlib.Path(folder) / "made.hsc").read_bytes(), data)

    def test_faults_and_a_missing_tool_are_named(self):
        bad = b"hsc sheet 1\norder 0\npattern 0\n00 | H-4 ..\n"
        cases = [
            (bad, ("--hsc-from-text", HSC_FROM_TEXT), "{folder}/tune.txt:4:6: 'H-4' is not a note"),
            (b"hsc sheet 1\norder end\npattern 0\n", ("--hsc-from-text", HSC_FROM_TEXT),
             "{folder}/tune.txt:2:7: order position 0: the song is empty"),
            (bad, (), "tune.txt: a sheet needs --hsc-from-text to become the module"),
        ]
        for sheet, extra, message in cases:
            with self.subTest(message), tempfile.TemporaryDirectory() as folder:
                board = self.board(folder, sheet)
                self.assertEqual(board.run(*extra), 1)
                self.assertIn(message.format(folder=folder), board.errors)
                self.assertFalse(board.out.exists())


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--hsc-check")
    parser.add_argument("--hsc-from-text")
    args, rest = parser.parse_known_args()
    HSC_CHECK = args.hsc_check
    HSC_FROM_TEXT = args.hsc_from_text
    unittest.main(argv=[sys.argv[0]] + rest)
