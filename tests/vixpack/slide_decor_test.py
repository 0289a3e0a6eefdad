#!/usr/bin/env python3
"""`vixpack slide` on a bare project whose one slide holds a picture casting a drop shadow down and
to the left and a captioned button of a theme written here; the PNG is read back with zlib
alone and checked by colours and places, never against a picture of our own.
Usage: slide_decor_test.py VIXPACK WORKDIR"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from png_fixtures import bmp, read_png  # noqa: E402

vixpack, work = sys.argv[1], sys.argv[2]
os.makedirs(os.path.join(work, "Btn", "Leaf"), exist_ok=True)

RED, GREEN, WHITE = (255, 0, 0), (0, 140, 0), (255, 255, 255)
bmp(os.path.join(work, "q.bmp"), 100, 100, lambda x, y: RED)
# A 40 x 30 theme of one green part picture; its captions are yellow.
bmp(os.path.join(work, "Btn", "Leaf", "part.bmp"), 40, 30, lambda x, y: GREEN)
rects = [("LeftTop", "0,0,10,8"), ("Top", "10,0,30,8"), ("RightTop", "30,0,40,8"),
         ("Right", "30,8,40,22"), ("RightBottom", "30,22,40,30"), ("Bottom", "10,22,30,30"),
         ("LeftBottom", "0,22,10,30"), ("Left", "0,8,10,22"), ("Center", "10,8,30,22")]
ini = ""
for state in ("NormalState", "HoverState", "ClickState"):
    ini += "[%s]\r\n" % state + "".join("%s=part.bmp,%s\r\n" % r for r in rects)
ini += "[TextParams]\r\nColor=255,255,0\r\n"
with open(os.path.join(work, "Btn", "Leaf", "btn.ini"), "w", newline="") as f:
    f.write(ini)

ANGLE = 135  # degrees: x grows by cos, y (downwards) by sin
project = (
    "[Main]\r\nopt_slidescount=1\r\nopt_synchpos1=5000\r\nopt_scr_width=640\r\nopt_scr_height=480\r\n"
    "opt_bstyle=1\r\nopt_bname=16777215\r\nPathToButtons=Btn\r\n"
    "[Slide1]\r\n"
    "object s:image\r\nImageName=q.bmp\r\nFitMode=None\r\nPosition=-25,0\r\nShadowEnable=1\r\n"
    "ShadowAngle=%d\r\nShadowDistance=30\r\nShadowSize=2\r\nShadowOpacity=100\r\nShadowColor=0\r\nend\r\n"
    "object b:button\r\nTheme=Leaf\r\nText=OK\r\nBlackBoxSize=100,40\r\nFitMode=None\r\n"
    "Position=25,0\r\nend\r\n" % ANGLE)
show = os.path.join(work, "Show.vix")
with open(show, "w") as f:
    f.write(project)

failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)


out = os.path.join(work, "slide.png")
r = subprocess.run([vixpack, "slide", show, "1", "--at", "100", "-o", out], capture_output=True, text=True)
if r.returncode != 0:
    print("vixpack slide: exit %d %s" % (r.returncode, r.stderr))
    sys.exit(1)
w, h, px = read_png(out)
check((w, h) == (640, 480), "slide %dx%d" % (w, h))


def where(test):
    return [(x, y) for y in range(h) for x in range(w) if test(px[y][x])]


def box(points):
    xs, ys = [p[0] for p in points], [p[1] for p in points]
    return min(xs), min(ys), max(xs), max(ys)


# The picture, whole, left of the centre.
red = where(lambda p: p[:3] == RED)
check(len(red) > 9900, "the picture shows (%d red pixels)" % len(red))
if red:
    left, top, right, bottom = box(red)
    check((right - left, bottom - top) == (99, 99), "picture %d x %d" % (right - left + 1, bottom - top + 1))
    check(right < w // 2, "picture left of the centre (%d..%d)" % (left, right))
    # 30 % of the picture's measure (100) at 135 degrees: about 21 px left and 21 px down.
    # Below and left of the picture it is dark, above and right it stays the background.
    cx, cy = (left + right) // 2, (top + bottom) // 2
    for x, y, what in ((cx - 21, bottom + 12, "below"), (left - 12, cy + 21, "left of")):
        check(max(px[y][x][:3]) < 90, "shadow %s the picture at %d,%d %s" % (what, x, y, px[y][x]))
    for x, y, what in ((cx + 21, top - 12, "above"), (right + 12, cy - 21, "right of")):
        check(px[y][x][:3] == WHITE, "no shadow %s the picture at %d,%d %s" % (what, x, y, px[y][x]))
    # All the dark pixels in the picture's half of the slide lie down and left of it: about the
    # picture's area less its overlap with the picture (100² − 79²).
    dark = [(x, y) for x, y in where(lambda p: max(p[:3]) < 128) if x < w // 2]
    check(len(dark) > 3000, "a shadow's worth of dark pixels (%d)" % len(dark))
    if dark:
        dl, dt, dr, db = box(dark)
        check(dl < left and db > bottom, "shadow reaches down-left (%d,%d)" % (dl, db))
        check(dr <= right + 3 and dt >= top - 3, "shadow stays off up-right (%d,%d)" % (dr, dt))

# The button: the theme's green, 30 px high (the template's height), right of the centre, at
# least as wide as it is high; its caption's yellow inside its rectangle.
green = where(lambda p: p[:3] == GREEN)
check(len(green) > 1000, "the button shows (%d green pixels)" % len(green))
if green:
    gl, gt, gr, gb = box(green)
    check(gb - gt + 1 == 30, "button height %d" % (gb - gt + 1))
    check(gr - gl + 1 >= 30 and gl > w // 2, "button at %d..%d" % (gl, gr))
    yellow = where(lambda p: p[0] > 200 and p[1] > 200 and p[2] < 80)
    inside = [(x, y) for x, y in yellow if gl <= x <= gr and gt <= y <= gb]
    check(len(inside) >= 20, "caption pixels inside the button (%d)" % len(inside))
    check(len(inside) == len(yellow), "caption pixels outside the button (%d)" % (len(yellow) - len(inside)))
    # The caption is centred: its pixels sit round the button's middle.
    if inside:
        yl, yt, yr, yb = box(inside)
        check(abs((yl + yr) / 2 - (gl + gr) / 2) <= 6, "caption centred across (%d..%d)" % (yl, yr))
        check(abs((yt + yb) / 2 - (gt + gb) / 2) <= 6, "caption centred down (%d..%d)" % (yt, yb))

if failures:
    sys.exit(1)
print("slide decoration checks passed")
