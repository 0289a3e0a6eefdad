#!/usr/bin/env bash
# Figures of the window player (a release build) under a virtual X server of 1920x1080:
#   bench/app/window_bench.sh [BUILD_DIR] [--long MINUTES]     (default build/release)
# 1. start to the first frame shown, for the 100-photo show full screen: the player's own log
#    line ("First frame shown N ms after the start"), median of 5 runs;
# 2. the CPU a player holding a slide uses: utime + stime from /proc/PID/stat over 10 s;
# 3. bench_present: the main thread's copy of a full frame to the window;
# 4. with --long N: RSS and thread count of a repeating 10 s show at minute 5 and minute N.
set -euo pipefail
cd "$(dirname "$0")/../.."
build="build/release"
minutes=0
while [ $# -gt 0 ]; do
  case "$1" in
    --long) minutes="$2"; shift 2 ;;
    *) build="$1"; shift ;;
  esac
done
scripts/build.sh release vixplay bench_make_shows bench_present >/dev/null
work="$(mktemp -d)"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
server=$!
trap 'kill $server 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -1 "$work/display")" SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy
"$build/bench/app/bench_make_shows" "$work" >/dev/null

python3 - "$build/vixplay" "$work" "$minutes" <<'PY'
import os, re, signal, statistics, subprocess, sys, time
vixplay, work, minutes = sys.argv[1], sys.argv[2], int(sys.argv[3])
log = os.path.splitext(os.path.realpath(vixplay))[0] + ".log"
tick = os.sysconf("SC_CLK_TCK")

def start(show):
    if os.path.exists(log):
        os.remove(log)
    return subprocess.Popen([vixplay, show, "-filelog"], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)

def stop(p):
    p.send_signal(signal.SIGTERM)
    p.wait(timeout=30)

def first_frame_ms(p):
    end = time.monotonic() + 60
    while time.monotonic() < end:
        m = re.search(r"First frame shown (\d+) ms", open(log, errors="replace").read()
                      if os.path.exists(log) else "")
        if m:
            return int(m.group(1))
        time.sleep(0.05)
    raise SystemExit("no first frame within 60 s")

def cpu(pid):
    f = open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()
    return (int(f[11]) + int(f[12])) / tick

def status(pid, key):
    for line in open("/proc/%d/status" % pid):
        if line.startswith(key + ":"):
            return int(line.split()[1])

times = []
for _ in range(5):
    p = start(os.path.join(work, "photos.dat"))
    times.append(first_frame_ms(p))
    stop(p)
print("start to first frame, 100-photo show at 1920x1080: median %d ms (min %d, max %d)"
      % (statistics.median(times), min(times), max(times)))

p = start(os.path.join(work, "held.dat"))
first_frame_ms(p)
time.sleep(3)
c0, t0 = cpu(p.pid), time.monotonic()
time.sleep(10)
share = (cpu(p.pid) - c0) / (time.monotonic() - t0) * 100
stop(p)
print("a held slide: %.2f %% of one core over 10 s" % share)

if minutes > 0:
    p = start(os.path.join(work, "loop.dat"))
    time.sleep(300)
    rss5, threads5 = status(p.pid, "VmRSS"), status(p.pid, "Threads")
    time.sleep(max(minutes * 60 - 300, 0))
    rss, threads = status(p.pid, "VmRSS"), status(p.pid, "Threads")
    stop(p)
    print("repeating 10 s show: RSS %d kB at minute 5, %d kB at minute %d (%+.1f %%); threads %d "
          "and %d" % (rss5, rss, minutes, (rss - rss5) * 100.0 / rss5, threads5, threads))
PY
"$build/bench/app/bench_present"
