# Picture and sound of a clip on one clock: a clip with a single white frame and a 1 kHz beep,
# both at 2.000 s, exported (the export draws each frame once the show's sound up to its time has
# been mixed by the music player over its virtual device). The frame on show when the beep's
# first sample is mixed must be the white one, give or take one frame. The exported sound is
# read from the WAV written beside the video, the pictures with ffmpeg.
import os, shutil, struct, subprocess, sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "app"))
import show_fixtures

VIXPLAY, VIXPACK, WORK = sys.argv[1], sys.argv[2], sys.argv[3]
ENV = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
if not shutil.which("ffmpeg"):
    print("ffmpeg is missing: skipped")
    sys.exit(77)
os.makedirs(WORK, exist_ok=True)
W, H, FPS, RATE = 320, 180, 25, 44100
FLASH = 50  # the frame at 2.000 s


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-v", "error", "-y", *args], check=True)


clip = os.path.join(WORK, "flash.mp4")
ffmpeg("-f", "lavfi", "-i", "nullsrc=s=%dx%d:r=%d:d=4,geq=lum='if(eq(N,%d),235,16)':cb=128:cr=128"
       % (W, H, FPS, FLASH),
       "-f", "lavfi", "-i", "aevalsrc='if(between(t,2,2.2),0.5*sin(2*PI*1000*t),0)':s=%d:d=4" % RATE,
       "-c:v", "libx264", "-preset", "veryfast", "-bf", "2", "-g", "50", "-pix_fmt", "yuv420p",
       "-c:a", "aac", "-b:a", "128k", "-shortest", clip)

main = ("opt_synchpos1=4000\r\nopt_scr_full=0\r\nopt_scr_width=%d\r\nopt_scr_height=%d\r\n" % (W, H)
        + "object Music:TMusic\r\nend\r\n")
body = "object v:video\r\nFileName=flash.mp4\r\nSize=%d,%d\r\nDuration=4000\r\nAntialiasedBorder=0\r\nend\r\n" % (W, H)
show = show_fixtures.package(VIXPACK, WORK, "sync", main, [show_fixtures.solid(0, body)],
                             files=[("flash.mp4", open(clip, "rb").read())])

video, wav = os.path.join(WORK, "out.mp4"), os.path.join(WORK, "out.wav")
r = subprocess.run([VIXPLAY, show, "-export", video, "-audio", wav, "-fps", str(FPS),
                    "-size", "%dx%d" % (W, H), "-y"], env=ENV, capture_output=True, text=True,
                   timeout=600)
assert r.returncode == 0, (r.returncode, r.stderr)

# The beep's first sample in the mixed sound (16-bit stereo after a 44-byte header).
data = open(wav, "rb").read()[44:]
samples = struct.unpack("<%dh" % (len(data) // 2), data[:len(data) // 2 * 2])
onset = next((i // 2 for i, v in enumerate(samples) if abs(v) > 4000), None)
assert onset is not None, "no beep in the exported sound"
shown = onset * FPS // RATE  # the frame on show while that sample plays

# The white frame(s) of the exported pictures.
grey = subprocess.run(["ffmpeg", "-v", "error", "-i", video, "-vsync", "passthrough", "-pix_fmt",
                       "gray", "-f", "rawvideo", "-"], check=True, capture_output=True).stdout
size = W * H
means = [sum(grey[k * size:(k + 1) * size]) / size for k in range(len(grey) // size)]
white = [k for k, m in enumerate(means) if m > 128]
assert len(white) == 1, ("expected one white frame", white)
print("beep onset at %.1f ms (sample %d): frame %d on show; white frame %d"
      % (onset * 1000.0 / RATE, onset, shown, white[0]))
assert abs(shown - white[0]) <= 1, (shown, white[0])
assert abs(white[0] - FLASH) <= 1, ("the flash moved", white[0])
print("picture and sound in step")
