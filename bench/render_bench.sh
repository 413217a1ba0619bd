#!/usr/bin/env bash
# What a render costs against the least work that makes the same file, in
# one run, interleaved, ROUNDS rounds; each ratio with its min / median /
# max over the rounds (the machine may be shared: the ratios count, not the
# seconds).
#
#   intro -> WAV   against bench/module_render: the module alone, libadplug's
#                  replay straight into the same OPL core at its native rate
#   intro -> MP4   against ffmpeg encoding the same frames (decoded from the
#                  intro's own lossless MKV, converted to 4:2:0 once, before
#                  the rounds) from raw YUV with the same x264 settings, no
#                  sound; on all cores and on two (taskset); and against the
#                  slower of that and the module alone (the render's floor:
#                  its encoder and its synthesiser can at best run side by
#                  side)
#   intro -> MP4 at --record-quality best, the same against ffmpeg with
#                  best's x264 settings (part mp4best)
#   intro -> WebM  against ffmpeg encoding the same 4:2:0 frames with the
#                  same VP9 settings (--record-quality fast), no sound
#                  (part webm)
#   intro -> MKV   against ffmpeg encoding the same frames from raw RGB with
#                  the same FFV1 settings; a shorter run, Esc at SEGMENT
#                  seconds, then the closing fade and the exit panel (raw
#                  RGB of the whole run would be 15 GB)
#   intro -> GIF   against ffmpeg making a GIF of the same frames (every
#                  second one, a palette of its own for each, no dither):
#                  a rough reference, the two do not make the same file
# and each one's speed as a multiple of real time, and its peak resident
# memory (GNU time). Then the window's start, by bench/window_start.sh.
#
#   bash bench/render_bench.sh [BUILD_DIR] [ROUNDS]
#   environment: TWO_CORES (default 0,1), SEGMENT (seconds, default 30),
#                X264_PRESET, X264_TUNE, X264_CRF (default: the recorder's),
#                PARTS (default "wav mp4 mp4best webm mkv gif"), KEEP=1 keeps the work folder
set -euo pipefail
build=${1:-build}
rounds=${2:-3}
two_cores=${TWO_CORES:-0,1}
segment=${SEGMENT:-30}
parts=" ${PARTS:-wav mp4 mp4best webm mkv gif} "
want() { [[ "$parts" == *" $1 "* ]]; }
here=$(cd "$(dirname "$0")/.." && pwd)
exe="$build/intro"
alone_exe="$build/bench/module_render"
for x in "$exe" "$alone_exe"; do [ -x "$x" ] || { echo "no $x: build first" >&2; exit 1; }; done
for c in ffmpeg ffprobe taskset /usr/bin/time; do
  command -v "$c" >/dev/null || { echo "$c is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done

# The recorder's MP4 settings (host/av_recorder.cpp, --record-quality fast) and its FFV1 ones.
x264_preset=${X264_PRESET:-ultrafast}
x264_tune=${X264_TUNE:-}
x264_crf=${X264_CRF:-20}
# Encoder threads as the recorder sets them: all cores up to 4 for x264 at
# --record-quality fast (8 at best: X264_THREADS=8), one a slice for FFV1
# (it counts the machine's cores, not the taskset).
all=$(nproc --all)
x264_threads=${X264_THREADS:-$(( all < 4 ? all : 4 ))}
# --record-quality best: medium, tune animation, crf 16, up to 8 threads.
best_threads=$(( all < 8 ? all : 8 ))
ffv1_threads=$(( all < 4 ? all : 4 ))
# The WebM's VP9 at fast: real-time mode at its quickest, crf 24, rows in parallel, up to 8 threads.
vp9=(-c:v libvpx-vp9 -deadline realtime -cpu-used 8 -crf 24 -b:v 0 -row-mt 1 -threads $(( all < 8 ? all : 8 )))
x264_colour=(-color_range tv -colorspace smpte170m -color_primaries smpte170m -color_trc smpte170m)
ffv1=(-c:v ffv1 -level 3 -slices 4 -slicecrc 1 -g 1 -threads "$ffv1_threads")

work=$(mktemp -d "${TMPDIR:-/tmp}/render_bench.XXXXXX")
[ "${KEEP:-0}" = 1 ] || trap 'rm -rf "$work"' EXIT
results="$work/results"
: >"$results"

# run NAME CMD...: one measured run; appends "NAME wall cpu rss_kb".
run() {
  local name=$1; shift
  if ! /usr/bin/time -o "$work/time" -f "%e %U %S %M" "$@" >/dev/null 2>"$work/err"; then
    echo "$name failed:" >&2; cat "$work/err" >&2; exit 1
  fi
  awk -v n="$name" '{print n, $1, $2 + $3, $4}' "$work/time" >>"$results"
}
seconds_of() { ffprobe -v error -show_entries format=duration -of csv=p=0 "$1"; }
frames_of() { ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets -of csv=p=0 "$1"; }

echo "machine: $(nproc) cores ($(nproc --all) online), $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
echo "two-core runs: taskset -c $two_cores; $rounds rounds; work in $work"
echo "MP4 settings: libx264 preset $x264_preset${x264_tune:+ tune $x264_tune} crf $x264_crf"
echo

# --- the references' input, made once ----------------------------------
echo "preparing the reference frames..." >&2
"$exe" --headless --quiet --record "$work/whole.wav" >/dev/null
whole_s=$(seconds_of "$work/whole.wav")
size=640x480
if want mp4 || want mp4best || want webm; then yuv=1; else yuv=0; fi
[ $yuv = 1 ] && "$exe" --headless --quiet --record "$work/whole.mkv" >/dev/null
rate=${RATE:-125875/1796} # the intro's refresh, exactly (the MKV stores it rounded to milliseconds)
[ $yuv = 1 ] && size=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=s=x:p=0 "$work/whole.mkv")
[ $yuv = 1 ] && ffmpeg -v error -i "$work/whole.mkv" -vf "scale=out_color_matrix=bt601:out_range=tv:flags=bilinear" \
  -pix_fmt yuv420p -f rawvideo -y "$work/whole.yuv"
