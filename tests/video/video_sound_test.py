# A show with a video playing in a window under a virtual X server, its sound going to SDL's disk
# driver: the clip's 1 kHz soundtrack is in what was played (sox stat: level and rough
# frequency); a muted clip and a clip without sound play silence and the show still ends well.
# Skipped (77) without xvfb-run, sox or ffmpeg.
import os, re, shutil, struct, subprocess, sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "app"))
import show_fixtures

VIXPLAY, VIXPACK, WORK = sys.argv[1], sys.argv[2], sys.argv[3]
missing = [t for t in ("xvfb-run", "Xvfb", "sox", "ffmpeg") if not shutil.which(t)]
if missing:
    print("missing %s: skipped" % ", ".join(missing))
    sys.exit(77)
os.makedirs(WORK, exist_ok=True)
W, H = 320, 180
# Clips' soundtracks belong to the structured music form: the main section has a Music object.
MUSIC = "object Music:TMusic\r\nend\r\n"


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-v", "error", "-y", *args], check=True)


picture = ["-f", "lavfi", "-i", "testsrc2=s=%dx%d:r=25:d=3" % (W, H)]
encode = ["-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p"]
toned = os.path.join(WORK, "tone.mp4")
ffmpeg(*picture, "-f", "lavfi", "-i", "aevalsrc=0.5*sin(2*PI*1000*t):s=44100:d=3", *encode, "-c:a", "aac",
       "-shortest", toned)
silent = os.path.join(WORK, "silent.mp4")
ffmpeg(*picture, *encode, silent)


def show(name, clip, mute):
    main = ("opt_repeat=close\r\nopt_synchpos1=2500\r\nopt_scr_full=0\r\nopt_scr_width=%d\r\n"
            "opt_scr_height=%d\r\n" % (W, H) + MUSIC)
    body = ("object v:video\r\nFileName=clip.mp4\r\nSize=%d,%d\r\nDuration=3000\r\nMute=%d\r\nend\r\n" % (W, H, mute))
    return show_fixtures.package(VIXPACK, WORK, name, main, [show_fixtures.solid(0, body)],
                                 files=[("clip.mp4", open(clip, "rb").read())])


def play(show_path, raw):
    if os.path.exists(raw):
        os.remove(raw)
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER")}
    # The X libraries keep allocations to the end; leaks are checked by the runs without X.
    env.update(SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=raw, ASAN_OPTIONS="detect_leaks=0:abort_on_error=1")
    r = subprocess.run(["xvfb-run", "-a", "-s", "-screen 0 640x480x24", VIXPLAY, show_path],
                       env=env, capture_output=True, text=True, timeout=300)
    return r


def stat(raw):
    r = subprocess.run(["sox", "-t", "raw", "-r", "44100", "-e", "signed", "-b", "16", "-c", "2",
                        raw, "-n", "stat"], capture_output=True, text=True, check=True)
    values = {}
    for line in r.stderr.splitlines():
        m = re.match(r"^(.+?):\s+(-?[0-9.]+)\s*$", line)
        if m:
            values[m.group(1).strip()] = float(m.group(2))
    return values


def tone(raw):
    """The left channel's frequency from its rising zero crossings between the first and last
    loud samples (sox's rough frequency counts the silence around the clip too)."""
    data = open(raw, "rb").read()
    left = struct.unpack("<%dh" % (len(data) // 4 * 2), data[:len(data) // 4 * 4])[0::2]
    loud = [i for i, v in enumerate(left) if abs(v) > 8000]
    first, last = loud[0], loud[-1]
    ups = sum(1 for i in range(first + 1, last + 1) if left[i - 1] < 0 <= left[i])
    return ups * 44100.0 / (last - first)


cases = [  # (what, clip, Mute, sound expected)
    ("soundtrack", toned, 0, True),
    ("muted", toned, 1, False),
    ("no sound stream", silent, 0, False),
]
for what, clip, mute, sound in cases:
    raw = os.path.join(WORK, "played.raw")
    r = play(show(what.replace(" ", "_"), clip, mute), raw)
    if r.returncode == 3:
        print("the player found no X server under xvfb-run (%s): skipped" % r.stderr.strip())
        sys.exit(77)
    assert r.returncode == 0, (what, r.returncode, r.stderr)
    assert os.path.exists(raw) and os.path.getsize(raw) > 0, (what, "nothing was played")
    s = stat(raw)
    print(what, {k: s.get(k) for k in ("Length (seconds)", "Maximum amplitude", "RMS     amplitude",
                                       "Rough   frequency")})
    peak = max(abs(s["Maximum amplitude"]), abs(s["Minimum amplitude"]))
    if sound:
        assert s["RMS     amplitude"] > 0.05, (what, s)
        hz = tone(raw)
        print(what, "tone %.1f Hz" % hz)
        assert 950 <= hz <= 1050, (what, hz)
    else:
        assert peak < 0.01, (what, s)
print("video soundtrack checks passed")
