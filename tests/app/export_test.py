# The export mode end to end, checked with ffprobe and ffmpeg as the independent readers: what the
# file holds, its pictures against the render mode's PNG files, its sound against the -audio WAV,
# picture and sound in step, and the refusals of bad input.
import math, os, random, signal, struct, subprocess, sys, time, wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import show_fixtures
from show_fixtures import solid

VIXPLAY, VIXPACK, DEMO, WORK = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
ENV = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
os.makedirs(WORK, exist_ok=True)
RATE = 44100


def run(show, *args, code=0):
    r = subprocess.run([VIXPLAY, show, *args], env=ENV, capture_output=True, text=True, timeout=300)
    assert r.returncode == code, (args, r.returncode, r.stderr)
    return r


def out(name):
    path = os.path.join(WORK, name)
    if os.path.lexists(path):
        os.remove(path)
    return path


def probe(path):
    r = subprocess.run(["ffprobe", "-v", "error", "-show_entries",
                        "stream=codec_type,codec_name,width,height,sample_rate,nb_frames:format=duration",
                        "-of", "compact=p=0:nk=0", "-count_frames", path],
                       capture_output=True, text=True, check=True)
    streams, duration = {}, None
    for line in r.stdout.splitlines():
        fields = dict(f.split("=", 1) for f in line.split("|"))
        if "codec_type" in fields:
            streams[fields["codec_type"]] = fields
        elif "duration" in fields:
            duration = float(fields["duration"])
    return streams, duration


def psnr(a, b):
    r = subprocess.run(["ffmpeg", "-hide_banner", "-i", a, "-i", b, "-lavfi", "psnr", "-f", "null", "-"],
                       capture_output=True, text=True)
    text = r.stderr.split("average:")[1].split()[0]
    return math.inf if text == "inf" else float(text)


