# The overlay layer end to end: the logo and the navigation bar of a show package. "render":
# rendered frames carry the logo and never the bar. "window": under a virtual X server (skipped
# without Xvfb, xdotool or xwd), the bar where its placement puts it, a button's hover texture,
# a click on "forward" showing slide 2 and "exit" ending the player.
import os, shutil, subprocess, sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from show_fixtures import (CYAN, NAV_MAIN, WHITE, bmp, nav_skin_files, package, read_png,
                           screenshot_of, solid, under_virtual_display, visible_window, wait_for)

MODE, VIXPLAY, VIXPACK, WORK = sys.argv[1:5]
NO_SERVER = 78
RED, GREEN = 0x0000FF, 0x00FF00  # the project's colour values (red low)
YELLOW = (255, 255, 0)
# 320x200; slide 1 holds at its end until something moves on. The logo (40 x 20) is drawn 40
# pixels high at the left-top corner: (0, 0)-(80, 40). The bar (60 x 20) is drawn 40 high at the
# bottom centre: (100, 160)-(220, 200), its buttons home, forward and exit 40 wide each.
TIMES = "opt_synchpos1=1000\r\nopt_synchpos2=2000\r\nopt_synchpos3=3000\r\nopt_scr_full=0\r\n" \
        "opt_scr_width=320\r\nopt_scr_height=200\r\n"
LOGO = "opt_logo=1\r\nopt_logo_fn=logo.bmp\r\nopt_logo_pos=5\r\nopt_logo_size=20\r\n"
# Slide 2 fades in, so the frame at 1000 ms is slide 1 held.
FADE = "Pers_Effect=1\r\nEffect_Class=16\r\nEffect_Type=1\r\nEffectTime=500\r\n"
SLIDES = [solid(RED, "Pers_EndAction=pause\r\n"), solid(GREEN, FADE + "Pers_EndAction=pause\r\n"),
          solid(RED) + "[dialog_help]\r\nobject b:box\r\nSize=200,100\r\nColor1=0,0,255\r\nend\r\n"]
AUTO_HIDE = "opt_hidenavbar=1\r\nopt_nav_hideinterval=2\r\nopt_nav_hidefadeout=300\r\n" \
            "opt_nav_fadein=200\r\n"
FILES = [("logo.bmp", bmp(40, 20, lambda x, y: YELLOW))] + nav_skin_files()
BAR = (100, 160, 220, 200)
ENV = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
ENV["SDL_AUDIODRIVER"] = "dummy"


def pixel(rows, x, y):
    return tuple(rows[y][x * 3:x * 3 + 3])


def render_frames(show, times):
    out = os.path.join(WORK, "frames")
    shutil.rmtree(out, ignore_errors=True)
    r = subprocess.run([VIXPLAY, show, "-render", out, "-at", ",".join(str(t) for t in times)],
                       env=dict(ENV, SDL_VIDEODRIVER="dummy"), capture_output=True, text=True,
                       timeout=120)
    assert r.returncode == 0, r.stderr
    return [read_png(os.path.join(out, "%08d.png" % t)) for t in times]


def render_checks():
    os.makedirs(WORK, exist_ok=True)
    show = package(VIXPACK, WORK, "overlay", TIMES + LOGO + NAV_MAIN, SLIDES, FILES)
    for frame in render_frames(show, [500, 1000]):
        w, h, _, _, rows = frame
        assert (w, h) == (320, 200), (w, h)
        assert pixel(rows, 40, 20) == YELLOW, pixel(rows, 40, 20)
        assert pixel(rows, 100, 100) == (255, 0, 0)
        # Where the bar is on screen, the frame shows the slide.
        for x in range(BAR[0], BAR[2], 7):
            for y in range(BAR[1], BAR[3], 7):
                assert pixel(rows, x, y) == (255, 0, 0), (x, y, pixel(rows, x, y))
    print("overlay render checks passed")
    return 0


