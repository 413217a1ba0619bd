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
import errno
import io
import os
import pathlib
import re
import struct
import sys
import tempfile
import unittest
import unittest.mock
import zlib

import numpy as np
from PIL import Image

REPO = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "tools"))
import make_intro_data  # noqa: E402

HSC_CHECK = None
HSC_FROM_TEXT = None
CMAKE = None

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


def png_header_only(w, h):
    """A PNG that says it is w x h pixels and holds almost nothing: a
    decoder meets its size before any pixel."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(b"\0")) + chunk(b"IEND", b""))


def fifo(name):
    return lambda folder: os.mkfifo(pathlib.Path(folder) / name)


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
    ("name of an example board", [('name = "test-board"', 'name = "ember-signal"')], {}, [],
     ["{d}:1: name: 'ember-signal' is taken by the board of " + str(REPO / "examples/boards/ember-signal/intro.toml")
      + " (an example board)"]),
    ("name of a board in the build's list", [], {"other.toml": b'name = "test-board"\n'},
     ["--boards", "{f}/missing.toml;{f}/other.toml"],
     ["{d}:1: name: 'test-board' is taken by the board of {f}/other.toml (in the build's list of boards, "
      "BBS_BOARDS); choose another name, or take that one out of the list"]),
    ("tables nested too deeply", [('name = "test-board"', 'name = ' + '[' * 100000)], {}, [],
     ["{d}: not a valid TOML description: its arrays or tables are nested too deeply"]),
    ("key set twice", [('code = "Ann"', 'code = "Ann"\ncode = "Bo"')], {}, [],
     ["{d}: not a valid TOML description: [panel] code is set twice (at lines {line:code} and "]),
    ("misspelt table", [("[font]", "[fonts]")], {}, [],
     ["{d}:{line:[fonts]}: fonts: unknown key"]),
    ("empty panel field", [('group = "Test Group"', 'group = ""')], {}, [],
     ["{d}:{line:group}: [panel] group: is empty: the panel would show a bare 'Intro By'"]),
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
    ("picture that is a device", [('picture = "title.png"', 'picture = "/dev/zero"')], {}, [],
     ["{d}:{line:picture}: [backdrop] picture: '/dev/zero': is a device, not a regular file"]),
    ("picture that is a FIFO", [('picture = "title.png"', 'picture = "pipe.png"')], {"": fifo("pipe.png")}, [],
     ["[backdrop] picture: 'pipe.png': is a FIFO, not a regular file"]),
    ("picture of too many pixels", [('picture = "title.png"', 'picture = "big.png"')],
     {"big.png": png_header_only(12000, 12000)}, [],
     ["[backdrop] picture: 'big.png' is 12000 x 12000 pixels (144,000,000); the generator takes pictures of at "
      "most 50,000,000 pixels"]),
    ("whole factors for a picture larger than the backdrop", [('fit = "crop"', 'scale = "pixels"')],
     {"title.png": gradient(400, 100)}, [],
     ["[backdrop] scale: 'title.png' is 400 x 100 pixels, larger than the backdrop's 320 x 182"]),
    ("whole factors with a fit", [('fit = "crop"', 'fit = "crop"\nscale = "pixels"')], {}, [],
     ["{d}:{line:fit}: [backdrop] fit: a picture scaled by whole factors (scale = \"pixels\") is always letterboxed"]),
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
    ("font that is a folder", [('picture = "title.png"\nfit = "crop"', 'title = "TEST"\nfont = "/tmp"')], {}, [],
     ["[backdrop] font: '/tmp': is a folder, not a regular file"]),
    ("sheet that is a device", [('sheet = "chrome"', 'sheet = "/dev/urandom"')], {}, [],
     ["{d}:{line:sheet}: [font] sheet: '/dev/urandom': is a device, not a regular file"]),
    ("unreadable font", [('picture = "title.png"\nfit = "crop"', 'title = "TEST"\nfont = "bad.ttf"')],
     {"bad.ttf": b"this is no font"}, [],
     ["[backdrop] font: 'bad.ttf': cannot read it as a TrueType or OpenType font"]),
    ("title that draws nothing", [('picture = "title.png"\nfit = "crop"', 'title = "\u200b"')], {}, [],
     ["[backdrop] title: line 1, '\u200b', draws nothing in"]),
    ("unknown theme", [('fit = "crop"', 'fit = "crop"\ntheme = "sunset"')], {}, [],
     ["{d}:{line:theme}: [backdrop] theme: no theme 'sunset'"]),
    ("missing module", [('module = "project"', 'module = "tune.hsc"')], {}, [],
     ["{d}:{line:module}: [music] module: 'tune.hsc': no such file"]),
    ("module that is a device", [('module = "project"', 'module = "/dev/zero"')], {}, [],
     ["{d}:{line:module}: [music] module: '/dev/zero': is a device, not a regular file"]),
    ("module that is a FIFO", [('module = "project"', 'module = "tune.hsc"')], {"": fifo("tune.hsc")}, [],
     ["{d}:{line:module}: [music] module: 'tune.hsc': is a FIFO, not a regular file"]),
    ("module longer than any module", [('module = "project"', 'module = "tune.hsc"')], {"tune.hsc": bytes(70000)}, [],
     ["{d}:{line:module}: [music] module: 'tune.hsc' ({f}/tune.hsc): not an HSC-Tracker module the intro can play: "
      "70000 bytes: too long for a module (at most 59188 bytes"]),
    ("refused by hsc_check", [('module = "project"', 'module = "tune.hsc"')],
     {"tune.hsc": module_bytes([0], 1), "refuse.sh": b"#!/bin/sh\necho no >&2\nexit 1\n"}, ["--hsc-check", "{f}/refuse.sh"],
     ["{d}:{line:module}: [music] module: 'tune.hsc' ({f}/tune.hsc): not an HSC-Tracker module the intro can play: "
      "no\n"]),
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
                    expected = re.sub(r"\{line:([^}]+)\}", lambda m: str(line_of(text, m.group(1))), expected)
                    self.assertIn(expected, board.errors)
                self.assertIn("nothing was written", board.errors)
                self.assertEqual({p.name: p.read_bytes() for p in board.out.iterdir()}, earlier)

    def test_a_full_disk_leaves_the_earlier_files_and_no_temporary_one(self):
        # A disk with room for so many bytes: writes go through until it is
        # full, then fail as the system's write does.
        for room in (0, 5000, 200_000):
            with self.subTest(room=room), tempfile.TemporaryDirectory() as folder:
                board = Board(folder)
                for sub in ("out", "preview"):
                    (board.folder / sub).mkdir()
                    (board.folder / sub / "backdrop.cpp").write_bytes(b"// earlier\n")
                before = {p: p.read_bytes() for p in board.folder.rglob("*") if p.is_file()}
                real_write, left = os.write, [room]

                def filling(fd, data):
                    if left[0] == 0:
                        raise OSError(errno.ENOSPC, os.strerror(errno.ENOSPC))
                    n = real_write(fd, bytes(data[:left[0]]))
                    left[0] -= n
                    return n
                with unittest.mock.patch("os.write", filling):
                    status = board.run(preview=True)
                self.assertEqual(status, 1)
                self.assertIn("No space left on device", board.errors)
                self.assertIn("nothing was written", board.errors)
                self.assertEqual({p: p.read_bytes() for p in board.folder.rglob("*") if p.is_file()}, before)

    def test_links_in_the_output_folders_are_replaced_not_followed(self):
        with tempfile.TemporaryDirectory() as folder:
            board = Board(folder)
            victims = {name: board.folder / ("victim-" + name.replace("/", "-")) for name in ("out/backdrop.cpp", "preview/panel.png")}
            for name, victim in victims.items():
                victim.write_bytes(b"keep me\n")
                (board.folder / name).parent.mkdir(exist_ok=True)
                (board.folder / name).symlink_to(victim)
            self.assertEqual(board.run(preview=True), 0, board.errors)
            for name, victim in victims.items():
                self.assertEqual(victim.read_bytes(), b"keep me\n", name)
                self.assertFalse((board.folder / name).is_symlink(), name)
                self.assertGreater((board.folder / name).stat().st_size, 100, name)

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

    def test_pixel_art_is_scaled_by_whole_factors(self):
        # 80 x 46 pixels of 7 colours: three times, 240 x 138, centred.
        art = Image.new("P", (80, 46))
        art.putpalette([0, 0, 0, 200, 30, 40, 30, 200, 60, 20, 40, 220, 250, 250, 250, 250, 200, 0, 120, 60, 30])
        art.putdata([(x // 7 + y // 5) % 7 for y in range(46) for x in range(80)])
        lut = np.array(art.getpalette()[:21]).reshape(7, 3)
        cases = [("by default", "", True), ("asked for", 'scale = "pixels"', True),
                 ("smooth when asked", 'scale = "smooth"', False)]
        for name, key, whole in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                text = BASE.replace('"title.png"', '"art.png"').replace('fit = "crop"', key)
                board = Board(folder, text, files={"art.png": art})
                self.assertEqual(board.run(), 0, board.errors)
                pal, back, _ = self.assert_keeps_the_rules(board)
                shown = pal[back.reshape(182, 320)]
                colours = len(np.unique(shown.reshape(-1, 3), axis=0))
                if not whole:
                    self.assertGreater(colours, 7)
                    continue
                self.assertEqual(colours, 7)
                expected = np.zeros((182, 320, 3), dtype=np.int64)
                big = np.repeat(np.repeat(np.asarray(art), 3, axis=0), 3, axis=1)
                expected[22:160, 40:280] = (lut[big] * 63 + 127) // 255
                self.assertTrue((shown == expected).all())

    def test_a_title_stays_inside_the_picture_at_any_lean(self):
        # The chrome's entries (faces, bevels, outline) keep a margin from
        # the picture's sides, also for a line far above or below the
        # middle, which the lean moves most.
        cases = [('["LANTERN", "MOTH"]\nsubtitle = "open all night"', 0.18),
                 ('["LANTERN MOTH", "BBS"]', 0.5), ('["LANTERN MOTH", "BBS"]', -0.5)]
        for title, slant in cases:
            with self.subTest(title=title, slant=slant), tempfile.TemporaryDirectory() as folder:
                made = f"title = {title}\nslant = {slant}"
                board = Board(folder, BASE.replace('picture = "title.png"\nfit = "crop"', made))
                self.assertEqual(board.run(), 0, board.errors)
                _, back, _ = self.assert_keeps_the_rules(board)
                rows = back.reshape(182, 320)
                chrome = ((rows >= make_intro_data.FACE_FIRST) & (rows <= 208)) | (rows == make_intro_data.OUTLINE)
                columns = np.flatnonzero(chrome.any(axis=0))
                self.assertGreaterEqual(columns.min(), 6)
                self.assertLessEqual(columns.max(), 313)
                self.assertGreater(columns.max() - columns.min(), 250, "the longer line fills the width")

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
                    self.assertIn(f"[music] module: 'tune.hsc' ({folder}/tune.hsc): not an HSC-Tracker module the "
                                  f"intro can play: {message}\n", board.errors)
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


# Names a build must read right: quotes, a dollar, a hash and spaces.
ODD_FOLDER = "we'ird \"board\" $x #1"


class TheBuildsList(unittest.TestCase):
    """A board among the build's boards: a taken name stops make_intro.sh
    before it writes anything, a board the build cannot take leaves the
    rest of the build usable, and the files a description names are the
    data's dependencies whatever their names."""

    def odd_board(self, folder, name):
        folder = pathlib.Path(folder) / ODD_FOLDER
        folder.mkdir()
        picture = "title '$1' #2.png"
        board = Board(folder, BASE.replace('name = "test-board"', f'name = "{name}"').replace("title.png", picture),
                      files={picture: gradient(64, 48)})
        return board, folder / picture

    def test_make_intro_stops_at_a_taken_name_before_writing(self):
        import subprocess
        with tempfile.TemporaryDirectory() as folder:
            board, _ = self.odd_board(folder, "ember-signal")
            build = pathlib.Path(folder) / "build"
            r = subprocess.run(["bash", str(REPO / "scripts" / "make_intro.sh"), str(board.description), str(build)],
                               capture_output=True, text=True, timeout=600)
            self.assertNotEqual(r.returncode, 0)
            self.assertIn("name: 'ember-signal' is taken by the board of", r.stderr)
            self.assertFalse(build.exists(), "nothing written, not even the previews")

    @unittest.skipIf("--cmake" not in sys.argv, "no cmake given")
    def test_a_refused_board_leaves_the_build_usable(self):
        import subprocess
        with tempfile.TemporaryDirectory() as folder:
            board, _ = self.odd_board(folder, "ember-signal")
            build = pathlib.Path(folder) / "build"
            r = subprocess.run([CMAKE, "-S", str(REPO), "-B", str(build), "-G", "Ninja",
                                f"-DBBS_BOARDS={board.description}"], capture_output=True, text=True, timeout=600)
            self.assertEqual(r.returncode, 0, r.stderr)
            said = " ".join(r.stderr.split())  # CMake folds a warning's lines
            self.assertIn(f"The board of {board.description} is left out of the build", said)
            self.assertIn("name: 'ember-signal' is taken by the board of", said)
            self.assertEqual((build / "boards" / "refused.txt").read_text(), f"{board.description}\n")
            r = subprocess.run([CMAKE, "--build", str(build), "--target", "refused-board-0"],
                               capture_output=True, text=True, timeout=600)
            self.assertNotEqual(r.returncode, 0, "a full build does not pass over it")
            self.assertIn("name: 'ember-signal' is taken by the board of", r.stdout)
            # The rules read, and the intro would be built (a dry run).
            r = subprocess.run([CMAKE, "--build", str(build), "--target", "intro", "--", "-n"],
                               capture_output=True, text=True, timeout=600)
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)

    @unittest.skipIf("--cmake" not in sys.argv, "no cmake given")
    def test_the_named_files_are_dependencies_whatever_their_names(self):
        import subprocess
        with tempfile.TemporaryDirectory() as folder:
            board, picture = self.odd_board(folder, "odd-board")
            project = pathlib.Path(folder) / "project"
            project.mkdir()
            (project / "CMakeLists.txt").write_text(f"""
cmake_minimum_required(VERSION 3.20)
project(board_inputs NONE)
set(Python3_EXECUTABLE {sys.executable})
set(MAKE_INTRO_DATA {REPO}/tools/make_intro_data.py)
list(APPEND CMAKE_MODULE_PATH {REPO}/cmake)
include(BoardDescription)
set(description [=[{board.description}]=])
board_description(${{description}} name inputs error)
add_custom_command(OUTPUT ${{CMAKE_BINARY_DIR}}/out/texts.cpp
  COMMAND ${{Python3_EXECUTABLE}} ${{MAKE_INTRO_DATA}} --description ${{description}} --out ${{CMAKE_BINARY_DIR}}/out
  COMMAND ${{CMAKE_COMMAND}} -E touch ${{CMAKE_BINARY_DIR}}/out/texts.cpp
  DEPENDS ${{description}} ${{inputs}} VERBATIM)
add_custom_target(data ALL DEPENDS ${{CMAKE_BINARY_DIR}}/out/texts.cpp)
""")
            build = pathlib.Path(folder) / "build"

            def run(*args):
                r = subprocess.run([CMAKE, *args], capture_output=True, text=True, timeout=600)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                return r.stdout
            run("-S", str(project), "-B", str(build), "-G", "Ninja")
            run("--build", str(build))
            self.assertIn("no work to do", run("--build", str(build)))
            os.utime(picture)
            self.assertNotIn("no work to do", run("--build", str(build)), "the picture is a dependency")
            self.assertIn("no work to do", run("--build", str(build)))


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--hsc-check")
    parser.add_argument("--hsc-from-text")
    parser.add_argument("--cmake")
    args, rest = parser.parse_known_args()
    HSC_CHECK = args.hsc_check
    HSC_FROM_TEXT = args.hsc_from_text
    CMAKE = args.cmake
    unittest.main(argv=[sys.argv[0]] + rest)
