"""Reading and checking an intro's description (TOML, read with Python's
tomllib) and the files it names: a picture for the backdrop, a font sheet,
an HSC-Tracker module, a typeface. Used by make_intro_data.py.

Every fault is an InputError whose messages name the file and, where there
is one, the line and key, the character position or the pixel: the
description's keys as "intro.toml:12: [panel] phone: ...", a picture's
pixels as "sheet.png: pixel (14, 3): ...". Nothing here writes a file.
"""

import os
import pathlib
import re
import stat
import subprocess
import tempfile
import tomllib

import numpy as np
from PIL import Image, ImageFont, UnidentifiedImageError

# The character of each sheet cell, upper row then lower row.
GLYPH_MAP = "abcdefghijklmnopqrstuv" "wxyz1234567890 !:?.()-"
SPACE_CELL = GLYPH_MAP.index(" ")

TEXTURE_NAMES = ("caustics", "plasma", "brushed")
FITS = ("crop", "letterbox")
SCALES = ("smooth", "pixels")
DEFAULT_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
DEFAULT_SLANT = 0.18

# The themes of a made backdrop and the font sheet. A theme: the key
# colours of each ramp of the palette, (position, (red, green, blue));
# positions run from 0 to count - 1 and the ramp is interpolated linearly
# between keys. "lagoon" is the project's own: blue water, chrome faces
# blue above the horizon and gold below it, a gold subtitle.
THEMES = {
    "lagoon": {
        "texture": [(0, (0, 1, 5)), (20, (1, 5, 15)), (45, (2, 13, 28)),
                    (65, (5, 24, 38)), (80, (14, 38, 48)), (90, (32, 54, 58)),
                    (95, (52, 63, 63))],
        "face": [(0, (4, 8, 24)), (14, (14, 26, 48)), (30, (42, 54, 63)),
                 (35, (63, 63, 63)), (36, (20, 10, 5)), (44, (38, 20, 6)),
                 (54, (58, 38, 12)), (63, (63, 60, 40))],
        "light": [(0, (2, 3, 10)), (14, (10, 14, 28)), (30, (32, 38, 50)),
                  (40, (50, 54, 60)), (47, (63, 63, 63))],
        "accent": [(0, (14, 4, 1)), (12, (42, 18, 3)), (24, (62, 44, 10)),
                   (31, (63, 63, 42))],
        "outline": (1, 1, 6),
        "shadow": (6, 8, 24),
        "spare": (2, 2, 6),
    },
    # Embers: a glowing red ground, faces from fire to a white horizon and
    # steel below it, a steel subtitle.
    "ember": {
        "texture": [(0, (2, 0, 0)), (20, (10, 1, 0)), (45, (22, 4, 1)),
                    (65, (34, 10, 2)), (80, (46, 20, 4)), (90, (58, 36, 10)),
                    (95, (63, 58, 36))],
        "face": [(0, (16, 2, 1)), (14, (36, 10, 2)), (30, (60, 40, 14)),
                 (35, (63, 63, 63)), (36, (6, 6, 10)), (44, (16, 18, 24)),
                 (54, (34, 38, 46)), (63, (56, 58, 63))],
        "light": [(0, (8, 2, 1)), (14, (24, 10, 4)), (30, (48, 34, 22)),
                  (40, (58, 50, 40)), (47, (63, 63, 63))],
        "accent": [(0, (6, 8, 12)), (12, (22, 26, 34)), (24, (44, 48, 56)),
                   (31, (63, 63, 63))],
        "outline": (4, 0, 0),
        "shadow": (24, 6, 2),
        "spare": (4, 2, 2),
    },
    # Moss: green depths, faces green above and copper below, a copper
    # subtitle.
    "moss": {
        "texture": [(0, (0, 3, 1)), (20, (2, 9, 4)), (45, (6, 19, 9)),
                    (65, (12, 30, 14)), (80, (24, 42, 20)), (90, (42, 54, 30)),
                    (95, (60, 63, 50))],
        "face": [(0, (2, 12, 6)), (14, (8, 28, 16)), (30, (36, 56, 40)),
                 (35, (63, 63, 63)), (36, (20, 8, 2)), (44, (40, 18, 6)),
                 (54, (58, 34, 14)), (63, (63, 56, 40))],
        "light": [(0, (1, 5, 2)), (14, (8, 18, 10)), (30, (30, 44, 32)),
                  (40, (48, 58, 50)), (47, (63, 63, 63))],
        "accent": [(0, (14, 4, 1)), (12, (40, 16, 6)), (24, (60, 36, 18)),
                   (31, (63, 58, 44))],
        "outline": (0, 3, 1),
        "shadow": (4, 14, 6),
        "spare": (1, 3, 2),
    },
    # Dusk: violet sky, faces violet above and rose below, a rose subtitle.
    "dusk": {
        "texture": [(0, (2, 0, 5)), (20, (8, 2, 16)), (45, (18, 6, 30)),
                    (65, (30, 12, 40)), (80, (44, 22, 48)), (90, (56, 38, 56)),
                    (95, (63, 58, 63))],
        "face": [(0, (12, 2, 20)), (14, (28, 8, 40)), (30, (56, 36, 60)),
                 (35, (63, 63, 63)), (36, (24, 4, 14)), (44, (44, 12, 28)),
                 (54, (60, 32, 44)), (63, (63, 56, 58))],
        "light": [(0, (4, 1, 8)), (14, (16, 8, 26)), (30, (40, 30, 50)),
                  (40, (54, 48, 60)), (47, (63, 63, 63))],
        "accent": [(0, (16, 2, 8)), (12, (44, 14, 24)), (24, (62, 40, 40)),
                   (31, (63, 62, 50))],
        "outline": (2, 0, 5),
        "shadow": (14, 4, 22),
        "spare": (3, 1, 5),
    },
}
THEME_NAMES = tuple(THEMES)

