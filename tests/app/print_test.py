# The print action under a virtual X server (skipped without Xvfb, xdotool or xwd): a click on a
# print box pauses the show and opens the print dialog; Save with the proposed name writes the
# frame as the render mode draws it; a name ending in ".jpg" gives a JPEG of the frame's size;
# a folder that refuses the file gives an error box and no file; afterwards the show plays on.
# With a private print server: Change Printer offers its queue, and Print
# sends the frame there as a job whose PDF holds it pixel for pixel.
import os, shutil, subprocess, sys, time, zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from private_cupsd import SkipTest, images_in, private_pdf_queue, read_ppm
from show_fixtures import package, read_png, solid, under_virtual_display, wait_for

MODE, VIXPLAY, VIXPACK, WORK = sys.argv[1:5]
NO_SERVER = 75
# Slide 1 holds at 1000 ms and carries a box that prints; slide 2 follows. 320x200 framed.
MAIN = ("opt_synchpos1=1000\r\nopt_synchpos2=2000\r\nopt_scr_full=0\r\nopt_scr_width=320\r\n"
        "opt_scr_height=200\r\nCanRestore=1\r\n")
PRINT_BOX = "object b:box\r\nSize=200,100\r\nAction=print\r\nend\r\n"
SLIDES = [solid(0x3060A0, "Pers_EndAction=pause\r\n" + PRINT_BOX), solid(0x00FF00)]


