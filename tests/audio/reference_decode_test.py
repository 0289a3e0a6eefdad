#!/usr/bin/env python3
"""vixpack decode against independent decoders, on fixtures made here with Debian tools.

usage: reference_decode_test.py VIXPACK WORKDIR

MP3 (lame) must equal `mpg123 --no-gapless -s` byte for byte and last as long as soxi says
within one frame; MS-ADPCM (sox) must equal sox's own decode; Ogg (oggenc) must equal
`oggdec -R`; PCM WAV of every sample width must equal sox's undithered 16-bit conversion within
one step. `--from MS` must give the continuous decode from that frame on. A missing tool skips
its cases with a message; exit 77 when nothing could be checked.
"""
import os
import shutil
import struct
import subprocess
import sys

VIXPACK, WORK = sys.argv[1], sys.argv[2]
failures = []
checked = 0


def run(*args, stdout=None):
    subprocess.run(args, check=True, stdout=stdout, stderr=subprocess.PIPE)


def have(*tools):
    missing = [t for t in tools if shutil.which(t) is None]
    if missing:
        print("skipped (missing %s)" % ", ".join(missing))
    return not missing


def wav_pcm(path):
    """(channels, rate, bytes of 16-bit data) of a WAV file vixpack wrote."""
    d = open(path, "rb").read()
    assert d[:4] == b"RIFF" and d[8:12] == b"WAVE" and d[36:40] == b"data", path
    tag, ch, rate, byte_rate, align, bits = struct.unpack("<HHIIHH", d[20:36])
    size = struct.unpack("<I", d[40:44])[0]
    assert (tag, bits, align, byte_rate) == (1, 16, ch * 2, rate * ch * 2), path
    assert size == len(d) - 44, path
    return ch, rate, d[44:]


