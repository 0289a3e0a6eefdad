# The render mode end to end: show packages made with vixpack, frames rendered by vixplay without
# a display, the PNG files read back here with zlib alone.
import os, shutil, subprocess, sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import show_fixtures
from show_fixtures import read_png, solid

VIXPLAY, VIXPACK, WORK = sys.argv[1], sys.argv[2], sys.argv[3]
ENV = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}


def centre(path):
    w, h, _, _, rows = read_png(path)
    x = w // 2 * 3
    return tuple(rows[h // 2][x:x + 3])


def package(name, main, slides, files=()):
    return show_fixtures.package(VIXPACK, WORK, name, main, slides, files)


def render(show, out, *args, code=0):
    if os.path.exists(out):
        shutil.rmtree(out)
    r = subprocess.run([VIXPLAY, show, "-render", out, *args], env=ENV, capture_output=True,
                       text=True, timeout=120)
    assert r.returncode == code, (args, r.returncode, r.stderr)
    return r


RED, GREEN, BLUE = 0x0000FF, 0x00FF00, 0xFF0000  # the project's colour values (red low)
TIMES = "opt_synchpos1=1000\r\nopt_synchpos2=2000\r\nopt_synchpos3=3000\r\nopt_scr_full=0\r\n" \
        "opt_scr_width=640\r\nopt_scr_height=360\r\n"
FADE = "UsePersonal=1\r\nPers_Effect=1\r\nEffect_Class=16\r\nEffect_Type=1\r\nEffectTime=500\r\n"

# A cross-fade of 500 ms into each slide, carried by the slides themselves.
faded = package("faded", TIMES, [solid(RED, FADE), solid(GREEN, FADE), solid(BLUE, FADE)])
out = os.path.join(WORK, "out")

# Three times: exactly three 640x360 RGB files, and stdout is their paths.
r = render(faded, out, "-at", "0,1500,3200", "-size", "640x360")
names = ["00000000.png", "00001500.png", "00003200.png"]
assert sorted(os.listdir(out)) == names, os.listdir(out)
assert r.stdout.splitlines() == [os.path.join(out, n) for n in names], r.stdout
for n in names:
    w, h, depth, colour, _ = read_png(os.path.join(out, n))
    assert (w, h, depth, colour) == (640, 360, 8, 2), (n, w, h, depth, colour)

# Colours: inside a slide its colour; half-way through a fade strictly between the two.
render(faded, out, "-at", "1700,2700,1250")
assert centre(os.path.join(out, "00001700.png")) == (0, 255, 0)
assert centre(os.path.join(out, "00002700.png")) == (0, 0, 255)
r_, g_, b_ = centre(os.path.join(out, "00001250.png"))
assert 0 < r_ < 255 and 0 < g_ < 255 and b_ == 0, (r_, g_, b_)
assert r_ + g_ in range(250, 260), (r_, g_)

# A frame is the same alone, in a list, and in a frame sequence.
render(faded, out, "-at", "1240")
alone = open(os.path.join(out, "00001240.png"), "rb").read()
render(faded, out, "-at", "3000,1240,500")
assert open(os.path.join(out, "00001240.png"), "rb").read() == alone
render(faded, out, "-fps", "25", "-from", "1200", "-to", "1280")
assert sorted(os.listdir(out)) == ["000000.png", "000001.png", "000002.png"]
assert open(os.path.join(out, "000001.png"), "rb").read() == alone

# At the very start of a slide without a transition, the frame does not depend on which slides
# happened to be loaded: alone or after an earlier time, the same picture (the new slide).
cuts = package("cuts", TIMES, [solid(RED), solid(GREEN), solid(BLUE)])
render(cuts, out, "-at", "1000")
alone = open(os.path.join(out, "00001000.png"), "rb").read()
render(cuts, out, "-at", "500,1000")
assert open(os.path.join(out, "00001000.png"), "rb").read() == alone
assert centre(os.path.join(out, "00001000.png")) == (0, 255, 0)

# A show that does not repeat ends on its last slide, also at and past its very end (the next
# round's first slide starts there and must not show).
once = package("once", TIMES + "opt_repeat=stop\r\n", [solid(RED), solid(GREEN), solid(BLUE)])
render(once, out, "-at", "2999,3000,3500")
for n in ("00002999.png", "00003000.png", "00003500.png"):
    assert centre(os.path.join(out, n)) == (0, 0, 255), (n, centre(os.path.join(out, n)))

# A frame sequence: 25 per second from 0 to 2000 ms is 51 frames.
render(faded, out, "-fps", "25", "-from", "0", "-to", "2000")
assert sorted(os.listdir(out)) == ["%06d.png" % i for i in range(51)]

# Random transitions come from -seed: two runs give the same files.
rnd = package("random", TIMES + "opt_fx_enable=1\r\nopt_fx_time=600\r\nopt_fx_eff1=1\r\n"
              "opt_fx_eff2=1\r\nopt_fx_eff16=1\r\n", [solid(RED), solid(GREEN), solid(BLUE)])
runs = []
for i in range(2):
    render(rnd, out, "-at", "1100,1300,2200", "-seed", "5")
    runs.append([open(os.path.join(out, n), "rb").read() for n in sorted(os.listdir(out))])
assert runs[0] == runs[1]

# Pictures that do not decode show the placeholder (blue); a text object still renders.
obj = lambda name, cls, body: "object %s:%s\r\n%send\r\n" % (name, cls, body)
broken = package("broken", TIMES, [
    solid(0, obj("p", "image", "ImageName=photo.jpg\r\nSize=640,360\r\n")),
    solid(0, obj("t", "text", "Text=Hello\r\nSize=300,100\r\n")),
    solid(0)], files=[("photo.jpg", b"\xff\xd8not a picture at all")])
render(broken, out, "-at", "700,1700", "-size", "320x180")
cr, cg, cb = centre(os.path.join(out, "00000700.png"))
assert cb > 128 and cr < 64 and cg < 64, (cr, cg, cb)
assert os.path.exists(os.path.join(out, "00001700.png"))

# Errors: bad switches give the usage and 2; a show that does not open gives 1 and makes nothing.
r = render(faded, out, "-at", "x", code=2)
assert "usage" in r.stderr.lower() and r.stdout == "", r.stderr
missing = os.path.join(WORK, "out-missing")
r = subprocess.run([VIXPLAY, os.path.join(WORK, "nothing.dat"), "-render", missing, "-at", "0"],
                   env=ENV, capture_output=True, text=True, timeout=60)
assert r.returncode == 1 and r.stdout == "" and r.stderr, (r.returncode, r.stderr)
assert not os.path.exists(missing)

# The log holds the engine's lines (the file log lies beside the program).
log = os.path.splitext(VIXPLAY)[0] + ".log"
if os.path.exists(log):
    os.remove(log)
render(faded, out, "-at", "100", "-filelog")
text = open(log, errors="replace").read()
for line in ("Open from new position>>>>>>>> 100", "Loader Inited To Time : ",
             ">>>>>>>>>>>>> slide list synched : ", "********************* Image 640"):
    assert line in text, line
print("render mode checks passed")
