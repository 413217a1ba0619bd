#!/usr/bin/env bash
# Headless render cost: the whole intro (one scroller pass, Esc at f11700,
# the closing fades: 170.7 s of virtual time) to WAV only and to MP4,
# against rendering the music module's audio alone with the same OPL core
# (Nuked, libadplug, at the chip's 49,716 Hz, through Debian's adplay, which runs that core only in stereo).
# CPU seconds of each per second of sound, the ratios, and each run's
# speed as a multiple of real time.
#
#   bash bench/host_render.sh [BUILD_DIR]        (default: build)
set -euo pipefail
build=${1:-build}
exe="$build/intro"
here=$(cd "$(dirname "$0")/.." && pwd)
[ -x "$exe" ] || { echo "no $exe: build first" >&2; exit 1; }
command -v adplay >/dev/null || { echo "adplay (Debian package adplay) is not installed" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

cpu() { # command... -> "cpu_seconds wall_seconds"
  /usr/bin/time -o "$out/time" -f "%U %S %e" "$@" >/dev/null 2>&1
  awk '{print $1 + $2, $3}' "$out/time"
}
seconds_of() { ffprobe -v error -show_entries format=duration -of csv=p=0 "$1"; }

read -r wav_cpu wav_wall < <(cpu "$exe" --headless --quiet --keys esc@f11700 --record "$out/intro.wav")
read -r mp4_cpu mp4_wall < <(cpu "$exe" --headless --quiet --keys esc@f11700 --record "$out/intro.mp4")
read -r alone_cpu alone_wall < <(cpu adplay --once -e nuked -O disk -d "$out/alone.wav" --stereo --16bit -f 49716 "$here/music/music.hsc")
intro_s=$(seconds_of "$out/intro.wav")
alone_s=$(seconds_of "$out/alone.wav")

awk -v wc="$wav_cpu" -v ww="$wav_wall" -v mc="$mp4_cpu" -v mw="$mp4_wall" -v ac="$alone_cpu" -v aw="$alone_wall" \
    -v is="$intro_s" -v as="$alone_s" 'BEGIN {
  a = ac / as; w = wc / is; m = mc / is
  printf "audio alone (adplay, nuked):  %.1f s of sound, %.3f CPU s  = %.5f CPU s per second of sound\n", as, ac, a
  printf "intro to WAV:                 %.1f s of run,   %.3f CPU s  = %.5f  ratio %.2fx  %.1fx real time\n", is, wc, w, w / a, is / ww
  printf "intro to MP4:                 %.1f s of run,   %.3f CPU s  = %.5f  ratio %.2fx  %.1fx real time\n", is, mc, m, m / a, is / mw
}'