PANEL_FIELD = 28         # text columns of a panel line
CREDIT_LABEL = 9         # "Music:" and the spaces before a credited name
PANEL_NETWORKS = 2       # panel lines for network addresses
PANEL_CONTACTS = 4       # panel lines for contact addresses
MAX_SHEET_COLOURS = 64   # colours a sheet may bring beside a picture
SCROLL_LEAD = 25         # spaces the scroll text starts with
MAX_SCROLL_CHARS = 32767 # the scroller counts its position in 16 bits

SHEET_W, SHEET_H = 320, 35
CELL_W, CELL_H = 15, 18
CELL_PITCH_X, CELL_PITCH_Y = 14, 17
CELLS_PER_ROW = 22
SHEET_USED_W = CELL_PITCH_X * CELLS_PER_ROW + 1   # columns 0-308
BACKDROP_W, BACKDROP_H = 320, 182
PIXEL_ASPECT = 1.2
SUBTITLE_MAX_W = 300
MIN_PICTURE_SIDE = 16
MAX_PICTURE_ASPECT = 8.0
# The largest picture the generator decodes (a 8,000 x 6,000 photograph
# is 48 million); the size is read from the file's header first.
MAX_PICTURE_PIXELS = 50_000_000
# The generator states its own limit, so the imaging library's warning
# about large pictures is not wanted.
Image.MAX_IMAGE_PIXELS = None
# The most a description or a module may be: read no further than this.
MAX_DESCRIPTION_BYTES = 1 << 20
MAX_MODULE_BYTES = 59188     # 128 instruments, the order list, 50 patterns and a byte
# The player's rules say so of a longer file (music/hsc_rules.cpp); the
# generator says it without reading the file.
MODULE_TOO_LONG = "too long for a module (at most 59188 bytes: 50 patterns and one byte)"

NAME_PATTERN = re.compile(r"^[a-z0-9][a-z0-9-]{0,31}$")
# Names already taken in the build folder: the project's programs, the
# folders of its parts and of its tests, its libraries' targets, and the
# targets every build has.
RESERVED_NAMES = {"intro", "gallery", "demo", "pc", "vga", "music", "host", "tests", "bench",
                  "tools", "boards", "docs", "examples", "scripts", "testing", "intro-lib",
                  "dos", "vgalib", "staged-install", "outside-example", "guide-check", "no-sources", "moved-install",
                  "all", "clean", "help", "install", "test", "package"}

KEYS = {
    None: {"name", "scroll", "panel", "backdrop", "font", "music"},
    "scroll": {"text", "blank"},
    "panel": {"board", "phone", "networks", "group", "code", "font", "graphic", "music", "contacts"},
    "backdrop": {"title", "subtitle", "font", "theme", "texture", "title_boxes", "slant", "glints",
                 "picture", "fit", "scale", "dither"},
    "font": {"sheet"},
    "music": {"module"},
}
THEME_KEYS = {"base", "texture", "face", "light", "accent", "outline", "shadow", "spare"}
MADE_ONLY = ("title", "subtitle", "font", "texture", "title_boxes", "slant", "glints")
PICTURE_ONLY = ("fit", "scale", "dither")


class InputError(Exception):
    """The faults found; inputs: the files the description names, as far
    as it was read."""

    def __init__(self, messages, inputs=()):
        super().__init__("\n".join(messages))
        self.messages = list(messages)
        self.inputs = list(inputs)


class NotReadable(Exception):
    """A file that is missing, not a regular file, or larger than a limit;
    the message says which, in a few words."""


class TooLong(NotReadable):
    def __init__(self, size, what, limit):
        super().__init__(f"is {size} bytes: too long for {what} (at most {limit})")
        self.size = size


FILE_KINDS = ((stat.S_ISDIR, "a folder"), (stat.S_ISCHR, "a device"), (stat.S_ISBLK, "a device"),
              (stat.S_ISFIFO, "a FIFO"), (stat.S_ISSOCK, "a socket"))


def kind_fault(mode):
    """Why a file of this mode is no input, or None for a regular file."""
    if stat.S_ISREG(mode):
        return None
    kind = next((name for test, name in FILE_KINDS if test(mode)), "something else")
    return f"is {kind}, not a regular file"


def check_file(path):
    """Raises NotReadable unless path names a regular file (after links)."""
    try:
        mode = os.stat(path).st_mode
    except (FileNotFoundError, NotADirectoryError):
        raise NotReadable("no such file")
    except OSError as e:
        raise NotReadable(f"cannot read it ({e.strerror})")
    fault = kind_fault(mode)
    if fault:
        raise NotReadable(fault)


def read_file(path, limit, what):
    """The bytes of a regular file of at most limit bytes. Opened without
    waiting (a FIFO would block a plain open) and judged by what was
    opened, so nothing but a regular file is ever read, and no more of it
    than the limit."""
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
    except (FileNotFoundError, NotADirectoryError):
        raise NotReadable("no such file")
    except OSError as e:
        raise NotReadable(f"cannot read it ({e.strerror})")
    try:
        info = os.fstat(fd)
        fault = kind_fault(info.st_mode)
        if fault:
            raise NotReadable(fault)
        if info.st_size > limit:
            raise TooLong(info.st_size, what, limit)
        with os.fdopen(fd, "rb", closefd=False) as f:
            data = f.read(limit + 1)
    except OSError as e:
        raise NotReadable(f"cannot read it ({e.strerror})")
    finally:
        os.close(fd)
    if len(data) > limit:
        raise TooLong(len(data), what, limit)
    return data


def hex6(colour):
    """A 6-bit colour as the #rrggbb a paint program shows."""
    return "#" + "".join(f"{(v * 255 + 31) // 63:02x}" for v in colour)


def to6(v):
    """An 8-bit component to the DAC's 6 bits, rounded."""
    return (int(v) * 63 + 127) // 255