[ $yuv = 1 ] && echo "frames: whole run $(frames_of "$work/whole.mkv") ($whole_s s), $size at $rate"
if want mkv || want gif; then
  "$exe" --headless --quiet --keys "esc@$segment" --record "$work/segment.mkv" >/dev/null
  ffmpeg -v error -i "$work/segment.mkv" -pix_fmt bgr0 -f rawvideo -y "$work/segment.rgb"
  segment_s=$(seconds_of "$work/segment.mkv")
  echo "frames: segment $(frames_of "$work/segment.mkv") ($segment_s s)"
else
  segment_s=1
fi
echo

raw_in=(-f rawvideo -video_size "$size" -framerate "$rate")
x264=(-c:v libx264 -preset "$x264_preset" -crf "$x264_crf" ${x264_tune:+-tune "$x264_tune"} "${x264_colour[@]}"
      -threads "$x264_threads")
gif_filter="select=not(mod(n\,2)),split[a][b];[a]palettegen=stats_mode=single:reserve_transparent=0[p];[b][p]paletteuse=new=1:dither=none"

for r in $(seq 1 "$rounds"); do
  echo "round $r of $rounds..." >&2
  if want wav; then
  run wav_intro "$exe" --headless --quiet --record "$work/intro.wav"
  run wav_alone "$alone_exe" "$(seconds_of "$work/intro.wav")" "$work/alone.wav" "$here/music/music.hsc"
  fi
  if want mp4; then
  run mp4_intro "$exe" --headless --quiet --record "$work/intro.mp4"
  run mp4_ffmpeg ffmpeg -v error "${raw_in[@]}" -pix_fmt yuv420p -i "$work/whole.yuv" "${x264[@]}" -an -y "$work/ref.mp4"
  run mp4_alone "$alone_exe" "$whole_s" "$work/alone.wav" "$here/music/music.hsc"
  run mp4_intro_2c taskset -c "$two_cores" "$exe" --headless --quiet --record "$work/intro.mp4"
  run mp4_ffmpeg_2c taskset -c "$two_cores" ffmpeg -v error "${raw_in[@]}" -pix_fmt yuv420p -i "$work/whole.yuv" \
    "${x264[@]}" -an -y "$work/ref.mp4"
  fi
  if want mp4best; then
  run best_intro "$exe" --headless --quiet --record-quality best --record "$work/intro.mp4"
  run best_ffmpeg ffmpeg -v error "${raw_in[@]}" -pix_fmt yuv420p -i "$work/whole.yuv" -c:v libx264 -preset medium \
    -tune animation -crf 16 "${x264_colour[@]}" -threads "$best_threads" -an -y "$work/ref.mp4"
  fi
  if want webm; then
  run webm_intro "$exe" --headless --quiet --record "$work/intro.webm"
  run webm_ffmpeg ffmpeg -v error "${raw_in[@]}" -pix_fmt yuv420p -i "$work/whole.yuv" "${vp9[@]}" "${x264_colour[@]}" \
    -an -y "$work/ref.webm"
  fi
  if want mkv; then
  run mkv_intro "$exe" --headless --quiet --keys "esc@$segment" --record "$work/intro.mkv"
  run mkv_ffmpeg ffmpeg -v error "${raw_in[@]}" -pix_fmt bgr0 -i "$work/segment.rgb" "${ffv1[@]}" -an -y "$work/ref.mkv"
  run mkv_intro_2c taskset -c "$two_cores" "$exe" --headless --quiet --keys "esc@$segment" --record "$work/intro.mkv"
  run mkv_ffmpeg_2c taskset -c "$two_cores" ffmpeg -v error "${raw_in[@]}" -pix_fmt bgr0 -i "$work/segment.rgb" \
    "${ffv1[@]}" -an -y "$work/ref.mkv"
  fi
  if want gif; then
  run gif_intro "$exe" --headless --quiet --keys "esc@$segment" --record "$work/intro.gif"
  run gif_ffmpeg ffmpeg -v error "${raw_in[@]}" -pix_fmt bgr0 -i "$work/segment.rgb" -filter_complex "$gif_filter" \
    -y "$work/ref.gif"
  run gif_intro_2c taskset -c "$two_cores" "$exe" --headless --quiet --keys "esc@$segment" --record "$work/intro.gif"
  run gif_ffmpeg_2c taskset -c "$two_cores" ffmpeg -v error "${raw_in[@]}" -pix_fmt bgr0 -i "$work/segment.rgb" \
    -filter_complex "$gif_filter" -y "$work/ref.gif"
  fi