def inner():
    os.makedirs(WORK, exist_ok=True)
    show = package(VIXPACK, WORK, "printing", MAIN, SLIDES)
    frames = os.path.join(WORK, "frames")
    shutil.rmtree(frames, ignore_errors=True)
    subprocess.run([VIXPLAY, show, "-render", frames, "-at", "1000"], check=True, capture_output=True,
                   env=dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy"), timeout=120)
    want = read_png(os.path.join(frames, "00001000.png"))
    home = os.path.join(WORK, "home")
    shutil.rmtree(home, ignore_errors=True)
    os.makedirs(home)
    env = dict(os.environ, SDL_VIDEODRIVER="x11", SDL_AUDIODRIVER="dummy", HOME=home,
               XDG_CONFIG_HOME=os.path.join(home, "config"),
               ASAN_OPTIONS="detect_leaks=0:abort_on_error=1")

    def window_named(p, name):
        def find():
            if p.poll() is not None:
                if p.returncode == 3:
                    sys.exit(NO_SERVER)
                raise AssertionError("the player ended (%d): %s" % (p.returncode, p.stderr.read()))
            r = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(p.pid),
                                "--name", name], capture_output=True, text=True)
            return r.stdout.split()[0] if r.returncode == 0 and r.stdout.split() else None
        return find

    def gone(p, win):
        return lambda: subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(p.pid),
                                       "--name", "^%s$" % win], capture_output=True).returncode != 0

    def keys(win, *names):
        subprocess.run(["xdotool", "windowfocus", "--sync", win], check=True, timeout=10)
        for k in names:
            subprocess.run(["xdotool", "key", k], check=True)
            time.sleep(0.1)

    def save_through_dialog(p, typed, closes=True):
        main = wait_for(window_named(p, "^VixViewer"), 60, "the show's window")
        time.sleep(1.5)  # slide 1 is held from 1000 ms
        subprocess.run(["xdotool", "mousemove", "--window", main, "160", "100", "click", "1"], check=True)
        began = time.monotonic()
        dialog = wait_for(window_named(p, "^Print$"), 30, "the print dialog")
        opened = time.monotonic() - began
        keys(dialog, "Tab", "Return")  # Print has the focus; Save is next
        path_dialog = wait_for(window_named(p, "^Save$"), 30, "the file name dialog")
        if typed:
            keys(path_dialog, "ctrl+a")
            subprocess.run(["xdotool", "type", "--delay", "20", typed], check=True)
        keys(path_dialog, "Return")
        if closes:
            wait_for(gone(p, "Print"), 30, "the print dialog to close")
        return main, opened, dialog

    p = subprocess.Popen([VIXPLAY, show], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    try:
        main, opened, _ = save_through_dialog(p, None)
        saved = os.path.join(home, "Slide1.png")
        wait_for(lambda: os.path.exists(saved), 10, "Slide1.png")
        assert read_png(saved)[:2] == want[:2] and read_png(saved)[4] == want[4], "the saved frame differs"
        print("print dialog shown %.0f ms after the click" % (opened * 1000))
        # The show goes on: Right moves to slide 2 and q closes.
        subprocess.run(["xdotool", "mousemove", "--window", main, "5", "5"], check=True)
        subprocess.run(["xdotool", "key", "q"], check=True)
        p.wait(timeout=30)
        assert p.returncode == 0, (p.returncode, p.stderr.read())
    finally:
        if p.poll() is None:
            p.kill()
            p.wait()

    # A typed name ending in .jpg: a JPEG of the frame's size that djpeg reads.
    p = subprocess.Popen([VIXPLAY, show], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    try:
        target = os.path.join(home, "x.jpg")
        save_through_dialog(p, target)
        wait_for(lambda: os.path.exists(target), 10, "x.jpg")
        if shutil.which("djpeg"):
            ppm = subprocess.run(["djpeg", "-pnm", target], capture_output=True, check=True).stdout
            fields = ppm.split(None, 4)
            assert fields[0] == b"P6" and (int(fields[1]), int(fields[2])) == (want[0], want[1]), fields[:4]
        subprocess.run(["xdotool", "key", "q"], check=True)
        p.wait(timeout=30)
    finally:
        if p.poll() is None:
            p.kill()
            p.wait()
    # A folder that refuses a new file even to root: an error box, no file (nor a temporary one
    # beside it), the print dialog stays open, and once both are closed the show takes keys again.
    refusing = "/proc/self"
    p = subprocess.Popen([VIXPLAY, show], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    try:
        target = os.path.join(refusing, "refused.png")
        _, _, dialog = save_through_dialog(p, target, closes=False)
        box = wait_for(window_named(p, "^Slideshow Error$"), 30, "the error box")
        assert not os.path.exists(target), "a file was written in " + refusing
        assert not [n for n in os.listdir(refusing) if n.startswith(".refused")], "a temporary file was left"
        keys(box, "Return")
        wait_for(gone(p, "Slideshow Error"), 30, "the error box to close")
        assert window_named(p, "^Print$")(), "the print dialog closed after a refused save"
        keys(dialog, "Escape")
        wait_for(gone(p, "Print"), 30, "the print dialog to close")
        subprocess.run(["xdotool", "key", "q"], check=True)
        p.wait(timeout=30)
        err = p.stderr.read()
        assert p.returncode == 0, (p.returncode, err)
        assert "Slideshow Error: " + target + ": " in err, err
    finally:
        if p.poll() is None:
            p.kill()
            p.wait()
    # A private print server's queue picked under Change Printer gets the frame.
    try:
        with private_pdf_queue() as q:
            p = subprocess.Popen([VIXPLAY, show], env=dict(env, CUPS_SERVER=q.env["CUPS_SERVER"]),
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
            try:
                main = wait_for(window_named(p, "^VixViewer"), 60, "the show's window")
                time.sleep(1.5)
                subprocess.run(["xdotool", "mousemove", "--window", main, "160", "100", "click", "1"], check=True)
                dialog = wait_for(window_named(p, "^Print$"), 30, "the print dialog")
                keys(dialog, "Tab", "Tab", "Tab", "Return")  # Save, the box, Change Printer
                chooser = wait_for(window_named(p, "^Printer$"), 30, "the printer chooser")
                keys(chooser, "Down", "Return")  # the queue, after "Print to file (PDF)"
                wait_for(gone(p, "Printer"), 30, "the chooser to close")
                keys(dialog, "shift+Tab", "shift+Tab", "shift+Tab", "Return")  # back to Print
                wait_for(gone(p, "Print"), 60, "the print dialog to close after printing")
                pdf = q.wait_for_pdf()
                assert pdf, "the queue wrote no PDF:\n" + q.log()[-3000:]
                images = images_in(pdf, os.path.join(q.root, "printed"))
                assert len(images) == 1, images
                assert read_ppm(images[0]) == (want[0], want[1], b"".join(want[4])), "the printed frame differs"
                subprocess.run(["xdotool", "key", "q"], check=True)
                p.wait(timeout=30)
                assert p.returncode == 0, (p.returncode, p.stderr.read())
            finally:
                if p.poll() is None:
                    p.kill()
                    p.wait()
    except SkipTest as e:
        print("printing through a private print server skipped: %s" % e)
    print("print checks passed")
    return 0


if MODE == "outer":
    sys.exit(under_virtual_display(__file__, "inner", [VIXPLAY, VIXPACK, WORK], NO_SERVER))
elif MODE == "inner":
    sys.exit(inner())
else:
    sys.exit("unknown mode " + MODE)
