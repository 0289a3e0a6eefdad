# A show guarded by a password, end to end. "terminal": without a display, the no-echo prompt on
# a terminal (through script(1)) lets the right password through and refuses a wrong one.
# "window": under a virtual X server (skipped without Xvfb, xdotool or xwd), the password dialog
# comes first; the right password typed there plays the show, a wrong one ends the program.
import os, select, shutil, subprocess, sys, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from show_fixtures import package, read_png, screenshot_of, solid, under_virtual_display, wait_for

MODE, VIXPLAY, VIXPACK, WORK = sys.argv[1:5]
NO_SERVER = 75
SKIP = 77
PASSWORD = "Open Sesame"
# Slide 1 holds at 1000 ms; 320x200 framed.
MAIN = ("opt_synchpos1=1000\r\nopt_synchpos2=2000\r\nopt_scr_full=0\r\nopt_scr_width=320\r\n"
        "opt_scr_height=200\r\n")
SLIDES = [solid(0x2080C0, "Pers_EndAction=pause\r\n"), solid(0x00FF00)]


def env_without_display(**changes):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env["SDL_AUDIODRIVER"] = "dummy"
    env.update(changes)
    return env


def shows():
    os.makedirs(WORK, exist_ok=True)
    open_show = package(VIXPACK, WORK, "open", MAIN, SLIDES)
    guarded = package(VIXPACK, WORK, "guarded", MAIN + "opt_usepass=1\r\nopt_pass=%s\r\n" % PASSWORD,
                      SLIDES)
    return open_show, guarded


def render(show, folder):
    shutil.rmtree(folder, ignore_errors=True)
    subprocess.run([VIXPLAY, show, "-render", folder, "-at", "1000"], check=True, capture_output=True,
                   stdin=subprocess.DEVNULL, env=env_without_display(SDL_VIDEODRIVER="dummy"), timeout=120)
    return read_png(os.path.join(folder, "00001000.png"))


def through_terminal(args, typed):
    """Runs vixplay on a terminal of its own, types `typed` once the prompt shows; returns
    (exit code, everything the terminal showed)."""
    command = " ".join("'%s'" % a for a in [VIXPLAY] + args)
    p = subprocess.Popen(["script", "-qec", command, "/dev/null"], stdin=subprocess.PIPE,
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                         env=env_without_display(SDL_VIDEODRIVER="dummy"))
    seen = b""
    end = time.monotonic() + 60
    while b"Enter password:" not in seen and time.monotonic() < end and p.poll() is None:
        ready, _, _ = select.select([p.stdout], [], [], 0.5)
        if ready:
            seen += os.read(p.stdout.fileno(), 4096)
    assert b"Enter password:" in seen, seen
    p.stdin.write(typed.encode() + b"\r")
    p.stdin.flush()
    out, _ = p.communicate(timeout=120)
    return p.returncode, (seen + out).decode(errors="replace")


def terminal_checks():
    if not shutil.which("script"):
        print("script(1) missing: skipped")
        return SKIP
    open_show, guarded = shows()
    want = render(open_show, os.path.join(WORK, "want"))
    folder = os.path.join(WORK, "got")
    shutil.rmtree(folder, ignore_errors=True)
    code, shown = through_terminal([guarded, "-render", folder, "-at", "1000"], PASSWORD)
    assert code == 0, (code, shown)
    assert "Password required" in shown, shown
    assert PASSWORD not in shown, "the password was echoed: " + shown
    assert read_png(os.path.join(folder, "00001000.png")) == want
    for typed in ("open sesame", "Open Sesame ", ""):
        shutil.rmtree(folder, ignore_errors=True)
        code, shown = through_terminal([guarded, "-render", folder, "-at", "1000"], typed)
        assert code == 1, (typed, code, shown)
        assert "password refused" in shown, (typed, shown)
        assert not os.path.exists(os.path.join(folder, "00001000.png")), typed
    # No terminal and no display: refused at once.
    r = subprocess.run([VIXPLAY, guarded, "-render", folder, "-at", "1000"], stdin=subprocess.DEVNULL,
                       capture_output=True, text=True, env=env_without_display(SDL_VIDEODRIVER="dummy"),
                       timeout=60)
    assert r.returncode == 1 and "password refused" in r.stderr, (r.returncode, r.stderr)
    print("terminal password checks passed")
    return 0


