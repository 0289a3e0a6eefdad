#!/usr/bin/env bash
# Times the export against an ffmpeg filter graph making the same kind of video (a release build):
#   bench/export/export_bench.sh [BUILD_DIR]      (default build/release)
# The show: 60 s at 1280x720, 25 fps, photos panned and zoomed with cross-fades every 2 s (the
# render bench's pan-and-zoom show, repeating) and 60 s of music. The reference: ffmpeg's zoompan
# on the same photos joined by xfade, with the same music and the export's own encoder settings
# (H.264 crf 20 preset medium + AAC). Both run in one go on the same machine, the load average
# printed beside them; then the thumbnailer's command on each example show.
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build/release}"
# Already built (e.g. through scripts/buildslot.sh) when VIX_BENCH_PREBUILT is set.
[ -n "${VIX_BENCH_PREBUILT:-}" ] || scripts/build.sh release vixplay vixpack bench_make_shows demo_package >/dev/null
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$build/bench/app/bench_make_shows" "$work" >/dev/null

python3 - "$build" "$work" <<'PY'
import math, os, struct, subprocess, sys, time
build, work = sys.argv[1], sys.argv[2]
vixplay, vixpack = os.path.join(build, "vixplay"), os.path.join(build, "tools/vixpack/vixpack")
env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
show = os.path.join(work, "show")
subprocess.run([vixpack, "extract", os.path.join(work, "loop.dat"), "--all", "-o", show], check=True,
               stdout=subprocess.DEVNULL)
# 60 s of music: a few chords, so that the encoder has real work.
rate, frames = 44100, []
for i in range(60 * rate):
    t = i / rate
    v = sum(math.sin(2 * math.pi * f * t) for f in (220, 277.2, 329.6)) * 6000 * (0.6 + 0.4 * math.sin(t))
    frames.append(struct.pack("<hh", int(v), int(v)))
body = b"".join(frames)
open(os.path.join(show, "music.wav"), "wb").write(
    b"RIFF" + struct.pack("<I", 36 + len(body)) + b"WAVEfmt " + struct.pack("<IHHIIHH", 16, 1, 2, rate, rate * 4, 4, 16)
    + b"data" + struct.pack("<I", len(body)) + body)
project = os.path.join(show, "Project.vix")
text = open(project, "rb").read().decode("latin-1")
text = text.replace("[Main]\r\n", "[Main]\r\nopt_usemusic=1\r\nopt_music_count=1\r\nopt_music1=music.wav\r\n"
                    "opt_lengthlist1=60000\r\n", 1)
open(project, "wb").write(text.encode("latin-1"))
package = os.path.join(work, "music.dat")
subprocess.run([vixpack, "create", "-o", package, project], check=True, stdout=subprocess.DEVNULL)
photos = sorted(os.path.join(dp, f) for dp, _, fs in os.walk(show) for f in fs if f.lower().endswith(".jpg"))

def timed(args):
    t = time.perf_counter()
    subprocess.run(args, env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - t

def cpu_of_children():
    r = os.times()
    return r.children_user + r.children_system

cpu0 = cpu_of_children()
ours = timed([vixplay, package, "-export", os.path.join(work, "ours.mp4"), "-size", "1280x720", "-fps", "25",
              "-to", "60000", "-y"])
ours_cpu = cpu_of_children() - cpu0
# The reference: 30 segments of 2.5 s (2 s shown + 0.5 s cross-fade), each photo zoomed in slowly.
args, chains, n = ["ffmpeg", "-y"], [], 30
for k in range(n):
    args += ["-loop", "1", "-framerate", "25", "-t", "2.5", "-i", photos[k % len(photos)]]
args += ["-i", os.path.join(show, "music.wav")]
for k in range(n):
    chains.append("[%d:v]scale=2560:-2,zoompan=z='min(zoom+0.002,1.3)':x='iw/2-(iw/zoom/2)':y='ih/2-(ih/zoom/2)'"
                  ":d=1:s=1280x720:fps=25,format=yuv420p,setsar=1[z%d]" % (k, k))
last = "z0"
for k in range(1, n):
    chains.append("[%s][z%d]xfade=transition=fade:duration=0.5:offset=%g[x%d]" % (last, k, 2.0 * k, k))
    last = "x%d" % k
args += ["-filter_complex", ";".join(chains), "-map", "[%s]" % last, "-map", "%d:a" % n, "-t", "60",
         "-c:v", "libx264", "-crf", "20", "-preset", "medium", "-c:a", "aac", "-b:a", "192k",
         os.path.join(work, "ffmpeg.mp4")]
cpu0 = cpu_of_children()
theirs = timed(args)
theirs_cpu = cpu_of_children() - cpu0
print("60 s show at 1280x720, 25 fps, with music (load average %.2f %.2f %.2f, %d cores):"
      % (os.getloadavg() + (os.cpu_count(),)))
print("  vixplay -export: %.1f s = %.2fx real time (%.1f s of CPU)" % (ours, 60 / ours, ours_cpu))
print("  ffmpeg zoompan + xfade: %.1f s = %.2fx real time (%.1f s of CPU)" % (theirs, 60 / theirs, theirs_cpu))
print("  vixplay is %.2fx the speed of ffmpeg" % (theirs / ours))
print("thumbnailer command (first whole slide, 256 px box):")
for name in ("slideshow.dat",):
    target = os.path.join(work, "thumb.png")
    spent = timed([vixplay, os.path.join(build, name), "-render", target, "-at", "first", "-size", "256"])
    print("  %s: %.0f ms" % (name, spent * 1000))
for name in ("photos.dat", "panzoom.dat", "held.dat"):
    target = os.path.join(work, "thumb.png")
    spent = timed([vixplay, os.path.join(work, name), "-render", target, "-at", "first", "-size", "256"])
    print("  %s: %.0f ms" % (name, spent * 1000))
PY
