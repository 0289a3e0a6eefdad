# The window player end to end. "player": without a display server (SDL's dummy video driver),
# how the program ends in each case. "smoke": under a virtual X server (skipped when xvfb-run,
# xdotool or xwd is missing), what the window shows, compared pixel for pixel with the render
# mode, and the keys that steer it.
import os, shutil, signal, subprocess, sys, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from show_fixtures import (package, read_png, screenshot_of, solid, under_virtual_display,
                           visible_window, wait_for)

MODE, VIXPLAY, VIXPACK, WORK = sys.argv[1:5]
RED, GREEN, BLUE = 0x0000FF, 0x00FF00, 0xFF0000  # the project's colour values (red low)
# Slides 1 and 2 hold at their ends (1000 and 2000 ms) until a key or a click moves on; slide 2
# carries a box that goes to the next slide when clicked. Slides 2 and 3 fade in over 500 ms, so
# a held frame is the held slide's whatever slides the engine has loaded. 320x200 framed.
FADE = "Pers_Effect=1\r\nEffect_Class=16\r\nEffect_Type=1\r\nEffectTime=500\r\n"
TIMES = "opt_synchpos1=1000\r\nopt_synchpos2=2000\r\nopt_synchpos3=3000\r\nopt_scr_full=0\r\n" \
        "opt_scr_width=320\r\nopt_scr_height=200\r\n"
PAUSE = "Pers_EndAction=pause\r\n"
BOX = "object b:box\r\nSize=200,100\r\nAction=nextslide\r\nend\r\n"
HELD = [solid(RED, PAUSE), solid(GREEN, FADE + PAUSE + BOX), solid(BLUE, FADE)]
# A start window before the show: a one-slide grey dialog played by a second instance.
STARTING = TIMES + "stw_show=1\r\n[dialog_startup]\r\n" + solid(0x808080) + "[FileMap]\r\n"


def children_of(pid):
    try:
        return [int(c) for c in open("/proc/%d/task/%d/children" % (pid, pid)).read().split()]
    except OSError:
        return []


def base_env(**changes):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env["SDL_AUDIODRIVER"] = "dummy"
    for k, v in changes.items():
        if v is None:
            env.pop(k, None)
        else:
            env[k] = v
    return env


def free_display():
    for n in range(99, 200):
        if not os.path.exists("/tmp/.X11-unix/X%d" % n) and not os.path.exists("/tmp/.X%d-lock" % n):
            return ":%d" % n
    raise AssertionError("no free display number")


