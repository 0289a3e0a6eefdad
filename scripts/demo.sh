#!/usr/bin/env bash
# Sets up, builds and runs the main job: plays the demo show (until the player can play, it shows
# the player's --help and version).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh release vixplay
build/release/vixplay --version
build/release/vixplay --help
