#!/usr/bin/env python3
"""Reads and writes show packages with nothing but struct and zlib, to check vixpack against a
second, independent implementation of the container: usage: independent_package.py VIXPACK DIR"""
import os, random, struct, subprocess, sys, zlib

KEY = b"00112233445566778899AABBCCDDEEFF"

def scramble(data, key=KEY):
    return bytes(b ^ key[i % len(key)] for i, b in enumerate(data))

def raw_deflate(data):
    c = zlib.compressobj(6, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()

def write_package(path, entries, appended, prefix=b""):
    out = bytearray(prefix)
    lines = []
    for name, method, data in entries:
        body = {0: data, 1: raw_deflate(data), 2: scramble(data)}[method]
        lines += ["[%s]" % name.replace("[", "<").replace("]", ">"),
                  "_ps=%d" % len(out), "_sz=%d" % len(body), "_pm=%d" % method, ""]
        out += body
    lines += ["[$protection$]", "vixversion=py-1", "strucpos=%d" % len(out)]
    text = "\ufeff" + "".join(l + "\r\n" for l in lines)
    d = len(out)
    out += raw_deflate(text.encode("utf-8")) + struct.pack("<q", d) + b".dne"
    if appended:
        out += struct.pack("<q", len(out))
    open(path, "wb").write(out)

def read_package(path):
    raw = open(path, "rb").read()
    if raw[-4:] == b".dne":
        start, end = 0, len(raw)
    else:
        assert raw[-12:-8] == b".dne"
        end = len(raw) - 8
        start = end - struct.unpack("<q", raw[-8:])[0]
    dabs = start + struct.unpack("<q", raw[end - 12:end - 4])[0]
    text = zlib.decompressobj(-15).decompress(raw[dabs:end - 12]).decode("utf-8-sig")
    sections, cur = {}, None
    for line in text.splitlines():
        if line.startswith("["):
            cur = sections.setdefault(line[1:line.index("]")].lower(), {})
        elif "=" in line:
            k, v = line.split("=", 1)
            cur[k.strip().lower()] = v.strip()
    delta = dabs - int(sections["$protection$"]["strucpos"])
    result = {}
    for name, keys in sections.items():
        if name == "$protection$":
            continue
        ps, sz, pm = int(keys["_ps"]) + delta, int(keys["_sz"]), int(keys.get("_pm", "0"))
        body = raw[ps:ps + sz]
        result[name] = {1: lambda b: zlib.decompressobj(-15).decompress(b),
                        2: scramble}.get(pm, lambda b: b)(body)
    return result

def main():
    vixpack, work = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    rnd = random.Random(4)
    blobs = [bytes(rnd.getrandbits(8) for _ in range(n)) for n in (0, 1, 300, 70000)]
    blobs.append(b"slide text " * 5000)
    names = ["Project.vix", "C:\\Users\\Ann\\Pics\\IMG[1].JPG", "ExeGUID", "m\u00fcsic.mp3", "v.avi"]
    env = dict(os.environ, VIXPLAY_SCRAMBLE_KEY=KEY.decode())
    run = lambda *a: subprocess.run([vixpack, *a], env=env, check=True, capture_output=True).stdout
    for appended in (False, True):
        # Our writer, read by vixpack (each entry with each method across the entries).
        pkg = os.path.join(work, "py-%d.pkg" % appended)
        entries = [(n, i % 3, b) for i, (n, b) in enumerate(zip(names, blobs))]
        write_package(pkg, entries, appended, prefix=b"MZ fake program" if appended else b"")
        assert b"format: %s" % (b"appended" if appended else b"separate") in run("info", pkg)
        for n, _, b in entries:
            assert run("extract", pkg, n.upper()) == b, n
        # vixpack's writer, read by ours.
        files = []
        for i, (n, b) in enumerate(zip(names, blobs)):
            f = os.path.join(work, "in%d" % i)
            open(f, "wb").write(b)
            files += ["--method", ["stored", "deflate", "scramble"][i % 3], "%s=%s" % (n, f)]
        out = os.path.join(work, "vx-%d.pkg" % appended)
        prog = ["--append", pkg] if appended else []
        run("create", "-o", out, *prog, *files)
        got = read_package(out)
        for n, b in zip(names, blobs):
            assert got[n.replace("[", "<").replace("]", ">").lower()] == b, n
    print("independent package reader and writer agree with vixpack")

main()