def player_checks():
    os.makedirs(WORK, exist_ok=True)
    closing = package(VIXPACK, WORK, "closing", "opt_repeat=close\r\nopt_synchpos1=300\r\n"
                      "opt_synchpos2=600\r\nopt_scr_full=0\r\nopt_scr_width=160\r\nopt_scr_height=120\r\n",
                      [solid(RED), solid(GREEN)])
    # (what, show, environment, exit code, what stderr holds, time limit in s). The limits only
    # tell a refusal from a hang; a sanitized build on a loaded machine takes seconds to start.
    cases = [
        ("a closing show plays to its end", closing, base_env(SDL_VIDEODRIVER="dummy"), 0, "", 60),
        # SDL probes its desktop drivers here, which leave allocations behind when they fail.
        ("no server behind DISPLAY", closing,
         base_env(SDL_VIDEODRIVER=None, DISPLAY=free_display(), ASAN_OPTIONS="detect_leaks=0"), 3,
         "no window can be made", 15),
        ("no display at all", closing, base_env(SDL_VIDEODRIVER=None, ASAN_OPTIONS="detect_leaks=0"),
         3, "no window can be made", 15),
        ("SDL video does not start", closing, base_env(SDL_VIDEODRIVER="no-such-driver"), 3,
         "no window can be made", 15),
        ("the show does not open", os.path.join(WORK, "missing.dat"),
         base_env(SDL_VIDEODRIVER="dummy"), 1, "missing.dat", 10),
    ]
    for what, show, env, code, text, limit in cases:
        began = time.monotonic()
        r = subprocess.run([VIXPLAY, show], env=env, capture_output=True, text=True, timeout=120)
        took = time.monotonic() - began
        assert r.returncode == code, (what, r.returncode, r.stderr)
        assert text in r.stderr, (what, r.stderr)
        assert took <= limit, (what, took)

    # No show named and none appended: the program's own path is the show it cannot load.
    r = subprocess.run([VIXPLAY], env=base_env(SDL_VIDEODRIVER="dummy"), capture_output=True,
                       text=True, timeout=60)
    assert r.returncode == 1, (r.returncode, r.stderr)
    assert "Can`t Load Executable" in r.stderr and os.path.realpath(VIXPLAY) in r.stderr, r.stderr

    # A show guarded by a password, with no display and no terminal to ask on: one message,
    # exit 1, nothing played.
    guarded = package(VIXPACK, WORK, "guarded", TIMES + "opt_usepass=1\r\nopt_pass=x\r\n", HELD)
    r = subprocess.run([VIXPLAY, guarded], env=base_env(SDL_VIDEODRIVER="dummy"),
                       stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
    assert r.returncode == 1, (r.returncode, r.stderr)
    assert r.stderr.count("password") == 1, r.stderr

    # A screen-saver build plays only with "/s": without it, exit 0 at once.
    held = package(VIXPACK, WORK, "held", TIMES, HELD)
    saver = os.path.join(WORK, "x.scr")
    if os.path.exists(saver):
        os.remove(saver)
    try:
        os.link(VIXPLAY, saver)
    except OSError:
        shutil.copy(VIXPLAY, saver)
    r = subprocess.run([saver, "-exename", held], env=base_env(SDL_VIDEODRIVER="dummy"),
                       capture_output=True, text=True, timeout=30)
    assert r.returncode == 0, (r.returncode, r.stderr)
    p = subprocess.Popen([saver, "-exename", held, "/s"], env=base_env(SDL_VIDEODRIVER="dummy"),
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    time.sleep(1.5)
    assert p.poll() is None, ("the screen saver did not play", p.stderr.read())
    p.send_signal(signal.SIGTERM)
    _, err = p.communicate(timeout=10)
    assert p.returncode == 0, (p.returncode, err)
    os.remove(saver)

    # A start window that ends without saying "go on" (exit code 0) ends the program.
    starting = package(VIXPACK, WORK, "starting", STARTING, HELD)
    p = subprocess.Popen([VIXPLAY, starting], env=base_env(SDL_VIDEODRIVER="dummy"),
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    try:
        end = time.monotonic() + 30
        while not children_of(p.pid) and time.monotonic() < end:
            assert p.poll() is None, ("ended before its start window", p.stderr.read())
            time.sleep(0.05)
        child = children_of(p.pid)
        assert child, "no start window was started"
        time.sleep(0.5)
        os.kill(child[0], signal.SIGTERM)
        _, err = p.communicate(timeout=10)
        assert p.returncode == 0, (p.returncode, err)
    finally:
        if p.poll() is None:
            p.kill()
            p.wait()

    # SIGTERM asks the player to close: exit 0.
    p = subprocess.Popen([VIXPLAY, held], env=base_env(SDL_VIDEODRIVER="dummy"),
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    time.sleep(1.5)
    assert p.poll() is None, p.stderr.read()
    p.send_signal(signal.SIGTERM)
    _, err = p.communicate(timeout=10)
    assert p.returncode == 0, (p.returncode, err)
    print("window player checks passed")


NO_SERVER = 75  # smoke-inner: the player could not reach the virtual server


def smoke_outer():
    return under_virtual_display(__file__, "smoke-inner", [VIXPLAY, VIXPACK, WORK], NO_SERVER)


def smoke_inner():
    os.makedirs(WORK, exist_ok=True)
    show = package(VIXPACK, WORK, "smoke", TIMES, HELD)
    frames = os.path.join(WORK, "frames")
    shutil.rmtree(frames, ignore_errors=True)
    subprocess.run([VIXPLAY, show, "-render", frames, "-at", "1000,1700,2700"], check=True,
                   capture_output=True, env=base_env(SDL_VIDEODRIVER="dummy"), timeout=120)
    held_frame = read_png(os.path.join(frames, "00001000.png"))
    second_frame = read_png(os.path.join(frames, "00001700.png"))
    third_frame = read_png(os.path.join(frames, "00002700.png"))

    # The desktop libraries SDL loads for X leave allocations behind at exit (the session bus):
    # leaks are checked in the runs without X.
    env = base_env(SDL_VIDEODRIVER="x11", DISPLAY=os.environ["DISPLAY"],
                   ASAN_OPTIONS="detect_leaks=0:abort_on_error=1")
    p = subprocess.Popen([VIXPLAY, show], env=env, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True)
    current = {"window": None}

    def window_of(p):
        return visible_window(p, NO_SERVER, current)

    try:
        win = wait_for(window_of(p), 30, "the window")
        shot = os.path.join(WORK, "shot.xwd")

        def screenshot():
            return screenshot_of(current["window"], shot)

        def differing(frame):
            w, h, rows = screenshot()
            if (w, h) != (frame[0], frame[1]):
                return w * h
            return sum(1 for y in range(h) for x in range(0, w * 3, 3)
                       if rows[y][x:x + 3] != frame[4][y][x:x + 3])

        def shows(frame):
            return differing(frame) == 0

        # Slide 1 holds at 1000 ms: the window shows what the render mode draws there, and
        # still does well after that time.
        wait_for(lambda: shows(held_frame), 20, "the held slide")
        time.sleep(1.5)
        assert shows(held_frame), ("pixels off the held frame", differing(held_frame))

        subprocess.run(["xdotool", "mousemove", "--window", win, "10", "10"], check=True)
        subprocess.run(["xdotool", "key", "Right"], check=True)
        wait_for(lambda: shows(second_frame), 10, "slide 2 after Right")
        # Held at its end, slide 2 stays until its box is clicked (press and release on it).
        time.sleep(1.0)
        assert shows(second_frame), ("pixels off held slide 2", differing(second_frame))
        subprocess.run(["xdotool", "mousemove", "--window", win, "160", "100", "click", "1"],
                       check=True)
        wait_for(lambda: shows(third_frame), 10, "slide 3 after the click")

        subprocess.run(["xdotool", "key", "Escape"], check=True)
        began = time.monotonic()
        p.wait(timeout=30)
        took = time.monotonic() - began
        err = p.stderr.read()
        assert p.returncode == 0, (p.returncode, err)
        assert took <= 2, took
    finally:
        if p.poll() is None:
            p.kill()
            p.wait()

    # q, which the show leaves unbound, closes too.
    p = subprocess.Popen([VIXPLAY, show], env=env, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True)
    try:
        win = wait_for(window_of(p), 30, "the window again")
        wait_for(lambda: shows(held_frame), 20, "the held slide again")
        subprocess.run(["xdotool", "mousemove", "--window", win, "10", "10"], check=True)
        subprocess.run(["xdotool", "key", "q"], check=True)
        p.wait(timeout=30)
        assert p.returncode == 0, (p.returncode, p.stderr.read())
    finally:
        if p.poll() is None:
            p.kill()
            p.wait()
    # "-slide 2" starts on slide 2 (slide 1 would hold forever). F11 and Alt+Enter go to full
    # screen and back; the virtual server has no window manager to resize the window, so only
    # that the player stays up and still takes keys is checked.
    def run(args, check, which=show):
        p = subprocess.Popen([VIXPLAY, which] + args, env=env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, text=True)
        try:
            win = wait_for(window_of(p), 30, "the window with " + " ".join(args))
            check(p, win)
            subprocess.run(["xdotool", "mousemove", "--window", win, "10", "10"], check=True)
            subprocess.run(["xdotool", "key", "q"], check=True)
            p.wait(timeout=30)
            err = p.stderr.read()
            assert p.returncode == 0, (args, p.returncode, err)
            return err
        finally:
            if p.poll() is None:
                p.kill()
                p.wait()

    def full_screen_keys(p, win):
        wait_for(lambda: shows(second_frame), 20, "slide 2 at the start")
        subprocess.run(["xdotool", "mousemove", "--window", win, "10", "10"], check=True)
        subprocess.run(["xdotool", "key", "F11"], check=True)
        time.sleep(0.5)
        subprocess.run(["xdotool", "key", "alt+Return"], check=True)
        time.sleep(0.5)
        assert p.poll() is None, p.stderr.read()
    run(["-slide", "2"], full_screen_keys)
    # The show repeats, so slide 3 shows for half a second only; this copy ends on it.
    # Its slide 3 carries a box that runs a Windows program: a click runs nothing, and says why.
    windows_program = "object w:box\r\nSize=200,100\r\nAction=runapp(\"notepad.exe readme.txt\")" \
                      "\r\nend\r\n"
    held3 = package(VIXPACK, WORK, "smoke3", TIMES + "opt_repeat=stop\r\n",
                    HELD[:2] + [solid(BLUE, FADE + windows_program)])

    subprocess.run([VIXPLAY, held3, "-render", os.path.join(frames, "smoke3"), "-at", "2700"],
                   check=True, capture_output=True, env=base_env(SDL_VIDEODRIVER="dummy"),
                   timeout=120)
    boxed_third = read_png(os.path.join(frames, "smoke3", "00002700.png"))

    def slide3_and_its_program(p, win):
        wait_for(lambda: shows(boxed_third), 20, "slide 3 at the start")
        subprocess.run(["xdotool", "mousemove", "--window", win, "160", "100", "click", "1"],
                       check=True)
        time.sleep(1.0)
        assert p.poll() is None, p.stderr.read()
        assert shows(boxed_third), "the click changed the picture"
    err = run(["-slide", "3"], slide3_and_its_program, held3)
    assert "Not started: notepad.exe readme.txt" in err, err

    # "-resize": the window takes a new size and the show is drawn again at it, exactly as the
    # render mode draws that size.
    subprocess.run([VIXPLAY, show, "-render", frames, "-at", "1000", "-size", "480x300"],
                   check=True, capture_output=True, env=base_env(SDL_VIDEODRIVER="dummy"),
                   timeout=120)
    larger_frame = read_png(os.path.join(frames, "00001000.png"))

    def resized(p, win):
        wait_for(lambda: shows(held_frame), 20, "the held slide before resizing")
        subprocess.run(["xdotool", "windowsize", win, "480", "300"], check=True)
        wait_for(lambda: shows(larger_frame), 20, "the held slide at 480x300")
    run(["-resize"], resized)
    # "run presentation and return": a click on the box opens the second show; Esc there ends it
    # and comes back to the first at the slide it left.
    second = package(VIXPACK, WORK, "second", "opt_synchpos1=1000\r\nopt_scr_full=0\r\n"
                     "opt_scr_width=320\r\nopt_scr_height=200\r\n", [solid(GREEN, PAUSE)])
    jump = "object b:box\r\nSize=200,100\r\nAction=runpresentationandreturn(\"../second/show.dat\")" \
           "\r\nend\r\n"
    first = package(VIXPACK, WORK, "first", TIMES, [solid(RED, PAUSE + jump)] + HELD[1:])
    for which, name in ((first, "first"), (second, "second")):
        subprocess.run([VIXPLAY, which, "-render", os.path.join(frames, name), "-at", "1000"],
                       check=True, capture_output=True, env=base_env(SDL_VIDEODRIVER="dummy"),
                       timeout=120)
    first_frame = read_png(os.path.join(frames, "first", "00001000.png"))
    second_shown = read_png(os.path.join(frames, "second", "00001000.png"))

    def there_and_back(p, win):
        wait_for(lambda: shows(first_frame), 20, "the first show")
        subprocess.run(["xdotool", "mousemove", "--window", win, "160", "100", "click", "1"],
                       check=True)
        wait_for(lambda: shows(second_shown), 20, "the second show after the click")
        subprocess.run(["xdotool", "key", "Escape"], check=True)
        wait_for(lambda: shows(first_frame), 20, "the first show again after Esc")
        assert p.poll() is None, p.stderr.read()
    run([], there_and_back, first)

    # The start window's Enter says "go on" (exit code 1): the show's own window then plays.
    starting = package(VIXPACK, WORK, "starting", STARTING, HELD)
    p = subprocess.Popen([VIXPLAY, starting], env=env, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True)
    try:
        def start_window():
            if p.poll() is not None:
                why = p.stderr.read()
                if "no window can be made" in why:
                    print("the start window found no X server: " + why.strip())
                    sys.exit(NO_SERVER)
                raise AssertionError("ended (%d) before its start window showed: %s"
                                     % (p.returncode, why))
            kids = children_of(p.pid)
            if not kids:
                return None
            r = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(kids[0])],
                               capture_output=True, text=True)
            return r.stdout.split()[0] if r.returncode == 0 and r.stdout.split() else None
        wait_for(start_window, 60, "the start window")
        time.sleep(0.5)

        # The window found first may already be gone (X answers BadWindow): find it afresh.
        def pointer_on_start_window():
            w = start_window()
            return w and subprocess.run(["xdotool", "mousemove", "--window", w, "10", "10"],
                                        capture_output=True).returncode == 0
        wait_for(pointer_on_start_window, 30, "the pointer on the start window")
        subprocess.run(["xdotool", "key", "Return"], check=True)
        wait_for(window_of(p), 30, "the show's window after the start window")
        wait_for(lambda: shows(held_frame), 20, "the held slide after the start window")
        subprocess.run(["xdotool", "key", "q"], check=True)
        p.wait(timeout=30)
        assert p.returncode == 0, (p.returncode, p.stderr.read())
    finally:
        if p.poll() is None:
            p.kill()
            p.wait()
    print("window smoke checks passed")
    return 0


if MODE == "player":
    player_checks()
elif MODE == "smoke":
    sys.exit(smoke_outer())
elif MODE == "smoke-inner":
    sys.exit(smoke_inner())
else:
    sys.exit("unknown mode " + MODE)
