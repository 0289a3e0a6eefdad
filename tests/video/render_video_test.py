# Video clips in the render mode, end to end: a 640x360 clip covering the output 1:1 matches
# ffmpeg's own frames converted to RGB (BT.601, limited range) at PSNR >= 40 dB, two runs give the
# same files, the OpenGL drawer (-gl, skipped without a context) matches them as well, and hostile
# files show the placeholder with one log line each. Clips are made here.
import math, os, shutil, subprocess, sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "app"))
import show_fixtures
from show_fixtures import read_png, solid

VIXPLAY, VIXPACK, WORK = sys.argv[1], sys.argv[2], sys.argv[3]
ENV = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
if not shutil.which("ffmpeg"):
    print("ffmpeg is missing: skipped")
    sys.exit(77)
os.makedirs(WORK, exist_ok=True)
W, H = 640, 360
MAIN = "opt_synchpos1=4000\r\nopt_scr_full=0\r\nopt_scr_width=%d\r\nopt_scr_height=%d\r\n" % (W, H)


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-v", "error", "-y", *args], check=True)


def video_show(name, entry, data):
    body = "object v:video\r\nFileName=%s\r\nSize=%d,%d\r\nAntialiasedBorder=0\r\nend\r\n" % (entry, W, H)
    return show_fixtures.package(VIXPACK, WORK, name, MAIN, [solid(0, body)], files=[(entry, data)])


def render(show, out, times, *extra):
    if os.path.exists(out):
        shutil.rmtree(out)
    r = subprocess.run([VIXPLAY, show, "-render", out, "-at", times, "-size", "%dx%d" % (W, H),
                        "-filelog", *extra], env=ENV, capture_output=True, text=True, timeout=300)
    assert r.returncode == 0, (show, r.returncode, r.stderr)
    return r


def psnr(a, b):
    n = len(a)
    s = sum((x - y) * (x - y) for x, y in zip(a, b))
    return float("inf") if s == 0 else 10 * math.log10(255.0 * 255.0 * n / s)


clip = os.path.join(WORK, "clip.mp4")
ffmpeg("-f", "lavfi", "-i", "testsrc2=s=%dx%d:r=25:d=3" % (W, H), "-c:v", "libx264", "-preset",
       "veryfast", "-bf", "2", "-g", "50", "-pix_fmt", "yuv420p", clip)
data = open(clip, "rb").read()
show = video_show("video", "clip.mp4", data)

# The reference: every frame as ffmpeg decodes it, in RGB by the BT.601 limited-range matrix.
ref = os.path.join(WORK, "ref.rgb")
ffmpeg("-i", clip, "-vsync", "passthrough", "-vf", "scale=in_color_matrix=bt601:in_range=tv:out_range=pc",
       "-pix_fmt", "rgb24", "-f", "rawvideo", ref)
frames = open(ref, "rb").read()
size = W * H * 3


def check_frames(out, drawer):
    """The frames at 0, 1000 and 2040 ms against ffmpeg's, each channel >= 40 dB."""
    worst = float("inf")
    for ms in (0, 1000, 2040):
        index = int(math.floor(ms * 25 / 1000 + 0.5))
        w, h, _, _, rows = read_png(os.path.join(out, "%08d.png" % ms))
        assert (w, h) == (W, H), (drawer, w, h)
        got = b"".join(rows)
        want = frames[index * size:(index + 1) * size]
        for c in range(3):
            p = psnr(got[c::3], want[c::3])
            assert p >= 40, ("%s frame at %d ms, channel %d: %.2f dB" % (drawer, ms, c, p))
            worst = min(worst, p)
    print("%s frames match ffmpeg's, worst channel %.2f dB" % (drawer, worst))


out = os.path.join(WORK, "out")
runs = []
for run in range(2):
    render(show, out, "0,1000,2040")
    runs.append({n: open(os.path.join(out, n), "rb").read() for n in sorted(os.listdir(out))})
    check_frames(out, "software")
assert runs[0] == runs[1], "two runs differ"

# The OpenGL drawer converts the planes in its shader: the same frames within the same bound.
gl_out = os.path.join(WORK, "gl")
why = render(show, gl_out, "0,1000,2040", "-gl").stderr
if "OpenGL drawer not used" in why:
    print("no OpenGL context here (%s): the -gl comparison is skipped" % why.strip())
else:
    check_frames(gl_out, "OpenGL")

# Hostile files: each shows the placeholder (blue) and writes one log line naming it.
huge = bytearray(open(os.path.join(WORK, "clip.mp4"), "rb").read())
mj = os.path.join(WORK, "m.avi")
ffmpeg("-f", "lavfi", "-i", "testsrc2=s=64x48:r=25:d=0.2", "-c:v", "mjpeg", mj)
mjpeg = bytearray(open(mj, "rb").read())
at = mjpeg.find(b"\xff\xc0")
while at >= 0:
    mjpeg[at + 5:at + 9] = b"\xff\xff\xff\xff"
    at = mjpeg.find(b"\xff\xc0", at + 2)
for tag, offsets in ((b"avih", (40, 44)), (b"strf", (12, 16))):
    p = mjpeg.find(tag)
    for o in offsets:
        mjpeg[p + o:p + o + 4] = b"\xff\xff\x00\x00"
hostile = [
    ("cut10.mp4", data[:len(data) // 10]),
    ("cut50.mp4", data[:len(data) // 2]),
    ("cut99.mp4", data[:len(data) * 99 // 100]),
    ("huge.avi", bytes(mjpeg)),
    ("list.mp4", b"#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\n/etc/passwd\n#EXT-X-ENDLIST\n"),
    ("text.mp4", b"this is a text and no video at all\n" * 40),
]
log = os.path.splitext(VIXPLAY)[0] + ".log"
for entry, bytes_ in hostile:
    if os.path.exists(log):
        os.remove(log)
    render(video_show("bad_" + entry.replace(".", "_"), entry, bytes_), out, "500")
    w, h, _, _, rows = read_png(os.path.join(out, "00000500.png"))
    x = w // 2 * 3
    r, g, b = rows[h // 2][x:x + 3]
    lines = [l for l in open(log, errors="replace").read().splitlines() if "Video: " + entry in l]
    assert len(lines) == 1, (entry, lines)
    assert b > 128 and r < 64 and g < 64, (entry, (r, g, b), lines)
print("video render checks passed")
