#!/usr/bin/env bash
# Times the render mode on generated shows (a release build):
#   bench/app/render_bench.sh [BUILD_DIR]      (default build/release)
# 1. start to PNG written for one frame of a 100-slide show of 12-megapixel photos at 1920x1080,
#    median of 10 runs;
# 2. frames per second of wall time for -fps 25 over a 10 s pan-and-zoom show at 1280x720.
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build/release}"
scripts/build.sh release vixplay bench_make_shows bench_imaging >/dev/null
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$build/bench/app/bench_make_shows" "$work" >/dev/null

python3 - "$build/vixplay" "$work" <<'PY'
import statistics, subprocess, sys, time, os, shutil
vixplay, work = sys.argv[1], sys.argv[2]
env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
def run(*args):
    out = os.path.join(work, "frames")
    shutil.rmtree(out, ignore_errors=True)
    t = time.perf_counter()
    subprocess.run([vixplay, *args[:1], "-render", out, *args[1:]], env=env, check=True,
                   stdout=subprocess.DEVNULL)
    return time.perf_counter() - t, len(os.listdir(out))
times = [run(os.path.join(work, "photos.dat"), "-at", "0", "-size", "1920x1080")[0] for _ in range(10)]
print("one frame of the 100-photo show at 1920x1080, start to PNG written: median %.0f ms "
      "(min %.0f, max %.0f)" % (statistics.median(times) * 1000, min(times) * 1000, max(times) * 1000))
wall, frames = run(os.path.join(work, "panzoom.dat"), "-fps", "25", "-from", "0", "-to", "10000")
print("-fps 25 over the 10 s 1280x720 pan-and-zoom show: %d frames in %.2f s = %.1f frames per "
      "second of wall time" % (frames, wall, frames / wall))
PY
echo "PNG writing alone (bench_imaging):"
"$build/bench/imaging/bench_imaging" --benchmark_filter='Png' 2>/dev/null | grep -E "Png" || true
