#!/usr/bin/env bash
# Figures of printing (a release build):
#   bench/imaging/print_bench.sh [BUILD_DIR]     (default build/release)
# 1. the print dialog shown after the print action, under a virtual X server of 1920x1080: the
#    player's own log lines ("Print asked at N ms", "Print dialog shown at N ms"), 7 clicks on a
#    print box, each dialog closed with Esc; median, min, max;
# 2. bench_imaging's one-page PDF of a 1080p frame (and the JPEG of a save).
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build/release}"
scripts/build.sh release vixplay vixpack bench_imaging >/dev/null

python3 - "$build/vixplay" "$build/tools/vixpack/vixpack" tests/app <<'PY'
import os, re, statistics, subprocess, sys, tempfile, time
vixplay, vixpack, fixtures = (os.path.abspath(a) for a in sys.argv[1:4])
sys.path.insert(0, fixtures)
from show_fixtures import package, solid, virtual_display, wait_for

work = tempfile.mkdtemp(prefix="vixprint-")
main = ("opt_synchpos1=1000\r\nopt_synchpos2=2000\r\nopt_scr_full=0\r\nopt_scr_width=1280\r\n"
        "opt_scr_height=720\r\nCanRestore=1\r\n")
box = "object b:box\r\nSize=1280,720\r\nAction=print\r\nend\r\n"
show = package(vixpack, work, "printing", main, [solid(0x3060A0, "Pers_EndAction=pause\r\n" + box)])
log = os.path.splitext(os.path.realpath(vixplay))[0] + ".log"

def xdo(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True)

with virtual_display("1920x1080x24") as display:
    if not display:
        sys.exit("the virtual X server did not start")
    os.environ["DISPLAY"] = display
    env = dict(os.environ, SDL_VIDEODRIVER="x11", SDL_AUDIODRIVER="dummy", HOME=work)
    if os.path.exists(log):
        os.remove(log)
    p = subprocess.Popen([vixplay, show, "-filelog"], env=env, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    def named(name):
        r = xdo("search", "--all", "--onlyvisible", "--pid", str(p.pid), "--name", name)
        return r.stdout.split()[0] if r.returncode == 0 and r.stdout.split() else None
    try:
        window = wait_for(lambda: named("^VixViewer"), 60, "the show's window")
        time.sleep(2)
        delays = []
        for _ in range(7):
            text = open(log, errors="replace").read()
            done = len(re.findall(r"Print dialog shown at", text))
            xdo("mousemove", "--window", window, "640", "360", "click", "1")
            def shown():
                t = open(log, errors="replace").read()
                asked = re.findall(r"Print asked at (\d+) ms", t)
                opened = re.findall(r"Print dialog shown at (\d+) ms", t)
                return (int(asked[-1]), int(opened[-1])) if len(opened) > done else None
            asked, opened = wait_for(shown, 30, "the print dialog")
            delays.append(opened - asked)
            dialog = wait_for(lambda: named("^Print$"), 30, "the print dialog's window")
            xdo("windowfocus", "--sync", dialog)
            xdo("key", "Escape")
            wait_for(lambda: not named("^Print$"), 30, "the print dialog to close")
            time.sleep(0.5)
    finally:
        p.terminate()
        p.wait(timeout=30)
import shutil
shutil.rmtree(work, ignore_errors=True)
print("print dialog shown after the print action (log times, 7 clicks, a 1280x720 window): "
      "median %d ms (min %d, max %d)" % (statistics.median(delays), min(delays), max(delays)))
PY
"$build/bench/imaging/bench_imaging" --benchmark_filter='PdfPage1080p|Jpeg1080p' --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true
