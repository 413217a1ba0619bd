#!/usr/bin/env bash
# The table behind the MP4 encoder settings: for the whole intro, each x264
# preset / tune / crf encodes the same frames (the intro's own lossless MKV,
# converted to 4:2:0 once, as the recorder converts them) from raw YUV, and
# is measured for encode time (wall and CPU), file size, and quality against
# its input: SSIM and PSNR over all planes, from ffmpeg's own filters.
# Prints a Markdown table.
#
#   bash bench/x264_table.sh [BUILD_DIR] [CASES...]
#   a case is PRESET:TUNE:CRF, TUNE "-" for none (default: the list below)
set -euo pipefail
build=${1:-build}
shift || true
exe="$build/intro"
[ -x "$exe" ] || { echo "no $exe: build first" >&2; exit 1; }
cases=("$@")
if [ ${#cases[@]} -eq 0 ]; then
  cases=()
  for preset in ultrafast superfast veryfast faster medium; do
    for tune in - animation; do
      for crf in 16 20; do cases+=("$preset:$tune:$crf"); done
    done
  done
  cases+=(ultrafast:-:12 ultrafast:-:24 superfast:-:24 veryfast:-:12 medium:-:24 ultrafast:stillimage:20 veryfast:stillimage:20)
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/x264_table.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$exe" --headless --quiet --record "$work/whole.mkv" >/dev/null
rate=${RATE:-125875/1796} # the intro's refresh, exactly (the MKV stores it rounded to milliseconds)
size=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=s=x:p=0 "$work/whole.mkv")
ffmpeg -v error -i "$work/whole.mkv" -vf "scale=out_color_matrix=bt601:out_range=tv:flags=bilinear" \
  -pix_fmt yuv420p -f rawvideo -y "$work/whole.yuv"
raw_in=(-f rawvideo -video_size "$size" -framerate "$rate" -pix_fmt yuv420p)

echo "whole intro, $size at $rate, $(nproc) cores"
echo
echo "| preset | tune | crf | encode wall s | encode CPU s | size MB | SSIM (all) | PSNR dB (average) |"
echo "|---|---|---|---|---|---|---|---|"
for c in "${cases[@]}"; do
  IFS=: read -r preset tune crf <<<"$c"
  tune_opt=()
  [ "$tune" != - ] && tune_opt=(-tune "$tune")
  /usr/bin/time -o "$work/time" -f "%e %U %S" ffmpeg -v error "${raw_in[@]}" -i "$work/whole.yuv" \
    -c:v libx264 -preset "$preset" "${tune_opt[@]}" -crf "$crf" -an -y "$work/out.mp4"
  read -r wall user sys <"$work/time"
  bytes=$(stat -c %s "$work/out.mp4")
  ffmpeg -hide_banner -nostats -i "$work/out.mp4" "${raw_in[@]}" -i "$work/whole.yuv" \
    -lavfi "[0:v]split[a0][a1];[1:v]split[b0][b1];[a0][b0]ssim;[a1][b1]psnr" -f null - 2>"$work/q"
  ssim=$(sed -n 's/.*SSIM .*All:\([0-9.]*\).*/\1/p' "$work/q" | tail -1)
  psnr=$(sed -n 's/.*PSNR .*average:\([0-9.inf]*\).*/\1/p' "$work/q" | tail -1)
  awk -v p="$preset" -v t="$tune" -v c="$crf" -v w="$wall" -v u="$user" -v s="$sys" -v b="$bytes" \
      -v q="$ssim" -v r="$psnr" 'BEGIN {
    printf "| %s | %s | %s | %.1f | %.1f | %.1f | %s | %s |\n", p, (t == "-" ? "none" : t), c, w, u + s, b / 1e6, q, r }'
done
