#!/usr/bin/env python3
"""vixpack decode of the media library's formats against the ffmpeg tool's own decode.

usage: media_reference_test.py VIXPACK WORKDIR

Fixtures are encoded here with ffmpeg (nothing is committed). FLAC, AAC (ADTS and M4A) and WMA
at 44100 Hz stereo must equal `ffmpeg -f s16le` within one step; Opus (decoded at 48000 Hz,
resampled by us) must last as long within 20 ms; `--from MS` on FLAC must give the continuous
decode from that frame on exactly, on WMA within one step (its decoder drops the first frames of
a file, so its time stamps start late), on AAC and Opus as many bytes as the continuous decode
has left. Exit 77 when ffmpeg is missing.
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


def wav_pcm(path):
    """(channels, rate, bytes of 16-bit data) of a WAV file vixpack wrote."""
    d = open(path, "rb").read()
    assert d[:4] == b"RIFF" and d[8:12] == b"WAVE" and d[36:40] == b"data", path
    ch, rate = struct.unpack("<HI", d[22:28])
    return ch, rate, d[44:]


def samples(b):
    return struct.unpack("<%dh" % (len(b) // 2), b)


def max_diff(a, b):
    return max((abs(x - y) for x, y in zip(samples(a), samples(b))), default=0)


def check(name, ok, detail=""):
    global checked
    checked += 1
    if not ok:
        failures.append("%s %s" % (name, detail))
        print("FAIL", name, detail)


def decode(src, from_ms=None):
    out = os.path.join(WORK, "out.wav")
    args = [VIXPACK, "decode", src, "-o", out]
    if from_ms is not None:
        args += ["--from", str(from_ms)]
    run(*args)
    return wav_pcm(out)


def reference(src):
    with open(src + ".raw", "wb") as f:
        run("ffmpeg", "-v", "error", "-i", src, "-f", "s16le", "-", stdout=f)
    return open(src + ".raw", "rb").read()


def encode(name, codec_args, rate=44100):
    """Two tones, a different one on each side so a swap would show, and quiet noise."""
    path = os.path.join(WORK, name)
    graph = ("sine=f=440:r={r}:d=2.2[a];sine=f=1250:r={r}:d=2.2[b];"
             "anoisesrc=r={r}:d=2.2:a=0.05:seed=7[n];[n]asplit[n1][n2];"
             "[a][n1]amix=normalize=0[l];[b][n2]amix=normalize=0[rr];"
             "[l][rr]join=inputs=2:channel_layout=stereo[out]").format(r=rate)
    run("ffmpeg", "-v", "error", "-y", "-filter_complex", graph, "-map", "[out]", *codec_args,
        path)
    return path


def exact_cases():
    for name, args in (("t.flac", ["-c:a", "flac"]),
                       ("t.aac", ["-c:a", "aac", "-b:a", "128k"]),
                       ("t.m4a", ["-c:a", "aac", "-b:a", "96k"]),
                       ("t.wma", ["-c:a", "wmav2", "-b:a", "128k"]),
                       ("t1.wma", ["-c:a", "wmav1", "-b:a", "128k"])):
        src = encode(name, args)
        ref = reference(src)
        ch, rate, pcm = decode(src)
        check(name + " format", (ch, rate) == (2, 44100), str((ch, rate)))
        d = max_diff(pcm, ref)
        check(name + " equals ffmpeg", len(pcm) == len(ref) and d <= 1 and len(ref) > 44100 * 4,
              "%d bytes, ffmpeg %d, differs by %d" % (len(pcm), len(ref), d))


def opus_case():
    src = encode("t.opus", ["-c:a", "libopus", "-b:a", "96k"], rate=48000)
    ref = reference(src)  # 48000 Hz stereo
    ch, rate, pcm = decode(src)
    seconds, ref_seconds = len(pcm) / (4 * rate), len(ref) / (4 * 48000)
    check("t.opus length", ch == 2 and abs(seconds - ref_seconds) <= 0.020,
          "%.4f s, ffmpeg %.4f s" % (seconds, ref_seconds))


def from_cases():
    # Lossy codecs restart their decoder state at a seek (AAC's noise substitution draws other
    # noise), so only the length is compared there.
    for name in ("t.aac", "t.m4a", "t.opus"):
        src = os.path.join(WORK, name)
        _, rate, full = decode(src)
        _, _, part = decode(src, 1100)
        rest = len(full) - (1100 * rate // 1000) * 4
        check(name + " --from 1100 length", len(part) == rest, "%d bytes, continuous %d"
              % (len(part), rest))
    # Steps allowed against the continuous decode.
    for name, steps in (("t.flac", 0), ("t.wma", 1), ("t1.wma", 1)):
        src = os.path.join(WORK, name)
        _, rate, full = decode(src)
        # Inside the first frame, 12 samples into WMA's 14th frame (2048 samples each), past the end.
        for ms in (7, 333, 1100, 604, 60000):
            _, _, part = decode(src, ms)
            rest = full[(ms * rate // 1000) * 4:]
            d = max_diff(part, rest)
            check("%s --from %d" % (name, ms), len(part) == len(rest) and d <= steps,
                  "%d bytes, continuous %d, differs by %d" % (len(part), len(rest), d))


if shutil.which("ffmpeg") is None:
    print("skipped: ffmpeg is missing")
    sys.exit(77)
os.makedirs(WORK, exist_ok=True)
for part in (exact_cases, opus_case, from_cases):
    print("--", part.__name__)
    part()
if failures:
    print("%d failure(s)" % len(failures))
    sys.exit(1)
print("all %d checks passed" % checked)
