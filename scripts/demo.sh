#!/usr/bin/env bash
# The first command: sets up, builds the release programs, generates the demo show and packs it
# into the self-playing build/release/vixdemo, then plays it in a window when there is a display
# (Esc quits; it closes by itself at its end). Without a display, or when no window can be made,
# it renders the show's frames into demo-frames/ instead and prints that folder.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh release vixplay vixpack demo_package
demo=build/release/vixdemo

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  # Exit 3 means no window could be made; any other failure also falls back to the frames.
  if "$demo"; then
    exit 0
  fi
  echo "demo: the show could not play in a window; rendering its frames instead" >&2
fi

rm -rf demo-frames
"$demo" -render demo-frames -fps 2 >/dev/null
echo "demo: the demo show's frames (2 per second) are in $PWD/demo-frames"
