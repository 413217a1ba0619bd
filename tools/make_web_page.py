#!/usr/bin/python3
"""Makes the web page of a DOS program: a folder that plays the program in a
browser, from any static web server.

    /usr/bin/python3 tools/make_web_page.py --program FILE.EXE --out DIR
        [--emulator DIR] [--title TEXT] [--description FILE.toml]
    /usr/bin/python3 tools/make_web_page.py --list-files

DIR gets

    index.html, page.js, page.css, sound.js   the page (host/web/)
    board.css                                 the page's colours
    bundle.zip                                the program in the emulator's
                                              bundle format: the program and
                                              a DOS configuration that runs it
    emulator/                                 the emulator's own files, from
                                              the npm package the project's
                                              setup installs, with its licence
    backdrop.png                              with --description: the board's
                                              backdrop, for the start screen

With --description (a board's intro.toml) the page takes the board's name
as its title and its colours from the board's backdrop; otherwise the
title is --title (default: the program's name) in the page's plain
colours. The program is an 8.3 DOS name ending in .EXE or .COM: it is run
by that name.

`cmake --install` puts a copy of this script in PREFIX/share/bbsintro/web/,
with the page and the emulator's files beside it, for the pages of
programs built against the installed package. A description is read with
the source tree's tools, so only the tree's copy takes one.

--list-files prints the files the pages are made of, for the build: each
line the folder it has in the installed copy, a tab, and its path.

The folder is made beside DIR and put in its place when complete, so a
failure leaves an earlier page as it was. The page loads nothing from
outside its folder (its Content-Security-Policy says so to the browser).
"""

import argparse
import html
import io
import os
import pathlib
import re
import shutil
import sys
import tempfile
import zipfile

HERE = pathlib.Path(__file__).resolve().parent
# Installed, the page is in page/ beside this script and the emulator's
# files in emulators/ (the npm package's own layout, only the files a page
# takes, and its package.json, which names its version); in the source
# tree they are host/web/ and node_modules/. --list-files tells the build
# what to install where.
INSTALLED = (HERE / "page").is_dir()
REPO = HERE.parent
INSTALLED_PAGE = "page"
INSTALLED_EMULATOR = "emulators/dist"
if INSTALLED:
    PAGE = HERE / INSTALLED_PAGE
    EMULATOR = HERE / INSTALLED_EMULATOR
else:
    PAGE = REPO / "host" / "web"
    EMULATOR = REPO / "node_modules" / "emulators" / "dist"
PAGE_FILES = ("page.js", "page.css", "sound.js")
PAGE_TEMPLATE = "index.html"
# What the page's worker-based player loads: the library, the emulator
# (the smaller of the package's two builds) and the unzipper of bundles.
EMULATOR_FILES = ("emulators.js", "wdosbox.js", "wdosbox.wasm", "wlibzip.js", "wlibzip.wasm")
EMULATOR_LICENCE = ("LICENSE", "..")      # file, folder relative to EMULATOR
EMULATOR_VERSION = ("package.json", "..")

DOS_NAME = re.compile(r"^[A-Z0-9_~!#$%&'()@^{}-]{1,8}\.(EXE|COM)$")

# The emulated PC: a VGA with an AdLib-compatible card at 388h, memory
# enough for the program's far heap, and the mixer at a rate every browser's
# audio context can play. The start-up runs the program from a cleared
# screen, with the prompt and the command echoed as a caller would see them.
DOSBOX_CONF = """\
[sdl]
autolock=false

[dosbox]
machine=vgaonly
memsize=16

[cpu]
core=auto
cputype=auto
cycles=auto

[mixer]
rate=44100

[sblaster]
sbtype=sb16
oplmode=opl2

[speaker]
pcspeaker=false

[autoexec]
@echo off
mount c . >nul
c:
cls
echo on
{program}
"""

ACCENT_LUMINANCE = 0.45
PLAIN_COLOURS = {"ground": (16, 16, 24), "ink": (200, 200, 200), "accent": (96, 160, 224)}


class PageError(Exception):
    pass


