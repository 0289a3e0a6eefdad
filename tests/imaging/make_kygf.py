#!/usr/bin/env python3
"""Writes picture-container fixtures into a folder, independently of the C++ code.

Each good fixture comes with NAME.bgr: the expected pixels, top-down, three bytes B, G, R each.
"""
import struct
import sys
import zlib


def bmp24(width, height, pixel):
    stride = (width * 3 + 3) // 4 * 4
    rows = []
    for y in range(height - 1, -1, -1):  # bottom-up
        row = bytearray()
        for x in range(width):
            r, g, b = pixel(x, y)
            row += bytes((b, g, r))
        row += b"\0" * (stride - len(row))
        rows.append(bytes(row))
    data = b"".join(rows)
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 0, 0, 0, 0)
    return header + info + data


def text(s):
    b = s.encode("utf-8")
    return struct.pack("<H", len(b)) + b


def container(fields, payload):
    out = b"KYGF" + struct.pack("<H", len(fields))
    for k, v in fields:
        out += text(k) + text(v)
    return out + payload


def main(folder):
    def pixel(x, y):
        return ((x * 37) & 255, (y * 51) & 255, (x * y * 13 + 7) & 255)

    w, h = 7, 5
    bmp = bmp24(w, h, pixel)
    good = [("File", "C:\\Shows\\pic.bmp"), ("Width", str(w)), ("Height", str(h)),
            ("OriginalSize", str(len(bmp))), ("Comment", "ünïcode")]
    files = {
        "good.kygfx": container(good, zlib.compress(bmp, 9)),
        # damaged payloads: a green picture of the declared size
        "badzlib.kygfx": container(good, b"this is not a zlib stream"),
        "truncated.kygfx": container(good, zlib.compress(bmp)[:-20]),
        "bomb.kygfx": container([("File", "x"), ("Width", "2"), ("Height", "2"),
                                 ("OriginalSize", "70")], zlib.compress(b"\0" * 20000000)),
        "othersize.kygfx": container([("File", "x"), ("Width", "3"), ("Height", "4"),
                                      ("OriginalSize", "1")], zlib.compress(bmp)),
        # not decodable at all
        "nowidth.kygfx": container([f for f in good if f[0] != "Width"], zlib.compress(bmp)),
        "textwidth.kygfx": container([("File", "x"), ("Width", "7px"), ("Height", "5"),
                                      ("OriginalSize", "1")], zlib.compress(bmp)),
        "hugewidth.kygfx": container([("File", "x"), ("Width", "70000"), ("Height", "5"),
                                      ("OriginalSize", "1")], zlib.compress(bmp)),
        "toomany.kygfx": container([("File", "x"), ("Width", "65535"), ("Height", "65535"),
                                    ("OriginalSize", "1")], b""),
        "shortfield.kygfx": b"KYGF" + struct.pack("<H", 2) + text("File") + b"\x10\x00ab",
    }
    for name, data in files.items():
        with open(f"{folder}/{name}", "wb") as f:
            f.write(data)
    expected = bytearray()
    for y in range(h):
        for x in range(w):
            r, g, b = pixel(x, y)
            expected += bytes((b, g, r))
    with open(f"{folder}/good.bgr", "wb") as f:
        f.write(expected)


if __name__ == "__main__":
    main(sys.argv[1])
