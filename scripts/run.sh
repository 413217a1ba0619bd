#!/usr/bin/env bash
# Quick start: installs what the project needs, builds it and runs the intro.
# Extra arguments go to the intro (see build/intro --help).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
exec build/intro "$@"