class Description:
    """The parsed file, its lines (to say where a key stands) and the
    faults found so far."""

    def __init__(self, path):
        self.path = pathlib.Path(path)
        self.errors = []
        try:
            raw = read_file(self.path, MAX_DESCRIPTION_BYTES, "a description")
        except NotReadable as e:
            raise InputError([f"{self.path}: cannot read the description: {e}"])
        try:
            text = raw.decode("utf-8")
        except UnicodeDecodeError as e:
            raise InputError([f"{self.path}: not UTF-8 text (byte {e.start})"])
        self.lines = text.splitlines()
        try:
            self.data = tomllib.loads(text)
        except tomllib.TOMLDecodeError as e:
            raise InputError([f"{self.path}: not a valid TOML description: {self.decode_fault(e)}"])
        except RecursionError:
            raise InputError([f"{self.path}: not a valid TOML description: its arrays or tables are nested "
                              "too deeply to read"])
        self.folder = self.path.resolve().parent

    def decode_fault(self, e):
        """The parser's message, with the key named when a key is set twice
        (the parser says only that a value cannot be overwritten)."""
        if not str(e).startswith("Cannot overwrite a value"):
            return str(e)
        twice = self.key_set_twice()
        if twice is None:
            return str(e)
        table, key, first, again = twice
        place = f"[{table}] {key}" if table else key
        return f"{place} is set twice (at lines {first} and {again})"

    def key_set_twice(self):
        """The first key set a second time in its table, as (table, key,
        first line, second line), from the text's plain lines: headers and
        "key =" lines outside multi-line strings. None when not found so."""
        header = re.compile(r"^\s*\[\s*([A-Za-z0-9_.-]+)\s*\]")
        setting = re.compile(r"^\s*([A-Za-z0-9_-]+(?:\s*\.\s*[A-Za-z0-9_-]+)*)\s*=")
        seen, table, in_string = {}, None, None
        for n, line in enumerate(self.lines, start=1):
            if in_string is None:
                m = header.match(line)
                if m:
                    table = m.group(1)
                    continue
                m = setting.match(line)
                if m:
                    key = re.sub(r"\s+", "", m.group(1))
                    if (table, key) in seen:
                        return table, key, seen[(table, key)], n
                    seen[(table, key)] = n
            for quotes in ('"""', "'''"):
                if in_string in (None, quotes) and line.count(quotes) % 2 == 1:
                    in_string = quotes if in_string is None else None
        return None

    def line_of(self, table, key):
        """The line on which key is set in table (None: the top level), or
        None when it is not found as a plain key line."""
        current = None
        header = re.compile(r"^\s*\[\s*([A-Za-z0-9_.-]+)\s*\]")
        setting = re.compile(r"^\s*" + re.escape(key) + r"\s*=")
        for n, line in enumerate(self.lines, start=1):
            m = header.match(line)
            if m:
                current = m.group(1)
                continue
            if current == table and setting.match(line):
                return n
        return None

    def line_of_table(self, table):
        """The line of the table's header ([table], [table.sub] or
        [[table]]), or None."""
        header = re.compile(r"^\s*\[\[?\s*" + re.escape(table) + r"\s*[\].]")
        for n, line in enumerate(self.lines, start=1):
            if header.match(line):
                return n
        return None

    def where(self, table, key=None):
        if key is None:
            line = self.line_of_table(table) if table else None
        else:
            # A top-level key may be a table of its own: [key].
            line = self.line_of(table, key) or (self.line_of_table(key) if table is None else None)
        place = f"{self.path}:{line}" if line else f"{self.path}"
        if key is None:
            return f"{place}: [{table}]"
        return f"{place}: [{table}] {key}" if table else f"{place}: {key}"

    def error(self, table, key, message):
        self.errors.append(f"{self.where(table, key)}: {message}")

    def table(self, name):
        value = self.data.get(name, {})
        if not isinstance(value, dict):
            self.error(None, name, "must be a table ([" + name + "])")
            return {}
        return value

    def file(self, table, key, value):
        """A path from the description: relative to its folder."""
        p = pathlib.Path(value)
        return p if p.is_absolute() else self.folder / p

    def check_keys(self):
        for key in self.data:
            if key not in KEYS[None]:
                self.error(None, key, f"unknown key (the keys are: {', '.join(sorted(KEYS[None]))})")
        for table, allowed in KEYS.items():
            if table is None or not isinstance(self.data.get(table, {}), dict):
                continue
            for key in self.data.get(table, {}):
                if key not in allowed:
                    self.error(table, key, f"unknown key (the keys of [{table}] are: {', '.join(sorted(allowed))})")


def string(d, table, key, value, required=False):
    """A string setting, or None (with a fault noted when it is missing
    but required, or not a string)."""
    if value is None:
        if required and table:
            d.error(table, None, f"the key {key} is missing")
        elif required:
            d.error(None, key, "missing")
        return None
    if not isinstance(value, str):
        d.error(table, key, "must be a string")
        return None
    return value


# ---------------------------------------------------------------------------
# The texts
# ---------------------------------------------------------------------------

def name_of(path):
    """The name another description gives, or None when it has none that
    can be read."""
    try:
        name = tomllib.loads(read_file(path, MAX_DESCRIPTION_BYTES, "a description").decode("utf-8")).get("name")
    except (NotReadable, UnicodeDecodeError, tomllib.TOMLDecodeError, RecursionError):
        return None
    return name if isinstance(name, str) else None


def known_boards(repo, listed):
    """The descriptions the build knows, as (path, how it knows it): the
    example boards, then those of the build's list."""
    known = []
    if repo is not None:
        known += [(p, "an example board") for p in sorted((repo / "examples" / "boards").glob("*/intro.toml"))]
    known += [(pathlib.Path(p), "in the build's list of boards, BBS_BOARDS") for p in listed if p]
    return known


