#!/usr/bin/env bash
# A program outside the tree, as a user writes one: a folder with its
# CMakeLists.txt and its effect, nothing else, built against an installed
# copy of the project and run headless into a GIF; its DOS executable is
# built too.
#
#   outside_example.sh CMAKE PREFIX EXAMPLE_DIR NAME WORK_DIR
set -euo pipefail
cmake=$1 prefix=$2 example=$3 name=$4 work=$5

rm -rf "$work"
mkdir -p "$work/src"
cp "$example/CMakeLists.txt" "$example/$name.cpp" "$work/src/"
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
if [ -f "$prefix/lib/cmake/bbsintro/dos.ld" ]; then
  [ -f "$exe" ] || { echo "no $exe"; exit 1; }
  head -c 2 "$exe" | grep -q MZ
  exe_note="; $(basename "$exe") $(stat -c %s "$exe") bytes"
fi
echo "$name built outside the tree and recorded $work/$name.gif ($size bytes)${exe_note:-}"
