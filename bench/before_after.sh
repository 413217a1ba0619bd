#!/usr/bin/env bash
# Two builds side by side, interleaved round by round so that the load of a
# shared machine falls on both alike: the headless whole intro (no outputs:
# the emulation alone; CPU seconds of the process, and wall seconds),
# bench/intro_bench (CPU s per s of machine time while the scroller runs)
# and bench/vga_bench (its ratio lines). Prints each figure's best round
# for A and B and B / A.
#
#   bash bench/before_after.sh BUILD_A BUILD_B [ROUNDS]     (default 3)
set -euo pipefail
[ $# -ge 2 ] || { sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
a=$(cd "$1" && pwd) b=$(cd "$2" && pwd) rounds=${3:-3}
for d in "$a" "$b"; do
  for x in intro bench/intro_bench bench/vga_bench; do
    [ -x "$d/$x" ] || { echo "no $d/$x: build first" >&2; exit 1; }
  done
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The whole intro headless: "cpu wall" seconds.
intro_run() {
  /usr/bin/time -f "%U %S %e" -o "$work/time" "$1/intro" --headless -q >/dev/null 2>&1 </dev/null || true
  awk '{printf "%.3f %.3f\n", $1 + $2, $3}' "$work/time"
}

for r in $(seq "$rounds"); do
  for side in a b; do
    dir=${!side}
    (cd "$work" && intro_run "$dir") >>"$work/$side.intro"
    "$dir/bench/intro_bench" 2>/dev/null | grep -Eo 'emulation [0-9.]+ CPU s/s' | head -n 1 | cut -d' ' -f2 >>"$work/$side.ib"
    "$dir/bench/vga_bench" 2>/dev/null | sed -n '/^Ratios/,$p' | tail -n +2 >"$work/$side.vb.$r"
  done
done

best() { sort -g | head -n 1; }
row() { # label a b
  printf '  %-34s %12s %12s %8s\n' "$1" "$2" "$3" "$(awk -v a="$2" -v b="$3" 'BEGIN { if (a > 0) printf "%.2f", b / a }')"
}
printf '  %-34s %12s %12s %8s\n' "" "A" "B" "B / A"
row "headless intro, CPU s" "$(cut -d' ' -f1 "$work/a.intro" | best)" "$(cut -d' ' -f1 "$work/b.intro" | best)"
row "headless intro, wall s" "$(cut -d' ' -f2 "$work/a.intro" | best)" "$(cut -d' ' -f2 "$work/b.intro" | best)"
row "intro_bench, CPU s/s" "$(best <"$work/a.ib")" "$(best <"$work/b.ib")"
# vga_bench: the first number of each ratio line, best round.
for label in "vga_mem_write " "vga_pokeb/1" "scanout_tweaked_mode0 " "scanout_tweaked_mode0_unchanged" \
             "scanout_mode13h" "scanout_text_80x25" "retrace_wait"; do
  va=$(cat "$work"/a.vb.* | grep -F "  $label" | awk '{for (i = 1; i <= NF; i++) if ($i ~ /^[0-9.]+$/) { print $i; break }}' | best)
  vb=$(cat "$work"/b.vb.* | grep -F "  $label" | awk '{for (i = 1; i <= NF; i++) if ($i ~ /^[0-9.]+$/) { print $i; break }}' | best)
  [ -n "$va$vb" ] && row "vga_bench ${label% }" "${va:--}" "${vb:--}"
done
echo "B alone:"
grep -h "raster bars" "$work"/b.vb.* | sort -t' ' -k1 | head -n 1