def samples(b):
    return struct.unpack("<%dh" % (len(b) // 2), b)


def decode(src, out, from_ms=None):
    args = [VIXPACK, "decode", src, "-o", out]
    if from_ms is not None:
        args += ["--from", str(from_ms)]
    run(*args)
    return wav_pcm(out)


def check(name, ok, detail=""):
    global checked
    checked += 1
    if not ok:
        failures.append("%s %s" % (name, detail))
        print("FAIL", name, detail)


def max_diff(a, b):
    return max((abs(x - y) for x, y in zip(samples(a), samples(b))), default=0)


def check_from(src, tolerance):
    """Decoding from MS equals the continuous decode from frame floor(MS * rate / 1000)."""
    ch, rate, full = decode(src, os.path.join(WORK, "full.wav"))
    # the last is past the end: nothing is left
    for ms in (7, 333, 1100, 60000):
        _, _, part = decode(src, os.path.join(WORK, "part.wav"), ms)
        rest = full[(ms * rate // 1000) * ch * 2:]
        name = "%s --from %d" % (os.path.basename(src), ms)
        check(name, len(part) == len(rest), "length %d, continuous %d" % (len(part), len(rest)))
        d = max_diff(part, rest)
        check(name, d <= tolerance, "differs by %d" % d)


def source(name, rate, channels, seconds=2.2, bits=16, encoding="signed-integer"):
    """A repeatable test signal: two tones and quiet noise (sox -R)."""
    path = os.path.join(WORK, name)
    run("sox", "-R", "-n", "-r", str(rate), "-c", str(channels), "-b", str(bits), "-e", encoding,
        path, "synth", str(seconds), "sine", "440", "sine", "1250", "whitenoise", "remix", "-",
        "vol", "0.6")
    if channels > 1:
        # different channels, so a swap would show
        run("sox", "-R", "-n", "-r", str(rate), "-c", str(channels), "-b", str(bits), "-e",
            encoding, path + ".tmp.wav", "synth", str(seconds), "sine", "440", "sine", "1250",
            "vol", "0.6")
        os.replace(path + ".tmp.wav", path)
    return path


def mp3_cases():
    if not have("sox", "soxi", "lame", "mpg123"):
        return
    cases = [
        ("cbr128.mp3", 44100, 2, ["-b", "128"]),
        ("vbr.mp3", 44100, 2, ["-V", "2"]),
        ("vbr_low.mp3", 44100, 2, ["-V", "9", "--resample", "44.1"]),
        ("mono22k.mp3", 22050, 1, ["-b", "32"]),
        ("cbr48k_id3.mp3", 48000, 2, ["-b", "192", "--add-id3v2", "--tt", "tone", "--id3v1-only"]),
        ("tagged.mp3", 32000, 2, ["-b", "96", "--add-id3v2", "--tt", "tone"]),
    ]
    for name, rate, ch, opts in cases:
        src = source(name + ".wav", rate, ch)
        mp3 = os.path.join(WORK, name)
        run("lame", "--quiet", *opts, src, mp3)
        with open(mp3 + ".raw", "wb") as f:
            run("mpg123", "-q", "--no-gapless", "-s", mp3, stdout=f)
        ref = open(mp3 + ".raw", "rb").read()
        got_ch, got_rate, pcm = decode(mp3, os.path.join(WORK, "out.wav"))
        check(name + " format", (got_ch, got_rate) == (ch, rate), str((got_ch, got_rate)))
        check(name + " equals mpg123", pcm == ref, "%d bytes, mpg123 %d" % (len(pcm), len(ref)))
        frame = (1152 if rate >= 32000 else 576) / rate
        soxi = subprocess.run(["soxi", "-D", mp3], capture_output=True, text=True)
        if "--add-id3v2" in opts or "--id3v1-only" in opts:
            # soxi estimates a tagged file's length from its size, tags included: the byte-exact
            # match with mpg123 above is the reference there.
            pass
        elif soxi.returncode != 0:
            print("skipped %s duration: soxi reads no MP3 here (libsox-fmt-mp3)" % name)
        else:
            seconds = len(pcm) / (2 * ch * rate)
            check(name + " duration", abs(seconds - float(soxi.stdout)) <= frame,
                  "%.4f s, soxi %s s" % (seconds, soxi.stdout.strip()))
        check_from(mp3, 1)


def mp3_junk_case():
    """5000 zero bytes between two frames: decoding goes on after them, as mpg123 does when told
    to search without limit."""
    if not have("sox", "lame", "mpg123"):
        return
    src = source("junk.wav", 44100, 2)
    mp3 = os.path.join(WORK, "junk_src.mp3")
    run("lame", "--quiet", "-b", "128", src, mp3)
    d = open(mp3, "rb").read()
    at = 0
    while at < len(d) // 2:  # walk whole frames (128 kbit/s, 44100 Hz) to one in the middle
        assert d[at] == 0xFF, at
        at += 144 * 128000 // 44100 + ((d[at + 2] >> 1) & 1)
    spliced = os.path.join(WORK, "junk.mp3")
    open(spliced, "wb").write(d[:at] + bytes(5000) + d[at:])
    with open(spliced + ".raw", "wb") as f:
        run("mpg123", "-q", "--resync-limit", "-1", "--no-gapless", "-s", spliced, stdout=f)
    ref = open(spliced + ".raw", "rb").read()
    _, _, pcm = decode(spliced, os.path.join(WORK, "out.wav"))
    check("junk.mp3 equals mpg123", pcm == ref and len(ref) > 44100 * 4 * 2,
          "%d bytes, mpg123 %d" % (len(pcm), len(ref)))


def adpcm_cases():
    if not have("sox"):
        return
    aligns = set()
    for rate, ch in ((8000, 1), (22050, 2), (44100, 1), (44100, 2), (96000, 2)):
        # 1.37 s ends in a partial block at every block size here
        src = source("adpcm_src_%d_%d.wav" % (rate, ch), rate, ch, seconds=1.37)
        wav = os.path.join(WORK, "adpcm_%d_%d.wav" % (rate, ch))
        run("sox", src, "-e", "ms-adpcm", wav)
        aligns.add(struct.unpack("<H", open(wav, "rb").read()[32:34])[0])
        with open(wav + ".raw", "wb") as f:
            run("sox", wav, "-t", "s16", "-", stdout=f)
        ref = open(wav + ".raw", "rb").read()
        _, _, pcm = decode(wav, os.path.join(WORK, "out.wav"))
        check(os.path.basename(wav) + " equals sox", pcm == ref,
              "%d bytes, sox %d, differs by %d" % (len(pcm), len(ref), max_diff(pcm, ref)))
        check_from(wav, 0)
    check("adpcm block aligns", {256, 4096} <= aligns, str(sorted(aligns)))


def ogg_cases():
    if not have("sox", "oggenc", "oggdec"):
        return
    for rate, ch in ((44100, 2), (22050, 1)):
        src = source("ogg_src_%d_%d.wav" % (rate, ch), rate, ch)
        ogg = os.path.join(WORK, "t_%d_%d.ogg" % (rate, ch))
        run("oggenc", "-Q", "-q", "3", src, "-o", ogg)
        run("oggdec", "-Q", "-R", ogg, "-o", ogg + ".raw")
        ref = open(ogg + ".raw", "rb").read()
        _, _, pcm = decode(ogg, os.path.join(WORK, "out.wav"))
        check(os.path.basename(ogg) + " equals oggdec", pcm == ref, "%d bytes, oggdec %d" % (len(pcm), len(ref)))
        check_from(ogg, 0)


def pcm_cases():
    if not have("sox"):
        return
    for bits, enc in ((8, "unsigned-integer"), (16, "signed-integer"), (24, "signed-integer"),
                      (32, "signed-integer"), (32, "floating-point"), (64, "floating-point")):
        for ch in (1, 2, 6):
            name = "pcm_%d_%s_%d.wav" % (bits, enc[0], ch)
            wav = source(name, 32000, ch, seconds=0.8, bits=bits, encoding=enc)
            with open(wav + ".raw", "wb") as f:
                run("sox", "-D", wav, "-b", "16", "-e", "signed-integer", "-t", "raw", "-", stdout=f)
            ref = open(wav + ".raw", "rb").read()
            got_ch, _, pcm = decode(wav, os.path.join(WORK, "out.wav"))
            exact = bits <= 16
            d = max_diff(pcm, ref)
            check(name, got_ch == ch and len(pcm) == len(ref) and d <= (0 if exact else 1),
                  "%d channels, %d bytes, sox %d, differs by %d" % (got_ch, len(pcm), len(ref), d))
            if ch == 2:
                check_from(wav, 0)


os.makedirs(WORK, exist_ok=True)
for part in (mp3_cases, mp3_junk_case, adpcm_cases, ogg_cases, pcm_cases):
    print("--", part.__name__)
    part()
if failures:
    print("%d failure(s)" % len(failures))
    sys.exit(1)
if checked == 0:
    print("nothing checked: the reference tools are missing")
    sys.exit(77)
print("all %d checks passed" % checked)
