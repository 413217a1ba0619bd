#!/usr/bin/env bash
# The README's pictures of the intro's web page in Chromium, taken by the
# page's own test (tests/host/web/page_test.mjs --shots): docs/web-page.png
# (the intro running, the scroller under the backdrop) and
# docs/web-page-start.png (the start screen). Needs the build's cobalt-lagoon-web/ and Chromium (both
# come with scripts/setup.sh and scripts/build.sh).
#
#   bash docs/make_web_figure.sh [BUILD_DIR]      (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shots=$(mktemp -d)
trap 'rm -rf "$shots"' EXIT
node tests/host/web/page_test.mjs --page "$build/cobalt-lagoon-web" \
  --machine "$build/intro" --shots "$shots" >/dev/null
cp "$shots/scroller.png" docs/web-page.png
cp "$shots/start.png" docs/web-page-start.png
