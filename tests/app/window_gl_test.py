# The window player drawing with OpenGL, under a virtual X server (Mesa's GLX on its software
# rasteriser; skipped when xvfb, xdotool or xwd is missing). What the window shows is compared with
# the software drawer's render of the same held frame, within the tolerance both drawers keep;
# when no OpenGL drawer can be had the show goes on in software after one log line.
import os, shutil, subprocess, sys, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from show_fixtures import (bmp, package, read_png, screenshot_of, solid, under_virtual_display,
                           visible_window, wait_for)

MODE, VIXPLAY, VIXPACK, WORK = sys.argv[1:5]
RED, GREEN = 0x0000FF, 0x00FF00  # the project's colour values (red low)
NO_SERVER = 75
NOT_USED = "OpenGL drawer not used: "

# Slide 1 (a picture at its own size over red) holds at its end, 1000 ms: slide 2 fades in over
# 500 ms from there, so the held frame shows slide 1.
FADE = "Pers_Effect=1\r\nEffect_Class=16\r\nEffect_Type=1\r\nEffectTime=500\r\n"
TIMES = "opt_synchpos1=1000\r\nopt_synchpos2=2000\r\nopt_scr_full=0\r\n" \
        "opt_scr_width=320\r\nopt_scr_height=200\r\n"
PAUSE = "Pers_EndAction=pause\r\n"
PICTURE = "object s:image\r\nImageName=q.bmp\r\nFitMode=None\r\nend\r\n"
SLIDES = [solid(RED, PAUSE + PICTURE), solid(GREEN, FADE + PAUSE)]
FILES = [("q.bmp", bmp(96, 64, lambda x, y: (x * 255 // 95, y * 255 // 63, (x ^ y) & 0xFF)))]
# Past this many pixels differing by more than 2 in a channel (0.5 %) the drawers disagree.
SHARE = 0.005


def env_for(**changes):
    env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY",)}
    env.update(SDL_AUDIODRIVER="dummy", SDL_VIDEODRIVER="x11",
               ASAN_OPTIONS="detect_leaks=0:abort_on_error=1")
    env.update(changes)
    return env


def far_pixels(shot, frame):
    """Pixels whose largest channel difference exceeds 2, and the largest difference seen."""
    w, h, rows = shot
    if (w, h) != (frame[0], frame[1]):
        return w * h, 255
    far, largest = 0, 0
    for y in range(h):
        a, b = rows[y], frame[4][y]
        for x in range(0, w * 3, 3):
            d = max(abs(a[x + i] - b[x + i]) for i in range(3))
            largest = max(largest, d)
            far += d > 2
    return far, largest


def gl_inner():
    os.makedirs(WORK, exist_ok=True)
    show = package(VIXPACK, WORK, "glshow", TIMES, SLIDES, FILES)
    frames = os.path.join(WORK, "frames")
    shutil.rmtree(frames, ignore_errors=True)
    headless = {k: v for k, v in env_for().items() if k != "DISPLAY"}
    headless["SDL_VIDEODRIVER"] = "dummy"
    for size, name in ((None, "320"), ("480x300", "480")):
        args = [VIXPLAY, show, "-render", os.path.join(frames, name), "-at", "1000"]
        subprocess.run(args + (["-size", size] if size else []), check=True,
                       capture_output=True, env=headless, timeout=120)
    held = read_png(os.path.join(frames, "320", "00001000.png"))
    larger = read_png(os.path.join(frames, "480", "00001000.png"))
    # The program under another name writes its log beside itself, out of other tests' way.
    player = os.path.join(WORK, "vixgl")
    if os.path.exists(player):
        os.remove(player)
    try:
        os.link(VIXPLAY, player)
    except OSError:
        shutil.copy(VIXPLAY, player)
    log = player + ".log"
    shot_path = os.path.join(WORK, "gl-shot.xwd")

    def run(args, check, env=None):
        if os.path.exists(log):
            os.remove(log)
        p = subprocess.Popen([player, show] + args, env=env or env_for(), stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, text=True)
        found = {"window": None}
        try:
            win = wait_for(visible_window(p, NO_SERVER, found), 60, "the window with %s" % args)
            check(p, win, lambda: screenshot_of(found["window"], shot_path))
            subprocess.run(["xdotool", "mousemove", "--window", win, "10", "10"], check=True)
            subprocess.run(["xdotool", "key", "q"], check=True)
            p.wait(timeout=30)
            err = p.stderr.read()
            assert p.returncode == 0, (args, p.returncode, err)
        finally:
            if p.poll() is None:
                p.kill()
                p.wait()
        text = open(log, encoding="utf-8", errors="replace").read() if os.path.exists(log) else ""
        return err, text

    def close_to(frame, shoot):
        far, largest = far_pixels(shoot(), frame)
        return far <= SHARE * frame[0] * frame[1]

    def held_slide(p, win, shoot):
        wait_for(lambda: close_to(held, shoot), 30, "the held slide drawn with OpenGL")
        # Still there later: presenting swapped the frame into the window, not a blank buffer.
        time.sleep(1.0)
        far, largest = far_pixels(shoot(), held)
        assert far <= SHARE * held[0] * held[1], ("pixels off the held frame", far, largest)
        print("-gl window: %d of %d pixels beyond 2 levels, largest difference %d"
              % (far, held[0] * held[1], largest))

    err, text = run(["-gl", "-filelog"], held_slide)
    assert NOT_USED not in err + text, (err, text)

    # The window takes a new size and the OpenGL drawer draws the show again at it.
    def resized(p, win, shoot):
        wait_for(lambda: close_to(held, shoot), 30, "the held slide before resizing")
        subprocess.run(["xdotool", "windowsize", win, "480", "300"], check=True)
        wait_for(lambda: close_to(larger, shoot), 30, "the held slide at 480x300")
    run(["-gl", "-resize"], resized)

    def exact(p, win, shoot):
        # The software drawer shows the render's pixels exactly.
        wait_for(lambda: far_pixels(shoot(), held)[0] == 0, 30, "the held slide in software")

    # No OpenGL context of the versions the drawer needs: one log line, then the software drawer.
    no_context = env_for(MESA_GL_VERSION_OVERRIDE="3.0", MESA_GLES_VERSION_OVERRIDE="2.0")
    err, text = run(["-gl", "-filelog"], exact, no_context)
    assert text.count(NOT_USED) == 1, text
    assert err.count(NOT_USED) == 1, err
    # Without -gl a software rasteriser counts as no device: the line names it, or says there
    # is no render node at all (then OpenGL is not even tried). A machine with a graphics device
    # draws with it here and writes no line.
    err, text = run(["-filelog"], exact)
    renderer = [l for l in text.splitlines() if NOT_USED in l]
    assert len(renderer) <= 1, text
    assert not renderer or any(s in renderer[0] for s in
                               ("llvmpipe", "softpipe", "swrast", "no render node")), text
    assert NOT_USED not in err, err
    # -gdi wins over -gl: software, and OpenGL is not even tried.
    err, text = run(["-gdi", "-gl", "-filelog"], exact)
    assert NOT_USED not in err + text, (err, text)
    os.remove(player)
    print("OpenGL window checks passed")


if MODE == "gl":
    sys.exit(under_virtual_display(__file__, "gl-inner", [VIXPLAY, VIXPACK, WORK], NO_SERVER))
elif MODE == "gl-inner":
    gl_inner()
else:
    raise SystemExit("unknown mode " + MODE)