def read_name(d, repo, boards=()):
    name = string(d, None, "name", d.data.get("name"), required=True)
    if name is None:
        return None
    if not NAME_PATTERN.match(name):
        d.error(None, "name", f"'{name}' is not a program name: use lower-case letters, digits and '-', "
                              "starting with a letter or digit, at most 32 characters")
        return None
    if name in RESERVED_NAMES:
        d.error(None, "name", f"'{name}' is taken by the project's own build; choose another")
        return None
    if repo is not None and (repo / "examples" / name / "CMakeLists.txt").is_file():
        d.error(None, "name", f"'{name}' is taken by the example program examples/{name}/; choose another")
        return None
    own = d.path.resolve()
    for other, how in known_boards(repo, boards):
        if other.resolve() != own and name_of(other) == name:
            d.error(None, "name", f"'{name}' is taken by the board of {other} ({how}); choose another name"
                                  + (", or take that one out of the list" if "BBS_BOARDS" in how else ""))
            return None
    return name


def chunks(text, width=72):
    """A long line cut at spaces into pieces of about width characters, for
    a readable source file; joined they give the line back."""
    pieces, start = [], 0
    while len(text) - start > width:
        cut = text.rfind(" ", start, start + width)
        cut = start + width if cut <= start else cut + 1
        pieces.append(text[start:cut])
        start = cut
    pieces.append(text[start:])
    return [p for p in pieces if p]


def read_scroll(d, allow_missing):
    scroll = d.table("scroll")
    value = scroll.get("text")
    if value is None:
        d.error("scroll", None, "the key text is missing: the scroller's advertisement")
        return None
    if isinstance(value, str):
        pieces = [value]
    elif isinstance(value, list) and all(isinstance(p, str) for p in value):
        pieces = list(value)
    else:
        d.error("scroll", "text", "must be a string or a list of strings")
        return None
    pieces = [p.replace("\r\n", " ").replace("\n", " ") for p in pieces]
    while pieces and not pieces[0].strip(" "):
        pieces.pop(0)
    while pieces and not pieces[-1].strip(" "):
        pieces.pop()
    if not pieces:
        d.error("scroll", "text", "is empty: the scroller needs something to say")
        return None
    pieces[0] = pieces[0].lstrip(" ")
    pieces[-1] = pieces[-1].rstrip(" ") + " "
    if len(pieces) == 1:
        pieces = chunks(pieces[0])
    text = "".join(pieces)
    if len(text) + SCROLL_LEAD > MAX_SCROLL_CHARS:
        d.error("scroll", "text", f"is {len(text)} characters; with the {SCROLL_LEAD} leading spaces the "
                                  f"scroller takes at most {MAX_SCROLL_CHARS}")
        return None

    blank = string(d, "scroll", "blank", scroll.get("blank")) or ""
    bad, missing = [], {}
    for i, ch in enumerate(text, start=1):
        if ord(ch) < 0x20 or ord(ch) >= 0x7F:
            bad.append(f"{ch!r} at character {i}")
        elif ch not in GLYPH_MAP and ch not in blank:
            missing.setdefault(ch, []).append(i)
    if bad:
        d.error("scroll", "text", "the scroller's text is printable ASCII; not " + ", ".join(bad[:5])
                + (f" and {len(bad) - 5} more" if len(bad) > 5 else ""))
    if missing and not allow_missing:
        listed = "; ".join(f"'{ch}' at character{'s' if len(at) > 1 else ''} "
                           + ", ".join(str(a) for a in at[:6]) + (" ..." if len(at) > 6 else "")
                           for ch, at in missing.items())
        hint = " (the sheet's letters are chosen by lower-case codes)" if any(c.isupper() for c in missing) else ""
        d.error("scroll", "text", f"no glyph for {listed}{hint}: the intro would show an empty cell there. "
                                  f"The glyphs are a-z 0-9 space ! : ? . ( ) -; list characters that may "
                                  f"show empty in [scroll] blank (or run the generator with "
                                  f"--allow-missing-glyphs)")
    return pieces


def panel_text(d, key, value, label, limit_note):
    """A panel field: code page 437, printable, and with its label no wider
    than the panel's 28 columns."""
    try:
        value.encode("cp437")
    except UnicodeEncodeError as e:
        d.error("panel", key, f"character {value[e.start]!r} at {e.start + 1} has no code page 437 glyph "
                              "for the text screen")
        return False
    if any(ord(c) < 0x20 or ord(c) == 0x7F for c in value):
        d.error("panel", key, "holds a control character")
        return False
    line = label + value
    if len(line) > PANEL_FIELD:
        d.error("panel", key, f"'{line}' is {len(line)} columns; a panel line holds {PANEL_FIELD}"
                              f" ({limit_note} {PANEL_FIELD - len(label)})")
        return False
    return True


