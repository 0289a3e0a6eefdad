#!/usr/bin/python3
"""Writes JPEG pictures with EXIF blocks into argv[1] and, on stdout, what Pillow's getexif()
reads from each, one "file key hex-of-utf8" line per value.

Texts are taken from Pillow as the raw bytes it found and decoded here as the player reads
8-bit texts: UTF-8 when valid, else Windows-1252. UserComment loses its 8-byte prefix; a
"UNICODE" comment is UTF-16 in the block's byte order."""
import io
import os
import sys

from PIL import Image

out = sys.argv[1]

ASCII = b"ASCII\0\0\0"
UNICODE = b"UNICODE\0"


def jpeg(exif=None):
    buf = io.BytesIO()
    img = Image.new("RGB", (16, 8), (10, 120, 200))
    if exif is None:
        img.save(buf, "JPEG")
    else:
        img.save(buf, "JPEG", exif=exif)
    return buf.getvalue()


def segments(data):
    """(marker, whole segment bytes) up to the start of scan, and the rest."""
    pos, segs = 2, []
    while data[pos] == 0xFF and data[pos + 1] not in (0xDA, 0xD9):
        n = (data[pos + 2] << 8) | data[pos + 3]
        segs.append((data[pos + 1], data[pos : pos + 2 + n]))
        pos += 2 + n
    return segs, data[pos:]


def rebuild(data, drop=(), before_app1=b""):
    segs, rest = segments(data)
    body = b""
    for marker, seg in segs:
        if marker in drop:
            continue
        if marker == 0xE1:
            body += before_app1
        body += seg
    return data[:2] + body + rest


def make_exif(endian, texts, comment, orientation=None, res=None):
    e = Image.Exif()
    e.endian = endian
    for tag, value in texts.items():
        e[tag] = value
    if orientation is not None:
        e[274] = orientation
    if res is not None:
        e[282], e[283] = res
    if comment is not None:
        e[0x8769] = {0x9286: comment}
    return e


def text8(raw):
    raw = raw.split(b"\0")[0]
    try:
        return raw.decode("utf-8")
    except UnicodeDecodeError:
        return raw.decode("cp1252", "replace")


def comment_text(raw, big):
    prefix, body = raw[:8], raw[8:]
    if prefix == UNICODE:
        if body[:2] in (b"\xfe\xff", b"\xff\xfe"):
            big, body = body[:2] == b"\xfe\xff", body[2:]
        s = body.decode("utf-16-be" if big else "utf-16-le", "replace")
        return s.split("\0")[0]
    return text8(body)


def report(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
    img = Image.open(io.BytesIO(data))
    exif = img.getexif()
    values = {}
    names = {270: "description", 271: "make", 272: "model", 305: "software", 306: "datetime",
             315: "artist", 0x8298: "copyright"}
    for tag, key in names.items():
        if tag in exif:
            v = exif[tag]
            values[key] = text8(v if isinstance(v, bytes) else v.encode("latin-1"))
    if 274 in exif:
        values["orientation"] = str(int(exif[274]))
    for tag, key in ((282, "xres"), (283, "yres")):
        if tag in exif:
            values[key] = "%.6f" % float(exif[tag])
    sub = exif.get_ifd(0x8769)
    if 0x9286 in sub:
        values["comment"] = comment_text(sub[0x9286], exif.endian == ">")
    print(name, "exif", "1" if len(exif) else "0")
    for key, v in values.items():
        print(name, key, v.encode("utf-8").hex())


texts = {270: "  Sunset at the pier ", 271: "Maker", 272: "Model X", 305: "Editor 2.1",
         306: "2011:04:20 14:05:00", 315: "A. Person", 0x8298: "(c) 2011"}
report("ii_app0.jpg", jpeg(make_exif("<", texts, ASCII + b"hello  ", 6, (72, 300))))
report("mm_app0.jpg", jpeg(make_exif(">", texts, UNICODE + "h\u00e9llo \u2713".encode("utf-16-be"), 3)))
report("ii_no_app0.jpg",
       rebuild(jpeg(make_exif("<", {306: "2020:01:02 03:04:05"}, UNICODE + "W\u00f6rld".encode("utf-16-le"))),
               drop=(0xE0,)))
eight = {270: "Z\u00fcrich".encode("utf-8"), 315: "Caf\u00e9 \u20ac".encode("cp1252")}
report("mm_no_app0.jpg", rebuild(jpeg(make_exif(">", eight, ASCII + b"<%MainImg.Exif.Comment%>", 8)),
                                 drop=(0xE0,)))
# A comment segment between APP0 and APP1: APP1 is found by the search.
report("searched.jpg", rebuild(jpeg(make_exif("<", {306: "1999:12:31 23:59:59"}, ASCII + b"found")),
                               before_app1=b"\xff\xfe\x00\x40" + b"x" * 0x3e))
report("no_exif.jpg", jpeg())