def blue_pixels(rows):
    return sum(1 for y in range(0, len(rows), 4) for x in range(0, len(rows[y]) // 3, 4)
               if rows[y][x * 3:x * 3 + 3] == b"\x00\x00\xff")


def window_outer():
    return under_virtual_display(__file__, "window-inner", [VIXPLAY, VIXPACK, WORK], NO_SERVER)


def window_inner():
    os.makedirs(WORK, exist_ok=True)
    show = package(VIXPACK, WORK, "overlay", TIMES + LOGO + NAV_MAIN, SLIDES, FILES)
    held = render_frames(show, [1000])[0]
    env = dict(ENV, SDL_VIDEODRIVER="x11", DISPLAY=os.environ["DISPLAY"],
               ASAN_OPTIONS="detect_leaks=0:abort_on_error=1")
    p = subprocess.Popen([VIXPLAY, show], env=env, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True)
    shot = os.path.join(WORK, "shot.xwd")
    current = {}

    def screenshot():
        return screenshot_of(current["window"], shot)

    def bar_shown():
        w, h, rows = screenshot()
        if (w, h) != (320, 200):
            return False
        # Outside the bar the window is the rendered frame; on the bar its normal textures.
        for y in range(0, h, 3):
            for x in range(0, w, 3):
                inside = BAR[0] <= x < BAR[2] and BAR[1] <= y < BAR[3]
                if not inside and rows[y][x * 3:x * 3 + 3] != held[4][y][x * 3:x * 3 + 3]:
                    return False
        return all(pixel(rows, x, 163) == WHITE for x in (103, 143, 183))

    try:
        win = wait_for(visible_window(p, NO_SERVER, current), 30, "the window")
        wait_for(bar_shown, 20, "the held slide with the bar")
        # F1 opens the show's help dialog (a blue box) over the held slide; Esc closes it and
        # the player goes on.
        subprocess.run(["xdotool", "key", "--window", win, "F1"], check=True)
        wait_for(lambda: blue_pixels(screenshot()[2]) > 1000, 10, "the help dialog")
        subprocess.run(["xdotool", "key", "--window", win, "Escape"], check=True)
        wait_for(lambda: blue_pixels(screenshot()[2]) == 0, 10, "the help dialog to close")
        assert p.poll() is None, "Esc closing the dialog ended the player"
        wait_for(bar_shown, 10, "the held slide with the bar after the dialog")
        # Hover on "forward": its background turns cyan, the others stay white.
        subprocess.run(["xdotool", "mousemove", "--window", win, "145", "165"], check=True)
        wait_for(lambda: pixel(screenshot()[2], 143, 163) == CYAN, 10, "the hover texture")
        assert pixel(screenshot()[2], 103, 163) == WHITE
        # A click on "forward" shows slide 2.
        subprocess.run(["xdotool", "click", "1"], check=True)
        wait_for(lambda: pixel(screenshot()[2], 160, 60) == (0, 255, 0), 10, "slide 2")
        # "exit" ends the player with 0.
        subprocess.run(["xdotool", "mousemove", "--window", win, "185", "165", "click", "1"], check=True)
        p.wait(timeout=30)
        assert p.returncode == 0, (p.returncode, p.stderr.read())
    finally:
        if p.poll() is None:
            p.kill()
            p.wait()
    auto_hide_checks(env, shot)
    print("overlay window checks passed")
    return 0


def auto_hide_checks(env, shot):
    """With auto-hide after 2 s of rest, the bar fades out until the window equals the rendered
    frame pixel for pixel; a 10-px move brings it back."""
    show = package(VIXPACK, WORK, "autohide", TIMES + LOGO + NAV_MAIN + AUTO_HIDE, SLIDES, FILES)
    held = render_frames(show, [1000])[0]
    p = subprocess.Popen([VIXPLAY, show], env=env, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True)
    current = {}
    try:
        win = wait_for(visible_window(p, NO_SERVER, current), 30, "the auto-hide window")
        wait_for(lambda: screenshot_of(current["window"], shot)[2] == held[4], 20,
                 "the bar to hide")
        subprocess.run(["xdotool", "mousemove", "--window", win, "40", "100"], check=True)
        subprocess.run(["xdotool", "mousemove", "--window", win, "50", "100"], check=True)
        wait_for(lambda: pixel(screenshot_of(current["window"], shot)[2], 103, 163) == WHITE, 10,
                 "the bar to come back")
    finally:
        if p.poll() is None:
            p.kill()
            p.wait()


if MODE == "render":
    sys.exit(render_checks())
elif MODE == "window":
    sys.exit(window_outer())
elif MODE == "window-inner":
    sys.exit(window_inner())