def read_panel(d):
    panel = d.table("panel")
    out = {}
    fields = [("board", "", "the board's name may have"),
              ("phone", "Phone: ", "the number may have"),
              ("group", "Intro By ", "the group's name may have"),
              ("code", "Code:".ljust(CREDIT_LABEL), "a name may have"),
              ("font", "Font:".ljust(CREDIT_LABEL), "a name may have"),
              ("graphic", "Graphic:".ljust(CREDIT_LABEL), "a name may have"),
              ("music", "Music:".ljust(CREDIT_LABEL), "a name may have")]
    for key, label, note in fields:
        value = panel.get(key)
        if value is None:
            d.error("panel", None, f"the key {key} is missing")
            continue
        value = string(d, "panel", key, value)
        if value is not None and not value.strip():
            d.error("panel", key, "is empty" + (f": the panel would show a bare '{label.strip()}'" if label.strip()
                                                else ": the panel's first line would be blank"))
        elif value is not None and panel_text(d, key, value, label, note):
            out[key] = value

    networks = panel.get("networks", [])
    out["networks"] = []
    if not isinstance(networks, list):
        d.error("panel", "networks", "must be a list of { name = ..., node = ... }")
    else:
        if len(networks) > PANEL_NETWORKS:
            d.error("panel", "networks", f"{len(networks)} networks, but the panel has lines for {PANEL_NETWORKS}")
        for i, n in enumerate(networks[:PANEL_NETWORKS], start=1):
            if not (isinstance(n, dict) and isinstance(n.get("name"), str) and isinstance(n.get("node"), str)
                    and set(n) <= {"name", "node"}):
                d.error("panel", "networks", f"entry {i} must be {{ name = \"...\", node = \"...\" }}")
                continue
            if panel_text(d, "networks", f"{n['name']}: {n['node']}", "", f"entry {i}: name and node may have"):
                out["networks"].append((n["name"], n["node"]))

    contacts = panel.get("contacts", [])
    out["contacts"] = []
    if not (isinstance(contacts, list) and all(isinstance(c, str) for c in contacts)):
        d.error("panel", "contacts", "must be a list of strings")
    else:
        if len(contacts) > PANEL_CONTACTS:
            d.error("panel", "contacts", f"{len(contacts)} addresses, but the panel has lines for {PANEL_CONTACTS}")
        for i, c in enumerate(contacts[:PANEL_CONTACTS], start=1):
            if panel_text(d, "contacts", c, "", f"address {i} may have"):
                out["contacts"].append(c)
    return out


# ---------------------------------------------------------------------------
# Colours and themes
# ---------------------------------------------------------------------------

def colour(d, table, key, value):
    """A colour: "#rrggbb" (8 bits a component, rounded to the DAC's 6) or
    [r, g, b] in the DAC's own 6-bit units."""
    if isinstance(value, str) and re.fullmatch(r"#[0-9a-fA-F]{6}", value):
        return tuple(to6(int(value[i:i + 2], 16)) for i in (1, 3, 5))
    if (isinstance(value, list) and len(value) == 3 and all(isinstance(v, int) and 0 <= v <= 63 for v in value)):
        return tuple(value)
    d.error(table, key, f"{value!r} is not a colour: write \"#rrggbb\" or [r, g, b] with 6-bit values 0-63")
    return None


def read_theme(d, value):
    if isinstance(value, str):
        if value not in THEME_NAMES:
            d.error("backdrop", "theme", f"no theme '{value}' (the themes are: {', '.join(THEME_NAMES)})")
            return None
        return value
    if not isinstance(value, dict):
        d.error("backdrop", "theme", "must be a theme's name or a table of ramps")
        return None
    out = {}
    for key, v in value.items():
        if key not in THEME_KEYS:
            d.error("backdrop", "theme", f"unknown key {key} (the keys are: {', '.join(sorted(THEME_KEYS))})")
        elif key == "base":
            if v not in THEME_NAMES:
                d.error("backdrop", "theme", f"base: no theme '{v}' (the themes are: {', '.join(THEME_NAMES)})")
            else:
                out["base"] = v
        elif key in ("outline", "shadow", "spare"):
            c = colour(d, "backdrop", "theme", v)
            if c:
                out[key] = c
        else:
            if not isinstance(v, list) or len(v) < 2:
                d.error("backdrop", "theme", f"{key}: a ramp is a list of at least two colours, dark to bright")
                continue
            cs = [colour(d, "backdrop", "theme", c) for c in v]
            if all(cs):
                out[key] = cs
    return out


# ---------------------------------------------------------------------------
# Pictures
# ---------------------------------------------------------------------------

def open_picture(d, table, key, value):
    """The picture file a key names, decoded, or None after an error."""
    path = d.file(table, key, value)
    try:
        check_file(path)
    except NotReadable as e:
        d.error(table, key, f"'{value}': {e} ({path})")
        return None, path
    try:
        im = Image.open(path)
        w, h = im.size
        if w * h > MAX_PICTURE_PIXELS:
            d.error(table, key, f"'{value}' is {w} x {h} pixels ({w * h:,}); the generator takes pictures of at "
                                f"most {MAX_PICTURE_PIXELS:,} pixels: make it smaller first")
            return None, path
        im.load()
    except (UnidentifiedImageError, OSError, Image.DecompressionBombError) as e:
        d.error(table, key, f"'{value}': cannot read it as a PNG or JPEG picture ({e})")
        return None, path
    return im, path


def as_rgb(im):
    """The picture as 8-bit RGB; transparency is shown over black."""
    if im.mode in ("RGBA", "LA") or (im.mode == "P" and "transparency" in im.info):
        im = im.convert("RGBA")
        black = Image.new("RGBA", im.size, (0, 0, 0, 255))
        return Image.alpha_composite(black, im).convert("RGB")
    return im.convert("RGB")