def bundle_bytes(program_name, program):
    """The emulator's bundle: a zip with the DOS configuration in .jsdos/
    and the program at the root of drive C. Fixed timestamps, so the same
    program gives the same bytes."""
    out = io.BytesIO()
    stamp = (1993, 6, 1, 0, 0, 0)
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        conf = DOSBOX_CONF.format(program=program_name[:-4]).replace("\n", "\r\n")
        z.writestr(zipfile.ZipInfo(".jsdos/", stamp), b"")
        z.writestr(zipfile.ZipInfo(".jsdos/dosbox.conf", stamp), conf.encode("ascii"),
                   zipfile.ZIP_DEFLATED)
        z.writestr(zipfile.ZipInfo(program_name, stamp), program, zipfile.ZIP_DEFLATED)
    return out.getvalue()


def css_colour(rgb):
    return "#%02x%02x%02x" % tuple(int(round(c)) for c in rgb)


def luminance(rgb):
    r, g, b = (c / 255 for c in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def board_look(description):
    """The board's name, colours and start-screen picture from its
    description: the ground is the mean of the backdrop's darkest quarter,
    the ink of its brightest fiftieth, the accent the most frequent of its
    most saturated bright colours (a quarter of those at ACCENT_LUMINANCE
    or more)."""
    if INSTALLED:
        raise PageError(f"{description}: a board's description is read in the project's source tree "
                        "(tools/make_web_page.py there); this copy takes --title")
    sys.path.insert(0, str(REPO / "tools"))
    import numpy as np
    from PIL import Image
    import intro_description as desc
    import make_intro_data as data

    try:
        board = desc.read(description, repo=REPO)
        palette, _sheet, backdrop, *_ = data.build(board)
    except desc.InputError as e:
        raise PageError("\n".join(e.messages))
    rgb = data.dac_to_rgb8(palette)[backdrop].reshape(-1, 3).astype(float)
    lum = rgb @ np.array([0.2126, 0.7152, 0.0722])
    order = np.argsort(lum, kind="stable")
    ground = rgb[order[: len(order) // 4]].mean(axis=0)
    ink = rgb[order[-max(1, len(order) // 50):]].mean(axis=0)
    # Text on the ground must stay readable: the accent is a bright colour.
    if luminance(ink) - luminance(ground) < 0.4:
        ink = (255, 255, 255)
    accent = ink
    bright = rgb[lum >= ACCENT_LUMINANCE * 255]
    if len(bright):
        saturation = bright.max(axis=1) - bright.min(axis=1)
        vivid = bright[saturation >= np.percentile(saturation, 75)]
        colours, counts = np.unique(vivid, axis=0, return_counts=True)
        accent = colours[np.argmax(counts)]

    # The start screen: the whole 320 x 200 screen as the scroller's
    # frame shows it (the backdrop over black), scaled to 4:3 by the page.
    screen = np.zeros((200, 320, 3), dtype=np.uint8)
    screen[: backdrop.shape[0]] = data.dac_to_rgb8(palette)[backdrop]
    picture = io.BytesIO()
    Image.fromarray(screen, "RGB").save(picture, "PNG")
    colours = {"ground": ground, "ink": ink, "accent": accent}
    return board["panel"]["board"], colours, picture.getvalue()


def board_css(colours, picture):
    lines = ["/* The board's colours, made by tools/make_web_page.py. */", ":root {"]
    for key in ("ground", "ink", "accent"):
        lines.append(f"  --{key}: {css_colour(colours[key])};")
    if picture:
        lines.append('  --picture: url("backdrop.png");')
    lines.append("}")
    return "\n".join(lines) + "\n"


def write_page(folder, program_path, emulator, title, colours, picture):
    program_name = program_path.name.upper()
    if not DOS_NAME.match(program_name):
        raise PageError(f"{program_path}: not a DOS program's name (8.3, ending in .EXE or .COM)")
    try:
        program = program_path.read_bytes()
    except OSError as e:
        raise PageError(f"{program_path}: cannot read it: {e.strerror}")
    if not program:
        raise PageError(f"{program_path}: is empty")
    for name in EMULATOR_FILES:
        if not (emulator / name).is_file():
            where = ("the package installs them with the page" if INSTALLED and emulator == EMULATOR
                     else "the emulator's files come with `npm ci` (scripts/setup.sh runs it)")
            raise PageError(f"{emulator / name}: missing: {where}")

    template = (PAGE / PAGE_TEMPLATE).read_text(encoding="utf-8")
    page = (template.replace("@TITLE@", html.escape(title))
            .replace("@PROGRAM@", html.escape(program_name))
            .replace("@PICTURE_CLASS@", ' class="picture"' if picture else "")
            .replace("@HINT@", "with sound &middot; Esc ends the intro" if picture else "with sound"))
    (folder / "index.html").write_text(page, encoding="utf-8")
    for name in PAGE_FILES:
        shutil.copyfile(PAGE / name, folder / name)
    (folder / "board.css").write_text(board_css(colours, picture), encoding="utf-8")
    if picture:
        (folder / "backdrop.png").write_bytes(picture)
    (folder / "bundle.zip").write_bytes(bundle_bytes(program_name, program))
    (folder / "emulator").mkdir()
    for name in EMULATOR_FILES:
        shutil.copyfile(emulator / name, folder / "emulator" / name)
    licence, where = EMULATOR_LICENCE
    shutil.copyfile(emulator / where / licence, folder / "emulator" / licence)


def make(out, program_path, emulator, title, description):
    colours, picture = PLAIN_COLOURS, None
    if description is not None:
        board_title, colours, picture = board_look(description)
        title = title or board_title
    title = title or program_path.stem.lower()

    out = out.resolve()
    out.parent.mkdir(parents=True, exist_ok=True)
    tmp = pathlib.Path(tempfile.mkdtemp(prefix=f".{out.name}.", dir=out.parent))
    try:
        write_page(tmp, program_path, emulator, title, colours, picture)
        os.chmod(tmp, 0o755)
        old = None
        if out.exists():
            old = pathlib.Path(tempfile.mkdtemp(prefix=f".{out.name}.old.", dir=out.parent))
            os.replace(out, old / out.name)
        os.replace(tmp, out)
        if old:
            shutil.rmtree(old)
    finally:
        if tmp.exists():
            shutil.rmtree(tmp)


def folder_bytes(folder):
    return sum(p.stat().st_size for p in folder.rglob("*") if p.is_file())


def list_files(emulator):
    """The files a page is made of, each line its folder in the installed
    copy, a tab, and where it is now."""
    where = [(INSTALLED_PAGE, PAGE / name) for name in (PAGE_TEMPLATE,) + PAGE_FILES]
    where += [(INSTALLED_EMULATOR, emulator / name) for name in EMULATOR_FILES]
    for name, up in (EMULATOR_LICENCE, EMULATOR_VERSION):
        where.append((str(pathlib.PurePosixPath(INSTALLED_EMULATOR).parent), (emulator / up / name).resolve()))
    return "".join(f"{folder}\t{path}\n" for folder, path in where)


def main(argv):
    if argv[:1] == ["--list-files"]:
        sys.stdout.write(list_files(EMULATOR))
        return 0
    parser = argparse.ArgumentParser(description="Makes the web page of a DOS program.")
    parser.add_argument("--program", type=pathlib.Path, required=True, help="the DOS program (NAME.EXE or NAME.COM)")
    parser.add_argument("--out", type=pathlib.Path, required=True, help="the page's folder (made anew)")
    parser.add_argument("--emulator", type=pathlib.Path, default=EMULATOR,
                        help="the emulator package's dist/ folder (default: the project's node_modules, "
                             "or the installed copy's)")
    parser.add_argument("--title", help="the page's title (default: the board's name, or the program's)")
    parser.add_argument("--description", type=pathlib.Path, help="a board's intro.toml: its name and colours")
    args = parser.parse_args(argv)
    try:
        make(args.out, args.program, args.emulator, args.title, args.description)
    except PageError as e:
        for line in str(e).splitlines():
            print(f"make_web_page: {line}", file=sys.stderr)
        return 1
    print(f"make_web_page: {args.out}/ ({folder_bytes(args.out.resolve()) / 1e6:.1f} MB)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
