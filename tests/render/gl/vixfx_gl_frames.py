#!/usr/bin/env python3
"""vixfx --gl from outside: a flip written as three PNGs starts on the first picture and ends on
the second (both decoded by djpeg, not by us), and --compare of a wipe passes.

usage: vixfx_gl_frames.py VIXFX WORKDIR
"""
import os
import shutil
import struct
import subprocess
import sys
import zlib

W, H = 96, 64


def ppm(path, pixel):
    rows = bytearray()
    for y in range(H):
        for x in range(W):
            rows += bytes(pixel(x, y))
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (W, H) + bytes(rows))


def read_ppm(data):
    parts = data.split(maxsplit=4)
    assert parts[0] == b"P6", "djpeg gave no PPM"
    w, h = int(parts[1]), int(parts[2])
    px = parts[4]
    return w, h, [tuple(px[i:i + 3]) for i in range(0, w * h * 3, 3)]


def read_png(path):
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path + ": not a PNG"
    pos, idat, w = 8, b"", 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            w, h, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and colour in (2, 6) and interlace == 0, "unexpected PNG form"
            channels = 4 if colour == 6 else 3
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = w * channels
    out, prev = [], bytearray(stride)
    for y in range(h):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = prev[i]
            c = prev[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 0xFF
        out += [tuple(line[i:i + 3]) for i in range(0, stride, channels)]
        prev = line
    return w, h, out


# Our decoder and djpeg's round their transforms differently: a few levels apart.
def share_close(a, b, tolerance=8):
    close = sum(1 for p, q in zip(a, b) if max(abs(x - y) for x, y in zip(p, q)) <= tolerance)
    return close / len(a)


def main():
    vixfx, work = sys.argv[1], sys.argv[2]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(os.path.join(work, "out"))
    a_ppm, b_ppm = os.path.join(work, "a.ppm"), os.path.join(work, "b.ppm")
    ppm(a_ppm, lambda x, y: (x * 255 // W, y * 255 // H, 60))
    # Smooth pictures: decoders may upsample sharp chroma edges differently.
    ppm(b_ppm, lambda x, y: (220 - x, 60 + 2 * y, 200 - y))
    jpgs = []
    for src in (a_ppm, b_ppm):
        jpg = src[:-4] + ".jpg"
        with open(jpg, "wb") as f:
            subprocess.run(["cjpeg", "-quality", "95", src], stdout=f, check=True)
        jpgs.append(jpg)
    refs = [read_ppm(subprocess.run(["djpeg", "-ppm", j], stdout=subprocess.PIPE,
                                    check=True).stdout)[2] for j in jpgs]

    out = os.path.join(work, "out")
    subprocess.run([vixfx, jpgs[0], jpgs[1], "--gl", "--class", "16", "--type", "1",
                    "--at", "0,0.5,1", "-o", out], check=True)
    names = sorted(os.listdir(out))
    assert names == ["fx_000.png", "fx_001.png", "fx_002.png"], names
    frames = [read_png(os.path.join(out, n)) for n in names]
    for w, h, _ in frames:
        assert (w, h) == (W, H), (w, h)
    first, middle, last = (f[2] for f in frames)
    failures = []
    if share_close(first, refs[0]) < 0.99:
        failures.append("the first frame is not the first picture")
    if share_close(last, refs[1]) < 0.99:
        failures.append("the last frame is not the second picture")
    if share_close(middle, refs[0]) > 0.9 or share_close(middle, refs[1]) > 0.9:
        failures.append("the middle frame is one of the pictures: nothing moved")

    rc = subprocess.run([vixfx, jpgs[0], jpgs[1], "--compare", "--class", "9", "--type", "1",
                         "--at", "0,1"]).returncode
    if rc != 0:
        failures.append("--compare of a wipe exited %d" % rc)
    for f in failures:
        print("FAIL: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
