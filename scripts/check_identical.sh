#!/usr/bin/env bash
# Shows that two revisions behave identically: builds each in a temporary
# worktree, runs the intro (its own headless script: one scroller pass),
# the gallery (every mode, stepped by a key script) and the demo headless
# (each traced, and again untraced: the two answer port reads differently),
# and compares what each run leaves: the bus trace (ports, interrupts and
# video memory), every recorded frame, the recorded sound, the AdLib
# register log, the console text and the exit status.
#
# Usage: scripts/check_identical.sh [-j JOBS] [-k] REV_A REV_B
#   -j JOBS  parallel build jobs (default 6)
#   -k       keep the temporary directory (its path is printed)
#
# Prints one table row per program and output with both md5s; exits 0 when
# every row is equal, 1 on any difference, 2 on a usage or build error.
#
# The traces of a long run are large, so they are never written to disk:
# each goes through a named pipe into md5sum. The PNG frames of a run are
# hashed as one stream, in frame order, and removed once hashed.
set -euo pipefail

jobs=6
keep=0
usage() { sed -n '10,12p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
while getopts "j:kh" opt; do
  case $opt in
    j) jobs=$OPTARG ;;
    k) keep=1 ;;
    *) usage ;;
  esac
done
shift $((OPTIND - 1))
[ $# -eq 2 ] || usage

repo=$(git -C "$(dirname "$0")" rev-parse --show-toplevel)
rev_a=$(git -C "$repo" rev-parse --verify --quiet "$1^{commit}") || { echo "not a revision: $1" >&2; exit 2; }
rev_b=$(git -C "$repo" rev-parse --verify --quiet "$2^{commit}") || { echo "not a revision: $2" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/check_identical.XXXXXX")
cleanup() {
  for side in a b; do
    [ -d "$work/$side/src" ] && git -C "$repo" worktree remove --force "$work/$side/src" >/dev/null 2>&1 || true
  done
  if [ "$keep" = 1 ]; then echo "kept $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT

# The gallery starts in mode 0; a key steps to the next mode. Each screen
# is drawn, panned, flipped and cycled for a while before the next key.
gallery_keys="space@f300,space@f600,space@f900,space@f1200,space@f1500,space@f1800,space@f2100,esc@f2400"

# name|executable|arguments|traced (1) or not (0). Each program runs twice:
# traced, and untraced, since a port trace takes every port read to the
# machine, where an untraced run answers a polling loop's reads in the
# program's own code (dos/dos.h); both paths must give the same outputs.
programs=(
  "intro|intro||1"
  "gallery|gallery|--keys $gallery_keys|1"
  "demo|demo||1"
  "intro-untraced|intro||0"
  "gallery-untraced|gallery|--keys $gallery_keys|0"
  "demo-untraced|demo||0"
)

# Builds the three programs (their targets; everything if a revision
# names them otherwise).
build() { # side rev
  local side=$1 rev=$2 dir=$work/$1
  mkdir -p "$dir"
  git -C "$repo" worktree add --detach --quiet "$dir/src" "$rev"
  generator=()
  command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
  if ! cmake -S "$dir/src" -B "$dir/build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
         >"$dir/build.log" 2>&1 ||
     ! { cmake --build "$dir/build" -j "$jobs" --target intro_program gallery demo ||
         cmake --build "$dir/build" -j "$jobs"; } >>"$dir/build.log" 2>&1; then
    echo "build of $rev failed; the end of its log:" >&2
    tail -n 30 "$dir/build.log" >&2
    exit 2
  fi
}

# Runs one program headless with every output asked for; writes NAME.sums
# (one "output md5" line each).
run_one() { # side name exe args traced
  local dir=$work/$1 name=$2 exe=$3 args=$4 traced=$5
  local out=$dir/run/$name
  mkdir -p "$out/frames"
  mkfifo "$out/trace.pipe"
  local trace=(--trace-io "$out/trace.pipe" --trace-memory)
  [ "$traced" = 1 ] || trace=()
  md5sum <"$out/trace.pipe" | cut -d' ' -f1 >"$out/trace.md5" &
  local hasher=$!
  local status=0
  # Standard output goes to a file here: runs compare as DOS redirection
  # (the text to the file, not the screen), which revisions that know
  # --dos-redirect need asked for by name.
  # (The help is read whole: a reader that stops early would end the
  # program by SIGPIPE, and pipefail would hide the match.)
  local redirect= help
  help=$("$dir/build/$exe" --help 2>/dev/null || true)
  case $help in *--dos-redirect*) redirect=--dos-redirect ;; esac
  # shellcheck disable=SC2086 # args are words
  "$dir/build/$exe" --headless -q $redirect $args \
      "${trace[@]}" \
      --record "$out/frames/" --opl-log "$out/opl.vgm" \
      >"$out/stdout.txt" 2>"$out/stderr.txt" </dev/null || status=$?
  # A run that failed before opening its trace leaves the reader waiting
  # for a writer: open and close the pipe once (read-write never blocks).
  exec 4<>"$out/trace.pipe"
  exec 4>&-
  wait "$hasher"
  local count
  count=$(find "$out/frames" -name 'frame_*.png' | wc -l)
  {
    echo "exit-status $status"
    [ "$traced" = 1 ] && echo "trace-io $(cat "$out/trace.md5")"
    echo "frames($count) $(find "$out/frames" -name 'frame_*.png' -print0 | sort -z | xargs -0r cat | md5sum | cut -d' ' -f1)"
    echo "sound.wav $(md5sum <"$out/frames/sound.wav" 2>/dev/null | cut -d' ' -f1 || echo missing)"
    echo "opl-log $(md5sum <"$out/opl.vgm" 2>/dev/null | cut -d' ' -f1 || echo missing)"
    echo "stdout $(md5sum <"$out/stdout.txt" | cut -d' ' -f1)"
  } >"$out.sums"
  rm -rf "$out/frames"
}

echo "building ${rev_a:0:12} and ${rev_b:0:12} in $work" >&2
build a "$rev_a"
build b "$rev_b"
echo "running the programs headless" >&2
# Every run at once: they are independent and each is single-threaded.
pids=()
for side in a b; do
  for entry in "${programs[@]}"; do
    IFS='|' read -r name exe args traced <<<"$entry"
    run_one "$side" "$name" "$exe" "$args" "$traced" &
    pids+=($!)
  done
done
for pid in "${pids[@]}"; do wait "$pid"; done

differ=0
printf '%-8s %-14s %-32s %-32s %s\n' program output "${rev_a:0:12}" "${rev_b:0:12}" ""
for entry in "${programs[@]}"; do
  IFS='|' read -r name _ _ <<<"$entry"
  while read -r what_a sum_a && read -r what_b sum_b <&3; do
    mark=same
    if [ "$what_a" != "$what_b" ] || [ "$sum_a" != "$sum_b" ]; then mark=DIFFERENT; differ=1; fi
    label=$what_a
    [ "$what_a" = "$what_b" ] || label="$what_a/$what_b"
    printf '%-8s %-14s %-32s %-32s %s\n' "$name" "$label" "$sum_a" "$sum_b" "$mark"
  done <"$work/a/run/$name.sums" 3<"$work/b/run/$name.sums"
done
if [ "$differ" = 0 ]; then echo "identical"; else echo "the revisions differ" >&2; fi
exit "$differ"