def fit_picture(d, value, im, fit):
    """The picture on the backdrop's 320 x 182 pixels as the screen shows
    them (each 1.2 times taller than wide): scaled to cover the area and
    cut at the sides (crop) or to fit inside it with black bars
    (letterbox). A picture of exactly 320 x 182 is taken to be drawn for
    the screen's pixels already."""
    w, h = im.size
    if (w, h) == (BACKDROP_W, BACKDROP_H):
        return as_rgb(im)
    if min(w, h) < MIN_PICTURE_SIDE or max(w / h, h / w) > MAX_PICTURE_ASPECT:
        d.error("backdrop", "picture", f"'{value}' is {w} x {h} pixels and cannot be fitted to the backdrop "
                                       f"(each side at least {MIN_PICTURE_SIDE} pixels, the sides at most "
                                       f"{MAX_PICTURE_ASPECT:g} to 1)")
        return None
    rgb = as_rgb(im)
    shown_h = BACKDROP_H * PIXEL_ASPECT           # the area in square pixels: 320 x 218.4
    if fit == "crop":
        scale = max(BACKDROP_W / w, shown_h / h)
        cw, ch = BACKDROP_W / scale, shown_h / scale
        x0, y0 = (w - cw) / 2, (h - ch) / 2
        return rgb.resize((BACKDROP_W, BACKDROP_H), Image.LANCZOS, box=(x0, y0, x0 + cw, y0 + ch))
    scale = min(BACKDROP_W / w, shown_h / h)
    sw = max(1, round(w * scale))
    sh = max(1, round(h * scale / PIXEL_ASPECT))
    out = Image.new("RGB", (BACKDROP_W, BACKDROP_H), (0, 0, 0))
    out.paste(rgb.resize((sw, sh), Image.LANCZOS), ((BACKDROP_W - sw) // 2, (BACKDROP_H - sh) // 2))
    return out


def fits_whole(im):
    return im.size[0] <= BACKDROP_W and im.size[1] <= BACKDROP_H


def pixel_picture(d, value, im):
    """Pixel art on the backdrop: each picture pixel a square of k x k
    screen pixels, k the largest whole factor that fits, centred on black.
    The picture is taken as drawn for the screen's pixels, as one of
    exactly 320 x 182 is; no pixel is blended with another."""
    w, h = im.size
    if not fits_whole(im):
        d.error("backdrop", "scale", f"'{value}' is {w} x {h} pixels, larger than the backdrop's {BACKDROP_W} x "
                                     f"{BACKDROP_H}: scaling by whole factors needs a picture that fits; use "
                                     "scale = \"smooth\"")
        return None
    k = min(BACKDROP_W // w, BACKDROP_H // h)
    out = Image.new("RGB", (BACKDROP_W, BACKDROP_H), (0, 0, 0))
    out.paste(as_rgb(im).resize((w * k, h * k), Image.NEAREST), ((BACKDROP_W - w * k) // 2, (BACKDROP_H - h * k) // 2))
    return out


def reduce_picture(image, colours, dither):
    """The picture reduced to at most the given number of colours: the
    pixels as indices from 0 and the colours in 6-bit units."""
    q = image.quantize(colors=colours, method=Image.Quantize.MEDIANCUT,
                       dither=Image.Dither.FLOYDSTEINBERG if dither else Image.Dither.NONE)
    pixels = np.asarray(q, dtype=np.int32)
    used = int(pixels.max()) + 1
    pal = q.getpalette()[:3 * used]
    return pixels, [tuple(to6(v) for v in pal[3 * i:3 * i + 3]) for i in range(used)]


def indexed_as_is(im):
    """A 320 x 182 indexed picture that keeps the backdrop's rules (entries
    1 to 254 only) as palette and pixels, or None."""
    if im.mode != "P" or im.size != (BACKDROP_W, BACKDROP_H):
        return None
    pixels = np.asarray(im, dtype=np.int32)
    if pixels.min() < 1 or pixels.max() > 254:
        return None
    raw = im.getpalette() or []
    raw = raw + [0] * (768 - len(raw))
    palette = [tuple(to6(v) for v in raw[3 * i:3 * i + 3]) for i in range(256)]
    palette[0] = (0, 0, 0)
    return palette, pixels


def read_sheet(d, value):
    """The user's font sheet, checked: 320 x 35, colour 0 on every cell
    border and in the unused columns, the space cell empty, every other
    cell drawn. Returns its pixels as 6-bit RGB."""
    im, path = open_picture(d, "font", "sheet", value)
    if im is None:
        return None, path
    where = str(path)
    if im.size != (SHEET_W, SHEET_H):
        d.errors.append(f"{where}: is {im.size[0]} x {im.size[1]} pixels; a font sheet is {SHEET_W} x {SHEET_H} "
                        f"(2 rows of 22 cells of 15 x 18 at pitches 14 and 17)")
        return None, path
    if im.mode == "P":
        entries = len(im.getpalette() or []) // 3
        idx = np.asarray(im, dtype=np.int32)
        outside = np.argwhere(idx >= entries)
        if len(outside):
            y, x = (int(v) for v in outside[0])
            d.errors.append(f"{where}: pixel ({x}, {y}): colour {idx[y, x]} is outside the picture's palette "
                            f"of {entries} colours")
            return None, path
    rgb = np.asarray(as_rgb(im), dtype=np.int32)
    six = (rgb * 63 + 127) // 255
    black = (six == 0).all(axis=2)
    border = np.zeros((SHEET_H, SHEET_W), dtype=bool)
    border[:, 0:SHEET_USED_W:CELL_PITCH_X] = True
    border[[0, CELL_PITCH_Y, 2 * CELL_PITCH_Y], :] = True
    border[:, SHEET_USED_W:] = True
    wrong = np.argwhere(border & ~black)
    if len(wrong):
        y, x = (int(v) for v in wrong[0])
        d.errors.append(f"{where}: pixel ({x}, {y}): {hex6(tuple(six[y, x]))} on a cell border or in the unused "
                        f"columns {SHEET_USED_W}-{SHEET_W - 1}; these must be colour 0 (black): columns "
                        f"0, 14, ... 308 and lines 0, 17, 34 ({len(wrong)} such pixels)")
        return None, path
    for k, ch in enumerate(GLYPH_MAP):
        x0, y0 = CELL_PITCH_X * (k % CELLS_PER_ROW), CELL_PITCH_Y * (k // CELLS_PER_ROW)
        drawn = ~black[y0:y0 + CELL_H, x0:x0 + CELL_W]
        span = f"columns {x0}-{x0 + CELL_W - 1}, lines {y0}-{y0 + CELL_H - 1}"
        if k == SPACE_CELL and drawn.any():
            y, x = (int(v) for v in np.argwhere(drawn)[0])
            d.errors.append(f"{where}: pixel ({x0 + x}, {y0 + y}): the space's cell ({span}) must be black throughout")
            return None, path
        if k != SPACE_CELL and not drawn.any():
            d.errors.append(f"{where}: cell {k} ('{ch}', {span}) is empty: every character but space needs a glyph")
            return None, path
    return six, path


# ---------------------------------------------------------------------------
# The backdrop
# ---------------------------------------------------------------------------

def read_backdrop(d, board):
    """The [backdrop] table, as a picture of the board's own or a made
    backdrop's title and look; None after an error."""
    back = d.table("backdrop")
    theme = read_theme(d, back["theme"]) if "theme" in back else None
    if "picture" in back:
        return read_picture_backdrop(d, board, back, theme)
    return read_made_backdrop(d, board, back, theme)


def picture_options(d, back):
    """How a picture is brought to the backdrop's size and colours: fit,
    scale (None: as the picture suggests) and dither, each checked."""
    fit = back.get("fit", "crop")
    if fit not in FITS:
        d.error("backdrop", "fit", f"must be \"crop\" or \"letterbox\", not {fit!r}")
    scale = back.get("scale")
    if scale is not None and scale not in SCALES:
        d.error("backdrop", "scale", f"must be \"smooth\" or \"pixels\", not {scale!r}")
        scale = None
    if scale == "pixels" and "fit" in back:
        d.error("backdrop", "fit", "a picture scaled by whole factors (scale = \"pixels\") is always "
                                   "letterboxed: leave fit out, or scale it smoothly (scale = \"smooth\")")
    dither = back.get("dither", True)
    if not isinstance(dither, bool):
        d.error("backdrop", "dither", "must be true or false")
    return fit, scale, dither


def read_picture_backdrop(d, board, back, theme):
    """A picture backdrop: kept as it is when it is already the backdrop's
    indexed picture, otherwise fitted to 320 x 182 for the generator to
    reduce to the backdrop's colours."""
    for key in MADE_ONLY:
        if key in back:
            d.error("backdrop", key, "belongs to a made backdrop; this one is a picture (picture = ...)")
    value = string(d, "backdrop", "picture", back["picture"])
    fit, scale, dither = picture_options(d, back)
    if value is None:
        return None
    im, path = open_picture(d, "backdrop", "picture", value)
    board["inputs"].append(path)
    if im is None:
        return None
    kept = indexed_as_is(im)
    if kept:
        return {"kind": "indexed", "palette": kept[0], "pixels": kept[1], "theme": theme}
    if im.mode == "P" and im.size == (BACKDROP_W, BACKDROP_H):
        board["notes"].append(f"{path}: indexed, but it uses entry 0 or 255 (the backdrop keeps to "
                              "1-254), so its colours are reduced anew")
    if scale is None:
        scale = "pixels" if im.mode == "P" and fits_whole(im) and "fit" not in back else "smooth"
    if scale == "pixels":
        fitted = pixel_picture(d, value, im)
    else:
        fitted = fit_picture(d, value, im, fit if fit in FITS else "crop")
    if fitted is None:
        return None
    return {"kind": "picture", "image": fitted, "dither": dither is True, "theme": theme}


def read_title(d, back):
    """The made backdrop's title lines and its subtitle; lines is None
    after an error."""
    title = back.get("title")
    if title is None:
        d.error("backdrop", None, "give the title (one or two lines) for a made backdrop, or a picture")
        return None, None
    lines = [title] if isinstance(title, str) else title
    if not (isinstance(lines, list) and 1 <= len(lines) <= 2 and all(isinstance(t, str) and t.strip() for t in lines)):
        d.error("backdrop", "title", "must be one line or a list of two lines, none empty")
        return None, None
    subtitle = string(d, "backdrop", "subtitle", back.get("subtitle", "")) or ""
    if subtitle:
        odd = sorted({c for c in subtitle if c not in GLYPH_MAP})
        if odd:
            d.error("backdrop", "subtitle", "is set in the scroller's glyphs, which have no "
                                            + ", ".join(repr(c) for c in odd))
        width = sum(8 if c == " " else 14 for c in subtitle) - 2
        if width > SUBTITLE_MAX_W:
            d.error("backdrop", "subtitle", f"'{subtitle}' is {width} pixels wide; at most {SUBTITLE_MAX_W} fit")
    return lines, subtitle


def read_title_font(d, board, back, lines):
    """The typeface of the title (its file), checked to be readable and
    to draw every line."""
    font = string(d, "backdrop", "font", back.get("font", DEFAULT_FONT)) or DEFAULT_FONT
    font_path = d.file("backdrop", "font", font)
    board["inputs"].append(font_path)
    try:
        check_file(font_path)
    except NotReadable as e:
        d.error("backdrop", "font", f"'{font}': {e} ({font_path})")
        return font_path
    try:
        face = ImageFont.truetype(str(font_path), 40)
    except OSError as e:
        d.error("backdrop", "font", f"'{font}': cannot read it as a TrueType or OpenType font ({e})")
        return font_path
    for i, line in enumerate(lines, start=1):
        left, top, right, bottom = face.getbbox(line)
        if right <= left or bottom <= top:
            d.error("backdrop", "title", f"line {i}, '{line}', draws nothing in '{font}'")
    return font_path


def read_title_boxes(d, back, lines):
    """Where each title line is fitted, or None for the generator's own
    places."""
    boxes = back.get("title_boxes")
    if boxes is None:
        return None
    ok = (isinstance(boxes, list) and len(boxes) == len(lines)
          and all(isinstance(b, list) and len(b) == 4 and all(isinstance(v, int) for v in b)
                  and 0 <= b[0] < b[2] <= 320 and 0 <= b[1] < b[3] <= 218 for b in boxes))
    if not ok:
        d.error("backdrop", "title_boxes", "one [x0, y0, x1, y1] a title line, inside the 320 x 218 canvas")
        return None
    return [tuple(b) for b in boxes]


def read_glints(d, back):
    """The picture pixels that get a glint, or None for the generator's
    own."""
    glints = back.get("glints")
    if glints is None:
        return None
    if not (isinstance(glints, list) and all(isinstance(g, list) and len(g) == 2 and all(isinstance(v, int) for v in g)
                                             and 0 <= g[0] < 320 and 0 <= g[1] < 182 for g in glints)):
        d.error("backdrop", "glints", "a list of [x, y] picture pixels (x 0-319, y 0-181)")
        return None
    return [tuple(g) for g in glints]


def read_made_backdrop(d, board, back, theme):
    """A made backdrop: the title, in a typeface, over a texture, in a
    theme's colours."""
    for key in PICTURE_ONLY:
        if key in back:
            d.error("backdrop", key, "belongs to a picture backdrop (picture = ...); this one is made")
    lines, subtitle = read_title(d, back)
    if lines is None:
        return None
    font_path = read_title_font(d, board, back, lines)
    texture = back.get("texture", "caustics")
    if texture not in TEXTURE_NAMES:
        d.error("backdrop", "texture", f"no texture {texture!r} (the textures are: {', '.join(TEXTURE_NAMES)})")
    slant = back.get("slant", DEFAULT_SLANT)
    if not isinstance(slant, (int, float)) or isinstance(slant, bool) or not -0.5 <= slant <= 0.5:
        d.error("backdrop", "slant", "must be a number from -0.5 to 0.5 (pixels right per pixel up)")
    boxes = read_title_boxes(d, back, lines)
    glints = read_glints(d, back)
    return {"kind": "made", "title": lines, "subtitle": subtitle, "font": str(font_path), "texture": texture,
            "slant": float(slant) if isinstance(slant, (int, float)) else DEFAULT_SLANT, "title_boxes": boxes,
            "glints": glints, "theme": theme or "lagoon"}


# ---------------------------------------------------------------------------
# The music
# ---------------------------------------------------------------------------

def read_music_sheet(d, board, path, hsc_from_text):
    """A sheet (docs/your-own-music.md) as the board's module, made by
    hsc_from_text, which applies the player's rules and names the sheet's
    line and column of each fault. Without it (a preview before the first
    build) the sheet is made into the module when the intro is built."""
    board["module_where"] = path.name
    if not hsc_from_text:
        board["module"] = None
        board["notes"].append(f"{path}: a sheet, made into the module when the intro is built (no hsc_from_text given)")
        return
    with tempfile.TemporaryDirectory() as folder:
        out = pathlib.Path(folder) / "module.hsc"
        r = subprocess.run([str(hsc_from_text), str(path), str(out)], capture_output=True, text=True)
        said = r.stderr.strip().splitlines()
        if r.returncode != 0:
            d.errors.extend(said or [f"{path}: refused (hsc_from_text exit status {r.returncode})"])
            return
        board["notes"].extend(said)
        board["module"] = out.read_bytes()


def not_a_module(d, value, path, reason):
    d.error("music", "module", f"'{value}' ({path}): not an HSC-Tracker module the intro can play: {reason}")


def read_music(d, board, repo, hsc_check, hsc_from_text=None):
    music = d.table("music")
    value = string(d, "music", "module", music.get("module", "project")) or "project"
    if value == "project":
        path = repo / "music" / "music.hsc"
        board["inputs"].append(path)
        board["module"] = path.read_bytes()
        board["module_where"] = "the project's own module (music/music.hsc)"
        return
    path = d.file("music", "module", value)
    board["inputs"].append(path)
    if path.suffix == ".txt" and path.is_file():
        read_music_sheet(d, board, path, hsc_from_text)
        return
    try:
        data = read_file(path, MAX_MODULE_BYTES, "a module")
    except TooLong as e:
        not_a_module(d, value, path, f"{e.size} bytes: {MODULE_TOO_LONG}")
        return
    except NotReadable as e:
        d.error("music", "module", f"'{value}': {e} ({path})")
        return
    # The player's own rules judge the module, through hsc_check: what it
    # takes, the player plays. Without it (a preview before the first
    # build) the module is judged when the intro is built.
    if hsc_check:
        r = subprocess.run([str(hsc_check), str(path)], capture_output=True, text=True)
        if r.returncode != 0:
            reason = r.stderr.strip() or f"refused (hsc_check exit status {r.returncode})"
            not_a_module(d, value, path, reason)
    else:
        board["notes"].append(f"{path}: not checked as a module yet (no hsc_check given); the build checks it")
    board["module"] = data
    board["module_where"] = path.name


# ---------------------------------------------------------------------------

def read(path, allow_missing_glyphs=False, hsc_check=None, repo=None, name_only=False, hsc_from_text=None,
         boards=()):
    """The description at path as a board: everything the generator needs,
    or an InputError with every fault found. boards: descriptions of the
    build's list, whose names this one must not take."""
    d = Description(path)
    board = {"inputs": [d.path.resolve()], "notes": []}
    board["name"] = read_name(d, repo, boards)
    if name_only:
        if d.errors:
            raise InputError(d.errors)
        return board
    d.check_keys()
    board["scroll_pieces"] = read_scroll(d, allow_missing_glyphs)
    board["panel"] = read_panel(d)
    board["backdrop"] = read_backdrop(d, board)
    font = d.table("font")
    sheet = string(d, "font", "sheet", font.get("sheet", "chrome")) or "chrome"
    if sheet == "chrome":
        board["sheet"] = "chrome"
    else:
        rgb, sheet_path = read_sheet(d, sheet)
        board["inputs"].append(sheet_path)
        board["sheet"], board["sheet_rgb"], board["sheet_where"] = "own", rgb, str(sheet_path)
    read_music(d, board, repo, hsc_check, hsc_from_text)
    if d.errors:
        raise InputError(d.errors, board["inputs"])
    return board
