#!/usr/bin/env bash
# A program outside the tree, as a user writes one: a folder with its
# CMakeLists.txt and its effect, nothing else, built against an installed
# copy of the project and run headless into a GIF; its DOS executable is
# built too, and its web page (add_dos_web_page, the line the README
# gives), which must hold every file of the page, the emulator's files as
# installed and the executable in its bundle. (web.outside_example_page
# plays that page in the browser.)
#
#   outside_example.sh CMAKE PREFIX EXAMPLE_DIR NAME WORK_DIR
set -euo pipefail
cmake=$1 prefix=$2 example=$3 name=$4 work=$5

rm -rf "$work"
mkdir -p "$work/src"
cp "$example/CMakeLists.txt" "$example/$name.cpp" "$work/src/"
dos_target=no
if [ -f "$prefix/lib/cmake/bbsintro/dos.ld" ]; then
  dos_target=yes
  echo "add_dos_web_page($name)" >> "$work/src/CMakeLists.txt"
fi
ls "$work/src"

"$cmake" -S "$work/src" -B "$work/build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=RelWithDebInfo
"$cmake" --build "$work/build"

# The whole command line comes with it.
# (Read whole before the search: grep -q stops reading at the first match,
# and the program's next write would then meet a closed pipe.)
help=$("$work/build/$name" --help)
grep -q -- "--record" <<<"$help"
"$work/build/$name" --headless -q --keys esc@3 --record "$work/$name.gif"
head -c 6 "$work/$name.gif" | grep -q GIF89a
size=$(stat -c %s "$work/$name.gif")
[ "$size" -gt 10000 ] || { echo "$name.gif is only $size bytes"; exit 1; }
# And its DOS executable, from the same add_dos_program, an MZ image,
# where the package has the DOS target (a sanitizer build has none).
exe="$work/build/$(echo "$name" | tr a-z A-Z | cut -c1-8).EXE"
if [ $dos_target = yes ]; then
  [ -f "$exe" ] || { echo "no $exe"; exit 1; }
  head -c 2 "$exe" | grep -q MZ
  exe_note="; $(basename "$exe") $(stat -c %s "$exe") bytes"

  page="$work/build/$name-web"
  web="$prefix/share/bbsintro/web"
  python3 - "$page" "$web" "$exe" "$name" <<'PY'
import pathlib, sys, zipfile
page, web, exe = (pathlib.Path(a) for a in sys.argv[1:4])
name = sys.argv[4]
def same(a, b):
    assert a.is_file(), f"{a}: missing"
    assert a.read_bytes() == b.read_bytes(), f"{a}: not the same as {b}"
for f in ("page.js", "page.css", "sound.js"):
    same(page / f, web / "page" / f)
for f in ("emulators.js", "wdosbox.js", "wdosbox.wasm", "wlibzip.js", "wlibzip.wasm"):
    same(page / "emulator" / f, web / "emulators" / "dist" / f)
same(page / "emulator" / "LICENSE", web / "emulators" / "LICENSE")
assert "GNU GENERAL PUBLIC LICENSE" in (page / "emulator" / "LICENSE").read_text()
html = (page / "index.html").read_text()
assert f"<title>{name}</title>" in html and f'data-program="{exe.name}"' in html, "index.html: title or program"
assert "--ground" in (page / "board.css").read_text()
with zipfile.ZipFile(page / "bundle.zip") as z:
    assert z.read(exe.name) == exe.read_bytes(), f"bundle.zip: {exe.name} is not the executable"
    assert exe.name[:-4] in z.read(".jsdos/dosbox.conf").decode(), "bundle.zip: the configuration runs another program"
print(f"{page}: complete")
PY
  exe_note="$exe_note; its web page $(du -sb "$page" | cut -f1) bytes"
fi
echo "$name built outside the tree and recorded $work/$name.gif ($size bytes)${exe_note:-}"
