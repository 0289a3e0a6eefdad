#!/usr/bin/env python3
"""vixpack's picture and slide forms on the decorations, checked from outside: a bare project
with two pictures, the PNGs read back with zlib alone.
Usage: decor_pictures_test.py VIXPACK WORKDIR"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from png_fixtures import bmp, read_png  # noqa: E402

vixpack, work = sys.argv[1], sys.argv[2]
os.makedirs(work, exist_ok=True)


failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)


bmp(os.path.join(work, "p.bmp"), 1000, 1000, lambda x, y: (40, 90, 160))
bmp(os.path.join(work, "q.bmp"), 100, 100, lambda x, y: (255, 0, 0))
project = (
    "[Main]\r\nopt_slidescount=1\r\nopt_synchpos1=5000\r\nopt_scr_width=640\r\nopt_scr_height=480\r\n"
    "opt_bstyle=1\r\nopt_bname=16777215\r\n"
    "[Slide1]\r\n"
    "object s:image\r\nImageName=q.bmp\r\nFitMode=None\r\nShadowEnable=1\r\nShadowAngle=0\r\n"
    "ShadowDistance=30\r\nShadowSize=2\r\nShadowOpacity=100\r\nShadowColor=0\r\nend\r\n")
show = os.path.join(work, "Show.vix")
with open(show, "w") as f:
    f.write(project)


def run(*args):
    r = subprocess.run([vixpack, *args], capture_output=True, text=True)
    check(r.returncode == 0, "vixpack %s: exit %d %s" % (" ".join(args), r.returncode, r.stderr))
    return r.returncode == 0


out = os.path.join(work, "out.png")
if run("picture", show, "PresetedMask: 100:50:1:0:0", "-o", out):
    w, h, px = read_png(out)
    check((w, h) == (100, 50), "mask size %dx%d" % (w, h))
    check(px[25][50][:3] == (255, 255, 255), "mask centre %s" % (px[25][50],))
    for x, y in ((0, 0), (99, 0), (0, 49), (99, 49)):
        check(px[y][x][:3] == (0, 0, 0), "mask corner %d,%d %s" % (x, y, px[y][x]))

if run("picture", show, "Aspect:4:3:p.bmp", "-o", out):
    w, h, px = read_png(out)
    check((w, h) == (1000, 750), "aspect cut %dx%d" % (w, h))
    check(px[375][500][:3] == (40, 90, 160), "aspect cut pixel %s" % (px[375][500],))

if run("picture", show, "PictureWithBorder: 3.4:255:255:255:255:0:0:0:0:-1:-1:1:p.bmp", "-o", out):
    w, h, px = read_png(out)
    check((w, h) == (1068, 1068), "bordered %dx%d" % (w, h))
    white = (255, 255, 255, 255)
    for x, y in ((0, 0), (33, 534), (534, 33), (1034, 534), (534, 1034), (1067, 1067)):
        check(px[y][x] == white, "frame at %d,%d %s" % (x, y, px[y][x]))
    for x, y in ((34, 34), (534, 534), (1033, 1033)):
        check(px[y][x][:3] == (40, 90, 160), "picture at %d,%d %s" % (x, y, px[y][x]))

if run("slide", show, "1", "--at", "100", "-o", out):
    w, h, px = read_png(out)
    check((w, h) == (640, 480), "slide %dx%d" % (w, h))
    red = [(x, y) for y in range(h) for x in range(w) if px[y][x][:3] == (255, 0, 0)]
    check(len(red) > 9000, "the picture shows (%d red pixels)" % len(red))
    if red:
        left = min(x for x, _ in red)
        right = max(x for x, _ in red)
        mid = (min(y for _, y in red) + max(y for _, y in red)) // 2
        # Angle 0: the shadow lies 30 px to the right (30 % of the picture's measure of 100).
        behind = px[mid][right + 15]
        before = px[mid][left - 15]
        check(max(behind[:3]) < 80, "shadow right of the picture %s" % (behind,))
        check(min(before[:3]) > 230, "no shadow left of the picture %s" % (before,))

if failures:
    sys.exit(1)
print("all decoration checks passed")
