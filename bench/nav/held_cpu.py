#!/usr/bin/env python3
"""CPU of a held slide with the navigation bar and the logo, software drawer, under a private Xvfb.

usage: held_cpu.py VIXPLAY VIXPACK WORK [SECONDS]

A 1280 x 720 show whose first slide holds at its end, with a logo and a classic bar at the
bottom; the player runs in a window (SDL's x11 driver, sound on the dummy driver), the mouse
rests outside the window. After 3 s of settling, the player's utime + stime from /proc/PID/stat
are sampled over SECONDS (default 10) and printed as percent of one core, with the load average.
A second run moves the mouse onto the bar once a second (hover re-renders); a third plays the
same show without bar and logo, the player's own cost of a held slide."""
import os, subprocess, sys, time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "app"))
from show_fixtures import NAV_MAIN, bmp, nav_skin_files, package, solid, virtual_display  # noqa: E402

VIXPLAY, VIXPACK, WORK = sys.argv[1:4]
SECONDS = float(sys.argv[4]) if len(sys.argv) > 4 else 10.0
PLAIN = ("opt_synchpos1=1000\r\nopt_synchpos2=2000\r\nopt_scr_full=0\r\nopt_scr_width=1280\r\n"
         "opt_scr_height=720\r\n")
MAIN = PLAIN + "opt_logo=1\r\nopt_logo_fn=logo.bmp\r\nopt_logo_pos=5\r\nopt_logo_size=15\r\n" + NAV_MAIN
SLIDES = [solid(0x804020, "Pers_EndAction=pause\r\n"), solid(0x204080)]
FILES = [("logo.bmp", bmp(160, 80, lambda x, y: (x, y * 3, 200)))] + nav_skin_files()


def cpu_ticks(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime, stime (fields 14 and 15)


def measure(display, show, hover):
    env = {k: v for k, v in os.environ.items() if k != "WAYLAND_DISPLAY"}
    env.update(DISPLAY=display, SDL_VIDEODRIVER="x11", SDL_AUDIODRIVER="dummy")
    subprocess.run(["xdotool", "mousemove", "1900", "1070"], env=env)
    p = subprocess.Popen([VIXPLAY, show, "-gdi"], env=env, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True)
    try:
        time.sleep(3)
        if p.poll() is not None:
            raise SystemExit("the player ended early (%d): %s" % (p.returncode, p.stderr.read()))
        window = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(p.pid)],
                                capture_output=True, text=True, env=env).stdout.split()
        hz = os.sysconf("SC_CLK_TCK")
        t0, c0 = time.monotonic(), cpu_ticks(p.pid)
        step = 0
        while time.monotonic() - t0 < SECONDS:
            if hover and window:
                # Over the bar's first and third button in turn (the bar is 20 % of 720 high).
                x = 640 - 108 + (0 if step % 2 else 144)
                subprocess.run(["xdotool", "mousemove", "--window", window[0], str(x), "650"], env=env)
                step += 1
            time.sleep(1)
        t1, c1 = time.monotonic(), cpu_ticks(p.pid)
        return 100.0 * (c1 - c0) / hz / (t1 - t0)
    finally:
        p.terminate()
        p.wait(timeout=30)


def main():
    os.makedirs(WORK, exist_ok=True)
    show = package(VIXPACK, WORK, "held", MAIN, SLIDES, FILES)
    plain = package(VIXPACK, WORK, "plain", PLAIN, SLIDES)
    runs = [("held slide, bar and logo", show, False),
            ("held slide, bar and logo, hover once a second", show, True),
            ("held slide alone", plain, False)]
    with virtual_display("1920x1080x24") as display:
        if not display:
            raise SystemExit("Xvfb did not start")
        for what, package_path, hover in runs:
            load = open("/proc/loadavg").read().split()[:3]
            pct = measure(display, package_path, hover)
            print("%s: %.2f %% of one core over %.0f s (load %s)" % (what, pct, SECONDS, " ".join(load)))


main()
