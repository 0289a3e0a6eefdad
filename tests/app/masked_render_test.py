# A masked view port from outside: a show whose slide holds an oval-masked photo in a filling
# view port, rendered by vixplay without a display. The view port's corners show its fill colour,
# the slide shows around it and the photo at its centre; with -gl (a surfaceless context, skipped
# where none can be had) the frame matches the software one within 2 per channel on 99.5 % of
# its pixels.
import os, shutil, subprocess, sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import show_fixtures
from show_fixtures import bmp, read_png, solid

VIXPLAY, VIXPACK, WORK = sys.argv[1], sys.argv[2], sys.argv[3]
ENV = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
W, H = 640, 360
VW, VH = 400, 200  # the view port, centred: x 120..519, y 80..279


def obj(name, cls, body):
    return "object %s:%s\r\n%send\r\n" % (name, cls, body)


# The slide's colour as the project writes it (red in the low byte), the view port's as r,g,b;
# RGB as the PNG reads back.
SLIDE, FILL = 0x00FF00, "255,0,0"
SLIDE_RGB, FILL_RGB, PHOTO_RGB = (0, 255, 0), (255, 0, 0), (30, 60, 220)
view_port = obj("vp", "viewport",
                "Size=%d,%d\r\nFitMode=None\r\nBkFillMode=0\r\nBkColor=%s\r\n" % (VW, VH, FILL) +
                obj("m", "mask", "ImageName=PresetedMask: %d:%d:1:0:0\r\nFitMode=None\r\n" % (VW, VH)) +
                obj("p", "image", "ImageName=photo.bmp\r\nFitMode=None\r\n"))
main = ("opt_synchpos1=3000\r\nopt_scr_full=0\r\nopt_scr_width=%d\r\nopt_scr_height=%d\r\n" % (W, H))
show = show_fixtures.package(VIXPACK, WORK, "masked", main, [solid(SLIDE, view_port)],
                             files=[("photo.bmp", bmp(VW, VH, lambda x, y: PHOTO_RGB))])


def render(out, *extra):
    if os.path.exists(out):
        shutil.rmtree(out)
    r = subprocess.run([VIXPLAY, show, "-render", out, "-at", "1000", "-size", "%dx%d" % (W, H), *extra],
                       env=ENV, capture_output=True, text=True, timeout=180)
    assert r.returncode == 0, (extra, r.returncode, r.stderr)
    w, h, _, _, rows = read_png(os.path.join(out, "00001000.png"))
    assert (w, h) == (W, H), (w, h)
    return rows, r.stderr


def pixel(rows, x, y):
    return tuple(rows[y][3 * x:3 * x + 3])


def near(got, want, tolerance=2):
    return all(abs(a - b) <= tolerance for a, b in zip(got, want))


soft, _ = render(os.path.join(WORK, "soft"))
left, top = (W - VW) // 2, (H - VH) // 2
inset = 3  # inside the view port, well outside the oval
corners = [(left + inset, top + inset), (left + VW - 1 - inset, top + inset),
           (left + inset, top + VH - 1 - inset), (left + VW - 1 - inset, top + VH - 1 - inset)]
checks = [(x, y, FILL_RGB, "view port corner") for x, y in corners]
checks += [(W // 2, H // 2, PHOTO_RGB, "photo at the centre"),
           (W // 2 + VW // 4, H // 2, PHOTO_RGB, "photo inside the oval"),
           (5, 5, SLIDE_RGB, "slide outside the view port"),
           (left - 5, H // 2, SLIDE_RGB, "slide left of the view port")]
for x, y, want, what in checks:
    got = pixel(soft, x, y)
    assert near(got, want), (what, x, y, got, want)

gl, why = render(os.path.join(WORK, "gl"), "-gl")
if "OpenGL drawer not used" in why:
    print("no OpenGL context here (%s): the -gl comparison is skipped" % why.strip())
else:
    for x, y, want, what in checks:
        got = pixel(gl, x, y)
        assert near(got, want), ("gl", what, x, y, got, want)
    close = sum(1 for y in range(H) for x in range(W) if near(pixel(gl, x, y), pixel(soft, x, y)))
    share = close / float(W * H)
    assert share >= 0.995, ("gl and software frames differ", share)
    print("gl matches the software frame on %.3f %% of pixels" % (100 * share))
print("masked view port render checks passed")
