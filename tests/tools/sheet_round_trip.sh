#!/usr/bin/env bash
# The sheet tools as a user runs them: each of the project's modules through
# hsc_to_text and back through hsc_from_text gives the same bytes, and so
# does its committed sheet; a faulty sheet exits 1, names the line and
# column, and writes nothing.
#
#   sheet_round_trip.sh TOOLS_DIR SOURCE_DIR WORK_DIR
set -euo pipefail
tools=$1 source=$2 work=$3
rm -rf "$work"
mkdir -p "$work"
for module in "$source/music/music.hsc" "$source/examples/boards/ember-signal/tallow.hsc"; do
  name=$(basename "$module" .hsc)
  "$tools/hsc_to_text" "$module" "$work/$name.txt"
  "$tools/hsc_from_text" "$work/$name.txt" "$work/$name.hsc"
  cmp "$module" "$work/$name.hsc"
  "$tools/hsc_from_text" "${module%.hsc}.txt" "$work/$name-committed.hsc"
  cmp "$module" "$work/$name-committed.hsc"
  echo "$name: module -> sheet -> module gives its $(stat -c %s "$module") bytes"
done
printf 'hsc sheet 1\norder 0\npattern 0\n00 | C-4 .. | Q-4\n' > "$work/bad.txt"
status=0
"$tools/hsc_from_text" "$work/bad.txt" "$work/bad.hsc" 2> "$work/bad.err" || status=$?
[ "$status" -eq 1 ] || { echo "a faulty sheet: exit status $status"; exit 1; }
grep -q "^$work/bad.txt:4:15: 'Q-4' is not a note" "$work/bad.err" || { cat "$work/bad.err"; exit 1; }
[ ! -e "$work/bad.hsc" ] || { echo "a faulty sheet wrote a module"; exit 1; }
echo "a faulty sheet: $(cat "$work/bad.err")"