def decoded_sound(path):
    """The file's sound decoded by ffmpeg: mono (left + right), 16-bit, at the mixer's rate."""
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-vn", "-ac", "1", "-ar", str(RATE),
                          "-f", "s16le", "-"], capture_output=True, check=True).stdout
    return list(struct.unpack("<%dh" % (len(raw) // 2), raw))


def wav_sound(path):
    with wave.open(path) as w:
        assert (w.getnchannels(), w.getsampwidth(), w.getframerate()) == (2, 2, RATE)
        raw = w.readframes(w.getnframes())
    s = struct.unpack("<%dh" % (len(raw) // 2), raw)
    return [(s[i] + s[i + 1]) / 2 for i in range(0, len(s), 2)]


def best_lag(a, b, start, length, reach):
    """The lag of b against a (samples) with the highest normalised correlation, and that value."""
    best = (None, -2.0)
    x = a[start:start + length]
    ex = math.sqrt(sum(v * v for v in x)) or 1
    for lag in range(-reach, reach + 1):
        y = b[start + lag:start + lag + length]
        ey = math.sqrt(sum(v * v for v in y)) or 1
        c = sum(p * q for p, q in zip(x, y)) / (ex * ey)
        if c > best[1]:
            best = (lag, c)
    return best


def wav_file(frames):
    """16-bit stereo WAV bytes at the mixer's rate from mono samples."""
    body = b"".join(struct.pack("<hh", v, v) for v in frames)
    return (b"RIFF" + struct.pack("<I", 36 + len(body)) + b"WAVEfmt " +
            struct.pack("<IHHIIHH", 16, 1, 2, RATE, RATE * 4, 4, 16) + b"data" + struct.pack("<I", len(body)) + body)


def package(name, main, slides, files=()):
    return show_fixtures.package(VIXPACK, WORK, name, main, slides, files)


BLACK, WHITE = 0x000000, 0xFFFFFF
SCREEN = "opt_scr_full=0\r\nopt_scr_width=320\r\nopt_scr_height=180\r\n"


def times(*ends):
    return "".join("opt_synchpos%d=%d\r\n" % (i + 1, t) for i, t in enumerate(ends))


# Fixtures: noise as music (a sharp correlation peak), clicks at slide starts over black and
# white slides, a slide that loops forever.
rng = random.Random(7)
noise = wav_file([int(rng.gauss(0, 6000)) for _ in range(RATE * 4)])
click = wav_file([12000 if (i // 7) % 2 else -12000 for i in range(RATE // 50)] + [0] * (RATE // 4))
MUSIC = "opt_usemusic=1\r\nopt_syncmode=1\r\nopt_music_count=1\r\nopt_music1=bg.wav\r\nopt_lengthlist1=4000\r\n"
noisy = package("noisy", times(1000, 2000, 3000) + SCREEN + MUSIC,
                [solid(0x2040C0), solid(0x40C020), solid(0xC02040)], [("bg.wav", noise)])
CLICK = "Sound=click.wav\r\nSoundLength=270\r\n"
clicks = package("clicks", times(1000, 2000, 3000, 4000) + SCREEN + "opt_usemusic=1\r\nopt_syncmode=1\r\n",
                 [solid(c) + CLICK for c in (BLACK, WHITE, BLACK, WHITE)], [("click.wav", click)])
looping = package("looping", times(1000, 2000) + SCREEN,
                  [solid(BLACK), solid(WHITE, "Pers_EndAction=loop\r\n")])

# 1. The demo at 640x360: H.264 + AAC of the asked length; decoded pictures match the render
# mode's PNG files of the same times within the codec's loss.
demo = out("demo.mp4")
run(DEMO, "-export", demo, "-size", "640x360", "-fps", "25", "-to", "3000")
streams, duration = probe(demo)
assert streams["video"]["codec_name"] == "h264" and streams["audio"]["codec_name"] == "aac", streams
assert (streams["video"]["width"], streams["video"]["height"]) == ("640", "360"), streams
assert streams["video"]["nb_frames"] == "75", streams
assert abs(duration - 3.0) <= 0.04, duration
frames = os.path.join(WORK, "demo_frames")
run(DEMO, "-render", frames, "-at", "1000,2000,2960", "-size", "640x360")
for t in (1000, 2000, 2960):
    got = out("demo_%d.png" % t)
    subprocess.run(["ffmpeg", "-v", "error", "-i", demo, "-vf", "select=eq(n\\,%d)" % (t * 25 // 1000),
                    "-frames:v", "1", got], check=True)
    value = psnr(got, os.path.join(frames, "%08d.png" % t))
    assert value >= 38, (t, value)

# 2. A show's own length without -to, and its sound: the AAC track against the -audio WAV of the
# same show (the same mixer) peaks at lag 0 within 1 ms; the WAV has exactly the show's length.
video, sound = out("noisy.mp4"), out("noisy.wav")
run(noisy, "-export", video, "-fps", "30")
streams, duration = probe(video)
assert abs(duration - 3.0) <= 1 / 30, duration
assert streams["video"]["nb_frames"] == "90", streams
run(noisy, "-audio", sound)
reference, decoded = wav_sound(sound), decoded_sound(video)
assert len(reference) == 3 * RATE, len(reference)
assert abs(len(decoded) - len(reference)) <= RATE // 30, (len(decoded), len(reference))
for start in (RATE // 2, 2 * RATE):
    lag, value = best_lag(reference, decoded, start, 4000, 220)
    assert abs(lag) <= RATE // 1000 and value > 0.7, (start, lag, value)
# The sound also written beside the video in one run is the same mix, sample for sample.
both, beside = out("both.mp4"), out("beside.wav")
run(noisy, "-export", both, "-audio", beside, "-size", "64x36", "-fps", "30")
assert wav_sound(beside) == reference

# 3. Picture and sound in step: each cut between black and white and the click that starts with
# the slide agree within one frame interval (25 fps: 40 ms).
synced = out("clicks.mp4")
run(clicks, "-export", synced, "-size", "160x90", "-fps", "25")
raw = subprocess.run(["ffmpeg", "-v", "error", "-i", synced, "-vf", "scale=4:4,format=gray", "-f", "rawvideo", "-"],
                     capture_output=True, check=True).stdout
means = [sum(raw[i:i + 16]) / 16 for i in range(0, len(raw), 16)]
cuts = [k for k in range(1, len(means)) if (means[k] > 128) != (means[k - 1] > 128)]
assert len(cuts) == 3, cuts
sound = decoded_sound(synced)
for k in cuts:
    cut_ms = k * 40
    window = sound[(cut_ms - 100) * RATE // 1000:(cut_ms + 200) * RATE // 1000]
    onset = next(i for i, v in enumerate(window) if abs(v) > 3000)
    onset_ms = cut_ms - 100 + onset * 1000 / RATE
    assert abs(onset_ms - cut_ms) <= 40, (cut_ms, onset_ms)
    assert abs(cut_ms - 1000 * round(cut_ms / 1000)) <= 40, cut_ms

# The sound from -from on starts at that show time: the click of the slide at 2000 ms sounds
# 500 ms into a track from 1500 ms, and the track is exactly as long as asked.
part = out("from.wav")
run(clicks, "-audio", part, "-from", "1500", "-to", "2600")
samples = wav_sound(part)
assert len(samples) == round(1.1 * RATE), len(samples)
onset_ms = next(i for i, v in enumerate(samples) if abs(v) > 3000) * 1000 / RATE
assert 495 <= onset_ms <= 540, onset_ms

# 4. The other containers, briefly.
for name, codecs in (("short.mkv", ("h264", "flac")), ("short.webm", ("vp9", "opus"))):
    path = out(name)
    run(noisy, "-export", path, "-size", "96x54", "-to", "500")
    streams, _ = probe(path)
    assert (streams["video"]["codec_name"], streams["audio"]["codec_name"]) == codecs, (name, streams)

# 5. Odd sides are rounded up to even, said once.
odd = out("odd.mp4")
r = run(noisy, "-export", odd, "-size", "161x91", "-to", "200")
assert r.stderr.count("rounded up to 162x92") == 1, r.stderr
streams, _ = probe(odd)
assert (streams["video"]["width"], streams["video"]["height"]) == ("162", "92"), streams

# 6. Refusals: exit code and what stderr says; nothing is made or overwritten.
kept = out("kept.mp4")
open(kept, "wb").write(b"earlier")
full = out("full.mp4")
os.symlink("/dev/full", full)
locked = os.path.join(WORK, "locked")
os.makedirs(locked, exist_ok=True)
os.chmod(locked, 0o555)
cases = [
    (noisy, ["-export", os.path.join(WORK, "missing", "x.mp4")], 1, "does not exist"),
    (noisy, ["-export", os.path.join(WORK, "x.avi")], 2, "does not end in .mp4, .mkv or .webm"),
    (noisy, ["-export", out("x.mp4"), "-fps", "0"], 2, "-fps"),
    (noisy, ["-export", out("x.mp4"), "-fps", "-5"], 2, "-fps"),
    (noisy, ["-export", out("x.mp4"), "-fps", "241"], 2, "-fps"),
    (noisy, ["-export", out("x.mp4"), "-size", "0x90"], 2, "-size"),
    (noisy, ["-export", kept], 1, "exists; give -y"),
    (noisy, ["-export", out("x.mp4"), "-codec", "nosuchcodec"], 2, "no video encoder \"nosuchcodec\""),
    (looping, ["-export", out("x.mp4")], 2, "the show loops; give -to"),
    (looping, ["-audio", out("x.wav")], 2, "the show loops; give -to"),
    (noisy, ["-export", full, "-y", "-size", "64x36"], 1, "No space left on device"),
    (noisy, ["-audio", os.path.join(WORK, "x.mp3")], 2, "does not end in .wav"),
]
if os.geteuid() != 0:  # root writes anywhere
    cases.append((noisy, ["-export", os.path.join(locked, "x.mp4")], 1, "is not writable"))
for show, args, code, text in cases:
    r = run(show, *args, code=code)
    assert text in r.stderr, (args, r.stderr)
    assert not os.path.exists(os.path.join(WORK, "x.mp4")), args
assert open(kept, "rb").read() == b"earlier"
# With -y the earlier file is replaced; the looping show plays with -to.
run(noisy, "-export", kept, "-y", "-size", "64x36", "-to", "200")
assert probe(kept)[0]["video"]["codec_name"] == "h264"
run(looping, "-export", out("looped.mp4"), "-size", "64x36", "-to", "2500")

# 6b. Folders that refuse a new file even to root: /proc/self (not writable), sysfs (no new files
# there), a plain file where the folder should be. Exit 1, the path named, and nothing made,
# neither the refused file nor the other one of the same run.
plain = out("plain.txt")
open(plain, "w").write("a file, not a folder")
left_mp4, left_wav = out("left.mp4"), out("left.wav")
refusing = [(["-export", "/proc/self/x.mp4"], "/proc/self"),
            (["-export", os.path.join(plain, "x.mp4")], plain),
            (["-audio", os.path.join(plain, "x.wav")], plain)]
if os.path.isdir("/sys/kernel"):
    refusing += [(["-export", "/sys/kernel/x.mp4"], "/sys/kernel"),
                 (["-audio", "/sys/kernel/x.wav"], "/sys/kernel"),
                 (["-export", left_mp4, "-audio", "/sys/kernel/x.wav"], "/sys/kernel"),
                 (["-export", "/sys/kernel/x.mp4", "-audio", left_wav], "/sys/kernel")]
for args, named in refusing:
    r = run(noisy, *args, "-size", "64x36", "-to", "200", code=1)
    assert named in r.stderr and any(w in r.stderr for w in ("not writable", "cannot write", "does not exist")), \
        (args, r.stderr)
    for made in ("/proc/self/x.mp4", "/sys/kernel/x.mp4", "/sys/kernel/x.wav", left_mp4, left_wav):
        assert not os.path.lexists(made), (args, made)
assert open(plain).read() == "a file, not a folder"

# 7. A signal stops the export; the file is finished as far as it got and plays.
stopped = out("stopped.mp4")
p = subprocess.Popen([VIXPLAY, noisy, "-export", stopped, "-size", "64x36", "-to", "600000"], env=ENV,
                     stderr=subprocess.PIPE, text=True)
began = time.time()
while time.time() - began < 60 and (not os.path.exists(stopped) or os.path.getsize(stopped) < 2000):
    time.sleep(0.05)
p.send_signal(signal.SIGINT)
_, err = p.communicate(timeout=120)
assert p.returncode == 130, (p.returncode, err)
assert "stopped" in err, err
streams, duration = probe(stopped)
assert streams["video"]["codec_name"] == "h264" and 0 < duration < 600, (streams, duration)
check = subprocess.run(["ffmpeg", "-v", "error", "-i", stopped, "-f", "null", "-"], capture_output=True, text=True)
assert check.returncode == 0 and check.stderr == "", check.stderr
# 8. A video clip on a slide is in the exported frames, each at its own time: against ffmpeg's
# frames of the clip, the export's frame at t is close to the clip's frame at t and clearly
# farther from the clip's frame 200 ms later (a placeholder or a still would match neither).
clip = out("clip.mp4")
subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=s=320x180:r=25:d=3", "-c:v", "libx264",
                "-preset", "veryfast", "-pix_fmt", "yuv420p", clip], check=True)
VIDEO = "object v:video\r\nFileName=clip.mp4\r\nSize=320,180\r\nAntialiasedBorder=0\r\nend\r\n"
with_clip = package("withclip", times(3000) + SCREEN, [solid(BLACK, VIDEO)], [("clip.mp4", open(clip, "rb").read())])
exported = out("withclip.mp4")
run(with_clip, "-export", exported, "-size", "320x180", "-fps", "25", "-to", "2500")


def frame_png(path, n, name):
    png = out(name)
    subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-vf", "select=eq(n\\,%d)" % n, "-frames:v", "1", png],
                   check=True)
    return png


for n in (0, 25, 51):
    got = frame_png(exported, n, "clip_got_%d.png" % n)
    same, later = psnr(got, frame_png(clip, n, "clip_ref.png")), psnr(got, frame_png(clip, n + 5, "clip_ref.png"))
    assert same >= 30 and same > later + 3, (n, same, later)

print("export: all checks passed")
