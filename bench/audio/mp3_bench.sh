#!/usr/bin/env bash
# MP3 decoding through our converter (`vixpack decode`, 16-bit WAV out) against libmpg123 alone
# (the mpg123 tool writing raw samples), both writing their 100 MB to the same folder: a
# 10-minute 44.1 kHz stereo 192 kbit/s MP3 made here by sox and lame; best of 5 runs each.
#   bench/audio/mp3_bench.sh [BUILD_DIR]      (default build/release)
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build/release}"
scripts/build.sh release vixpack >/dev/null
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
sox -n -r 44100 -c 2 -b 16 "$work/tone.wav" synth 600 sine 440 sine 660 vol 0.5
lame --quiet -b 192 "$work/tone.wav" "$work/tone.mp3"
rm "$work/tone.wav"
python3 - "$build/tools/vixpack/vixpack" "$work" <<'PY'
import os, subprocess, sys, time
vixpack, work = sys.argv[1], sys.argv[2]
mp3 = os.path.join(work, "tone.mp3")
def best(cmd, out):
    times = []
    for _ in range(5):
        t = time.perf_counter()
        with open(out, "wb") as f:
            subprocess.run(cmd, check=True, stdout=f, stderr=subprocess.DEVNULL)
        times.append(time.perf_counter() - t)
        os.remove(out)
    return min(times)
ours = best([vixpack, "decode", mp3, "-o", os.path.join(work, "ours.wav")], os.path.join(work, "log"))
ref = best(["mpg123", "--no-gapless", "-q", "-s", mp3], os.path.join(work, "ref.raw"))
print("10 min MP3: vixpack decode %.2f s, mpg123 alone %.2f s: ours/mpg123 = %.2f" % (ours, ref, ours / ref))
PY
