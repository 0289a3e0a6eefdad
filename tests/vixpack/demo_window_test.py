# The self-playing demo in a window on a virtual X server: a 1280x720 window that moves (a
# screenshot 5 s in is not one colour), plays to its end and closes by itself with exit 0, and
# raises no box on the way (a box would hold it open; the missing "opt_exefn" is a log line).
# Its sound goes through SDL's disk driver: audio as long as the show, music all the way.
import array, math, os, shutil, subprocess, sys, time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "app"))
from show_fixtures import read_xwd, virtual_display

DEMO, WORK = sys.argv[1], sys.argv[2]
SKIP = 77

if not all(shutil.which(t) for t in ("Xvfb", "xdotool", "xwd")):
    print("Xvfb, xdotool or xwd missing: skipped")
    sys.exit(SKIP)
os.makedirs(WORK, exist_ok=True)
RAW = os.path.join(WORK, "demo.raw")
log = os.path.splitext(os.path.realpath(DEMO))[0] + ".log"
if os.path.exists(log):
    os.remove(log)

def play(display):
    """One play on a fresh server; False when the demo reached no X server."""
    env = {k: v for k, v in os.environ.items() if k != "WAYLAND_DISPLAY"}
    if os.path.exists(RAW):
        os.remove(RAW)
    env.update(DISPLAY=display, SDL_VIDEODRIVER="x11", SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=RAW,
               ASAN_OPTIONS="detect_leaks=0:abort_on_error=1")
    p = subprocess.Popen([DEMO, "-filelog"], env=env, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True)
    try:
        window, end = None, time.monotonic() + 60
        while not window and time.monotonic() < end:
            if p.poll() is not None:
                why = p.stderr.read()
                if p.returncode == 3 and "no window can be made" in why:
                    print("the demo found no X server: " + why.strip())
                    return False
                raise AssertionError(("ended before its window showed", p.returncode, why))
            r = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(p.pid)],
                               capture_output=True, text=True, env=env)
            window = r.stdout.split()[0] if r.returncode == 0 and r.stdout.split() else None
            time.sleep(0.1)
        assert window, "no window within 60 s"
        time.sleep(5)
        shot = os.path.join(WORK, "demo.xwd")
        # The window first found can be a short-lived one that is gone by now: the screenshot is
        # taken of the demo's visible window at this moment.
        taken, end = False, time.monotonic() + 10
        while not taken and time.monotonic() < end:
            r = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(p.pid)],
                               capture_output=True, text=True, env=env)
            for window in r.stdout.split():
                if subprocess.run(["xwd", "-silent", "-id", window, "-out", shot], env=env,
                                  capture_output=True).returncode == 0:
                    taken = True
                    break
            time.sleep(0.1)
        assert taken, "no screenshot of the demo's window"
        w, h, rows = read_xwd(shot)
        assert (w, h) == (1280, 720), (w, h)
        colours = {rows[y][x:x + 3] for y in range(0, h, 8) for x in range(0, w * 3, 24)}
        assert len(colours) > 16, len(colours)
        # The show lasts a minute and closes itself at its end.
        p.wait(timeout=180)
        err = p.stderr.read()
        assert p.returncode == 0, (p.returncode, err)
        assert "opt_exefn" not in err, err
        return True
    finally:
        if p.poll() is None:
            p.kill()
            p.wait()


# A server that did not come up answers no connection: a fresh one is tried, and a machine
# where none ever does skips.
for attempt in range(3):
    with virtual_display("1920x1080x24") as display:
        if display and play(display):
            break
    print("no usable virtual X server (attempt %d)" % (attempt + 1))
else:
    print("no virtual X server would take a window: skipped")
    sys.exit(SKIP)
assert "opt_exefn - Empty" in open(log, errors="replace").read()

# 44100 Hz 16-bit stereo from the device's opening to its closing: the one-minute show, and its
# music in every second of it (the device opens before the first slide shows).
samples = array.array("h")
with open(RAW, "rb") as f:
    samples.frombytes(f.read())
seconds = len(samples) / 2 / 44100
assert 58 <= seconds <= 80, "%.1f s of audio for a 60 s show" % seconds
def rms(second):
    part = samples[second * 88200:(second + 1) * 88200]
    return math.sqrt(sum(v * v for v in part) / max(1, len(part)))
quiet = [s for s in range(3, 57) if rms(s) < 100]
assert not quiet, "silent seconds: %s" % quiet
print("the demo played in its window with %.1f s of sound and closed by itself" % seconds)