done

# --- the figures ---------------------------------------------------------
awk -v whole="$whole_s" -v seg="$segment_s" '
function sortv(a, n,   i, j, t) { for (i = 2; i <= n; i++) { t = a[i]; for (j = i - 1; j >= 1 && a[j] > t; j--) a[j + 1] = a[j]; a[j + 1] = t } }
function stats(a, n,   m) { sortv(a, n); m = (n % 2) ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2; return sprintf("%8.3f %8.3f %8.3f", a[1], m, a[n]) }
{ k = $1; c[k]++; wall[k, c[k]] = $2; cpu[k, c[k]] = $3; rss[k, c[k]] = $4 }
function ratio(title, mine, ref,   i, n, v) {
  n = c[mine]; if (!n) return; for (i = 1; i <= n; i++) v[i] = wall[mine, i] / wall[ref, i]
  printf "%-44s %s\n", title, stats(v, n)
}
# Against the slower of two references, round by round.
function ratio2(title, mine, ref_a, ref_b,   i, n, v, r) {
  n = c[mine]; if (!n || !c[ref_b]) return
  for (i = 1; i <= n; i++) { r = wall[ref_a, i]; if (wall[ref_b, i] > r) r = wall[ref_b, i]; v[i] = wall[mine, i] / r }
  printf "%-44s %s\n", title, stats(v, n)
}
function speed(title, mine, secs,   i, n, v) {
  n = c[mine]; if (!n) return; for (i = 1; i <= n; i++) v[i] = secs / wall[mine, i]
  printf "%-44s %s\n", title, stats(v, n)
}
function line(title, key,   i, n, w, p, m) {
  n = c[key]; if (!n) return; for (i = 1; i <= n; i++) { w[i] = wall[key, i]; p[i] = cpu[key, i]; m[i] = rss[key, i] / 1024 }
  printf "%-16s wall %s   CPU %s   peak RSS MB %s\n", title, stats(w, n), stats(p, n), stats(m, n)
}
END {
  printf "%-44s %8s %8s %8s\n", "ratio (wall time; target)", "min", "median", "max"
  ratio("intro->WAV / module alone (<= 1.02)", "wav_intro", "wav_alone")
  ratio("intro->MP4 / ffmpeg raw YUV (<= 1.1)", "mp4_intro", "mp4_ffmpeg")
  ratio("  on two cores", "mp4_intro_2c", "mp4_ffmpeg_2c")
  ratio2("intro->MP4 / slower of ffmpeg, module alone", "mp4_intro", "mp4_ffmpeg", "mp4_alone")
  ratio("intro->MP4 best / ffmpeg raw YUV (<= 1.1)", "best_intro", "best_ffmpeg")
  ratio("intro->WebM / ffmpeg raw YUV", "webm_intro", "webm_ffmpeg")
  ratio("intro->MKV / ffmpeg raw RGB, segment", "mkv_intro", "mkv_ffmpeg")
  ratio("  on two cores", "mkv_intro_2c", "mkv_ffmpeg_2c")
  ratio("intro->GIF / ffmpeg raw RGB, segment", "gif_intro", "gif_ffmpeg")
  ratio("  on two cores", "gif_intro_2c", "gif_ffmpeg_2c")
  printf "\n%-44s %8s %8s %8s\n", "times real time", "min", "median", "max"
  speed("intro->WAV", "wav_intro", whole)
  speed("intro->MP4 (>= 15)", "mp4_intro", whole)
  speed("  on two cores", "mp4_intro_2c", whole)
  speed("intro->MP4 best", "best_intro", whole)
  speed("intro->WebM", "webm_intro", whole)
  speed("intro->MKV", "mkv_intro", seg)
  speed("  on two cores", "mkv_intro_2c", seg)
  speed("intro->GIF", "gif_intro", seg)
  speed("  on two cores", "gif_intro_2c", seg)
  printf "\nseconds and MB, min / median / max:\n"
  line("wav_intro", "wav_intro"); line("wav_alone", "wav_alone")
  line("mp4_intro", "mp4_intro"); line("mp4_ffmpeg", "mp4_ffmpeg")
  line("mp4_intro_2c", "mp4_intro_2c"); line("mp4_ffmpeg_2c", "mp4_ffmpeg_2c")
  line("mp4_alone", "mp4_alone")
  line("best_intro", "best_intro"); line("best_ffmpeg", "best_ffmpeg")
  line("webm_intro", "webm_intro"); line("webm_ffmpeg", "webm_ffmpeg")
  line("mkv_intro", "mkv_intro"); line("mkv_ffmpeg", "mkv_ffmpeg")
  line("mkv_intro_2c", "mkv_intro_2c"); line("mkv_ffmpeg_2c", "mkv_ffmpeg_2c")
  line("gif_intro", "gif_intro"); line("gif_ffmpeg", "gif_ffmpeg")
  line("gif_intro_2c", "gif_intro_2c"); line("gif_ffmpeg_2c", "gif_ffmpeg_2c")
}' "$results"

echo
if [ -f "$here/bench/window_start.sh" ]; then
  echo "the window's start (bench/window_start.sh):"
  bash "$here/bench/window_start.sh" "$build"
else
  echo "the window's start: bench/window_start.sh is not there yet"
fi
