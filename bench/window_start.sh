#!/usr/bin/env bash
# The window's start: from the process's start to the first picture shown
# (the report's window.first_present_seconds, counted from the kernel's start
# time of the process, to its 10 ms clock tick), the peak memory of a short
# window run (maximum resident set, from /usr/bin/time) and the threads
# running once the picture is up. Several rounds, min / median / max.
#
#   bash bench/window_start.sh [BUILD_DIR] [ROUNDS]     (default: build 7)
#
# Without a GPU: the intro in a 640x400 window under Xvfb, which has no
# direct rendering, with and without sound (without a sound card SDL's
# "disk" driver stands in for one, as in host_realtime.sh). With a GPU: the
# same on $DISPLAY when it is set; the renderer the window took there says
# whether that display has one ("window framebuffer": it has none).
# Targets: first frame <= 0.15 s, peak memory <= 50 MB without a GPU.
set -euo pipefail
build=${1:-build}
rounds=${2:-${ROUNDS:-7}}
exe="$build/intro"
[ -x "$exe" ] || { echo "no $exe: build first" >&2; exit 1; }
command -v Xvfb >/dev/null || { echo "Xvfb is not installed" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is not installed (Debian package time)" >&2; exit 1; }

work=$(mktemp -d)
xvfb=""
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display number itself (-displayfd).
exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
virtual=":$(head -n1 "$work/display")"

# One run: a window that closes itself after 1 s of the intro; prints
# "first_present_seconds peak_rss_kb threads renderer".
one_run() { # display, extra arguments
  local display=$1; shift
  rm -f "$work/report.json" "$work/rss"
  DISPLAY=$display /usr/bin/time -f %M -o "$work/rss" "$exe" --window-size 640x400 --exit-at-end --until 1 \
    --report "$work/report.json" "$@" >/dev/null 2>"$work/err" &
  local timer=$! pid="" threads=0
  for _ in $(seq 50); do
    pid=$(pgrep -P "$timer" -x intro || true)
    [ -n "$pid" ] && break
    sleep 0.01
  done
  # Once the picture is up: the threads that stay.
  sleep 0.5
  [ -n "$pid" ] && threads=$(awk '/^Threads:/ {print $2}' "/proc/$pid/status" 2>/dev/null || echo 0)
  wait "$timer" || true
  python3 - "$work/report.json" "$(tail -n1 "$work/rss")" "$threads" <<'EOF'
import json, sys
report = json.load(open(sys.argv[1]))
window = report.get("window", {})
print(window.get("first_present_seconds", 0), sys.argv[2], sys.argv[3], window.get("renderer", "?").replace(" ", "_"))
EOF
}

# min / median / max of the numbers on standard input.
spread() {
  sort -g | awk '{ v[NR] = $1 } END { printf "%s / %s / %s", v[1], v[int((NR + 1) / 2)], v[NR] }'
}

measure() { # label, display, extra arguments
  local label=$1 display=$2; shift 2
  : > "$work/rounds"
  for _ in $(seq "$rounds"); do one_run "$display" "$@" >> "$work/rounds"; done
  printf '  %-9s first frame %s s   peak RSS %s MB   threads %s   renderer: %s\n' "$label" \
    "$(awk '{ printf "%.3f\n", $1 }' "$work/rounds" | spread)" \
    "$(awk '{ printf "%.1f\n", $2 / 1024 }' "$work/rounds" | spread)" \
    "$(awk '{ print $3 }' "$work/rounds" | spread)" \
    "$(awk '{ print $4 }' "$work/rounds" | sort -u | tr '_' ' ' | paste -sd, -)"
}

echo "window start: intro, 640x400 window, $rounds rounds, min / median / max"
echo "without a GPU (Xvfb $virtual):"
measure "no sound" "$virtual" --no-sound
SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-disk} SDL_DISKAUDIOFILE=/dev/null measure "sound" "$virtual"
if [ -n "${DISPLAY:-}" ]; then
  echo "on \$DISPLAY ($DISPLAY; a GPU unless the renderer is the window framebuffer):"
  measure "no sound" "$DISPLAY" --no-sound
  measure "sound" "$DISPLAY"
else
  echo "with a GPU: not measured (no \$DISPLAY; this machine has no display of its own)"
fi
