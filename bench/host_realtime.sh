#!/usr/bin/env bash
# Real-time cost of the window: the intro in a 640x400 window under Xvfb,
# 20 seconds of the scroller (after the opening fades), CPU seconds per
# second of each thread: the program's (emulation), the presenter's
# (presentation), SDL's audio thread, everything else. Run with and
# without sound.
#
#   bash bench/host_realtime.sh [BUILD_DIR]        (default: build)
#
# Needs Xvfb. Without a sound card SDL's "disk" driver stands in for one
# (it takes samples at the device's real rate and writes them to
# /dev/null), so the sound path costs what it would on a real device.
set -euo pipefail
build=${1:-build}
exe="$build/intro"
[ -x "$exe" ] || { echo "no $exe: build first" >&2; exit 1; }
command -v Xvfb >/dev/null || { echo "Xvfb is not installed" >&2; exit 1; }

source "$(dirname "$0")/xvfb.sh"
start_xvfb
trap 'kill $xvfb_pid 2>/dev/null || true' EXIT

warmup=${WARMUP_SECONDS:-8}
span=${SPAN_SECONDS:-20}
hz=$(getconf CLK_TCK)

# Per-thread CPU ticks of process $1: "name ticks" lines.
threads() {
  for t in /proc/"$1"/task/*; do
    printf '%s %s\n' "$(tr ' ' '_' < "$t/comm")" "$(awk '{print $14 + $15}' "$t/stat")"
  done
}

measure() { # label, extra arguments
  local label=$1; shift
  DISPLAY=$display SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-} "$exe" --window-size 640x400 --exit-at-end "$@" \
    >/dev/null 2>/tmp/host_realtime.$$.err &
  local pid=$!
  sleep "$warmup"
  local before after
  before=$(threads "$pid")
  sleep "$span"
  after=$(threads "$pid")
  kill -INT "$pid"; wait "$pid" || true
  awk -v label="$label" -v span="$span" -v hz="$hz" -v pid="$pid" '
    NR == FNR { b[$1] += $2; next }
    { a[$1] += $2 }
    END {
      for (k in a) {
        d = (a[k] - b[k]) / hz / span
        if (k == "intro") emu += d; else if (k == "presenter") pre += d;
        else if (k ~ /^SDLAudio/) aud += d; else other += d
        total += d
      }
      printf "%-14s emulation %.4f  presentation %.4f  audio %.4f  other %.4f  total %.4f CPU s/s\n",
             label, emu, pre, aud, other, total
    }' <(echo "$before") <(echo "$after")
}

echo "intro, 640x400 window under Xvfb, ${span} s of the scroller after ${warmup} s:"
measure "no sound" --no-sound
SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-disk} SDL_DISKAUDIOFILE=/dev/null measure "sound"
