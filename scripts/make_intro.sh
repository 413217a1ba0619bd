#!/usr/bin/env bash
# Builds a board's own intro from its description and renders it.
#
#   bash scripts/make_intro.sh DESCRIPTION.toml [BUILD_DIR]     (default: build)
#
# gives, in BUILD_DIR:
#   NAME                     the intro (the same command line as build/intro)
#   NAME.mp4                 one headless run: one pass of the scroller, Esc,
#                            the exit panel
#   NAME.gif                 six seconds of the scroller at 320 x 240
#   boards/NAME/preview/     the generator's PNG previews
#   DOSNAME.EXE              the intro as a real-mode DOS executable (its
#                            name as DOS spells it: EMBERSIG.EXE for
#                            ember-signal), where the build makes DOS
#                            executables
#   NAME-web/                the intro's DOS executable on a web page (any
#                            static web server plays it), where the build
#                            makes DOS executables
# NAME is the description's name. The project's own board
# (examples/boards/cobalt-lagoon/) is built as the intro, build/intro and
# INTRO.EXE, with its MP4, GIF, previews and web page under its own name.
# The description is checked first, its
# name against every board the build knows: a fault stops the script with
# the generator's message, before anything is written or built, and the
# files of an earlier run stay as they were. A description outside
# examples/boards/ is added to the build's BBS_BOARDS list; when the build
# cannot take it, the list is put back as it was.
# See docs/your-own-intro.md.
set -euo pipefail
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: bash scripts/make_intro.sh DESCRIPTION.toml [BUILD_DIR]" >&2
  exit 2
fi
description=$(realpath -- "$1")
case "$description" in
  *";"*) echo "make_intro: $description: a ';' in the path would split the build's list of boards" >&2; exit 2 ;;
esac
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m -- "${2:-$root/build}")
python=/usr/bin/python3
generator="$root/tools/make_intro_data.py"

# The build's list of boards, as its cache holds it.
boards=""
if [ -f "$build/CMakeCache.txt" ]; then
  boards=$(sed -n 's/^BBS_BOARDS:STRING=//p' "$build/CMakeCache.txt")
fi

# Check the description, its name against every board the build knows,
# and make the previews: no compiler needed, and nothing is written when
# it fails.
name=$("$python" "$generator" --description "$description" --boards "$boards" --print-name)
check=()
[ -x "$build/tools/hsc_check" ] && check=(--hsc-check "$build/tools/hsc_check")
[ -x "$build/tools/hsc_from_text" ] && check+=(--hsc-from-text "$build/tools/hsc_from_text")
"$python" "$generator" --description "$description" --boards "$boards" --preview "$build/boards/$name/preview" "${check[@]}"

# Configure (once), with the description among the boards, and build. When
# the build cannot take the description, its list goes back to what it
# was, so that it stays usable.
cmake_args=()
command -v ninja >/dev/null 2>&1 && [ ! -f "$build/CMakeCache.txt" ] && cmake_args+=(-G Ninja)
added=0
case "$description" in
  "$root"/examples/boards/*/intro.toml) ;;
  *)
    case ";$boards;" in
      *";$description;"*) ;;
      *) cmake_args+=("-DBBS_BOARDS=${boards:+$boards;}$description"); added=1 ;;
    esac
    ;;
esac
if [ ! -f "$build/CMakeCache.txt" ] || [ ${#cmake_args[@]} -gt 0 ]; then
  configured=1
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${cmake_args[@]}" >/dev/null || configured=0
  if [ $configured -eq 1 ] && grep -qxF -- "$description" "$build/boards/refused.txt" 2>/dev/null; then
    configured=0
  fi
  if [ $configured -eq 0 ]; then
    if [ $added -eq 1 ]; then
      cmake -S "$root" -B "$build" "-DBBS_BOARDS=$boards" >/dev/null 2>&1 || true
      echo "make_intro: the build could not take $description; its list of boards is as it was" >&2
    fi
    exit 1
  fi
fi
# The board's program: its name, or the one the build gives it
# (boards/programs.txt, one "board program" line a board).
program=$(awk -v n="$name" '$1 == n { print $2 }' "$build/boards/programs.txt" 2>/dev/null || true)
program=${program:-$name}
targets=("$program")
exe=""
if cmake --build "$build" --target help | grep -E "^(\.\.\. |.*/CMakeFiles/)?${program}_exe(: phony)?\$" >/dev/null; then
  targets+=("${program}_exe")
  dos_name=$(echo "$program" | tr a-z A-Z | tr -cd 'A-Z0-9_' | cut -c1-8)
  exe=", $build/$dos_name.EXE"
fi
web=""
if cmake --build "$build" --target help | grep -E "^(\.\.\. |.*/CMakeFiles/)?$name-web(: phony)?\$" >/dev/null; then
  targets+=("$name-web")
  web=", $build/$name-web/"
fi
cmake --build "$build" --target "${targets[@]}" -j "$(nproc)"

# Render into temporary files, renamed into place when complete.
tmp=$(mktemp -d "$build/.render-$name.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
# The exit panel goes on the emulated screen only when standard output is
# a terminal (redirected, it would go to the file, as under DOS), so the
# run gets one of its own through script(1).
script -qec "$(printf '%q ' "$build/$program" --headless -q --record "$tmp/$name.mp4")" /dev/null >/dev/null
# The GIF's run ends by a Ctrl-Break at 15 s: its exit status is 1.
"$build/$program" --headless -q --record-from 9 --until 15 --record-size 320x240 --record "$tmp/$name.gif" \
  || [ $? -eq 1 ]
mv "$tmp/$name.mp4" "$build/$name.mp4"
mv "$tmp/$name.gif" "$build/$name.gif"
echo "make_intro: $build/$program, $build/$name.mp4, $build/$name.gif$exe$web, previews in $build/boards/$name/preview/"