def window_inner():
    open_show, guarded = shows()
    want = render(open_show, os.path.join(WORK, "want"))
    env = env_without_display(SDL_VIDEODRIVER="x11", DISPLAY=os.environ["DISPLAY"],
                              ASAN_OPTIONS="detect_leaks=0:abort_on_error=1")

    def dialog_of(p):
        def find():
            if p.poll() is not None:
                why = p.stderr.read()
                if p.returncode == 3:
                    sys.exit(NO_SERVER)
                raise AssertionError("the player ended (%d) before its dialog: %s" % (p.returncode, why))
            r = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(p.pid),
                                "--name", "^Password required$"], capture_output=True, text=True)
            return r.stdout.split()[0] if r.returncode == 0 and r.stdout.split() else None
        return find

    def type_into(win, text):
        time.sleep(0.5)  # a loaded machine: let the dialog take its first events
        subprocess.run(["xdotool", "windowfocus", "--sync", win], check=True)
        subprocess.run(["xdotool", "type", "--delay", "30", text], check=True)
        subprocess.run(["xdotool", "key", "Return"], check=True)

    # The right password: the dialog goes, the show plays as the render mode draws it.
    p = subprocess.Popen([VIXPLAY, guarded], env=env, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True)
    try:
        dialog = wait_for(dialog_of(p), 60, "the password dialog")
        type_into(dialog, PASSWORD)
        def main_window():
            if p.poll() is not None:
                raise AssertionError("the player ended (%d): %s" % (p.returncode, p.stderr.read()))
            r = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(p.pid),
                                "--name", "^VixViewer"], capture_output=True, text=True)
            return r.stdout.split()[0] if r.returncode == 0 and r.stdout.split() else None
        win = wait_for(main_window, 60, "the show's window")
        shot = os.path.join(WORK, "shot.xwd")

        def same():
            w, h, rows = screenshot_of(win, shot)
            return (w, h) == (want[0], want[1]) and all(
                rows[y][x:x + 3] == want[4][y][x:x + 3] for y in range(h) for x in range(0, w * 3, 3))
        wait_for(same, 30, "the guarded show's first slide")
        subprocess.run(["xdotool", "mousemove", "--window", win, "10", "10"], check=True)
        subprocess.run(["xdotool", "key", "q"], check=True)
        p.wait(timeout=30)
        assert p.returncode == 0, (p.returncode, p.stderr.read())
    finally:
        if p.poll() is None:
            p.kill()
            p.wait()

    # A wrong one (another case) and Esc: exit 1, "password refused", no show window.
    for typed in ("open sesame", None):
        p = subprocess.Popen([VIXPLAY, guarded], env=env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, text=True)
        try:
            dialog = wait_for(dialog_of(p), 60, "the password dialog")
            if typed is None:
                subprocess.run(["xdotool", "windowfocus", "--sync", dialog], check=True)
                subprocess.run(["xdotool", "key", "Escape"], check=True)
            else:
                type_into(dialog, typed)
            p.wait(timeout=30)
            err = p.stderr.read()
            assert p.returncode == 1, (typed, p.returncode, err)
            assert "password refused" in err, (typed, err)
        finally:
            if p.poll() is None:
                p.kill()
                p.wait()
    print("window password checks passed")
    return 0


if MODE == "terminal":
    sys.exit(terminal_checks())
elif MODE == "window":
    sys.exit(under_virtual_display(__file__, "window-inner", [VIXPLAY, VIXPACK, WORK], NO_SERVER))
elif MODE == "window-inner":
    sys.exit(window_inner())
else:
    sys.exit("unknown mode " + MODE)
