# The demo show end to end: the generated project, its package and the self-playing program the
# build made, checked with vixpack and by rendering; then a fresh generation and packing, timed,
# must give the same bytes.
import filecmp, os, re, shutil, struct, subprocess, sys, time

VIXPLAY, VIXPACK, MAKE, BUILD, WORK = sys.argv[1:6]
ENV = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
PROJECT = os.path.join(BUILD, "demo", "Project.vix")
PACKAGE = os.path.join(BUILD, "slideshow.dat")
PROGRAM = os.path.join(BUILD, "vixdemo")
shutil.rmtree(WORK, ignore_errors=True)
os.makedirs(WORK)


def run(*args, code=0, timeout=300):
    r = subprocess.run(list(args), env=ENV, capture_output=True, timeout=timeout)
    assert r.returncode == code, (args, r.returncode, r.stderr.decode(errors="replace"))
    return r


def vixpack(*args, code=0):
    return run(VIXPACK, *args, code=code).stdout.decode()


# The time line: ten slides, at least six distinct transition families.
info = vixpack("info", "--slides", PACKAGE)
slides = [l.split() for l in info.splitlines() if l.startswith("slide:")]
assert 8 <= len(slides) <= 12, info
classes = {int(s[5]) for s in slides}
assert len(classes - {0}) >= 6, classes
assert "length_ms: 60000" in info, info

# Every picture the objects ask for is there.
assert vixpack("check", PACKAGE).splitlines()[-1] == "missing: 0"
assert vixpack("check", PROJECT).splitlines()[-1] == "missing: 0"


# Every kind of entry, each really of its format: read from the package, not from the name.
def entry(name):
    return run(VIXPACK, "extract", PACKAGE, name).stdout


names = [l.split("\t") for l in vixpack("list", PACKAGE).splitlines()]
by_ext = {}
for method, _, _, name in names:
    by_ext.setdefault(os.path.splitext(name)[1].lower(), []).append((method, name))
assert set(by_ext) >= {".vix", ".jpg", ".bmp", ".kygfx", ".ogg", ".wav"}, by_ext
for ext, magic, method in ((".jpg", b"\xff\xd8\xff", "stored"), (".bmp", b"BM", "deflate"),
                           (".kygfx", b"KYGF", "deflate"), (".ogg", b"OggS", "stored"),
                           (".wav", b"RIFF", "deflate")):
    for m, name in by_ext[ext]:
        data = entry(name)
        assert data.startswith(magic) and m == method, (name, data[:8], m)
ogg = entry(by_ext[".ogg"][0][1])
assert ogg[28:35] == b"\x01vorbis", ogg[:40]
wav = entry(by_ext[".wav"][0][1])
assert wav[8:16] == b"WAVEfmt " and struct.unpack("<H", wav[20:22])[0] == 2, wav[:40]  # MS-ADPCM

# The package carries the project byte for byte.
assert entry("Project.vix") == open(PROJECT, "rb").read()

# The self-playing program renders by itself.
out = os.path.join(WORK, "self")
r = run(PROGRAM, "-render", out, "-at", "0")
assert os.listdir(out) == ["00000000.png"], os.listdir(out)
assert r.stdout.decode().splitlines() == [os.path.join(out, "00000000.png")]

# The bare project and its package draw the same frames: the first, in transitions, mid-slide,
# in the view port's slide and the last.
times = "0,500,6600,13000,18400,31000,33500,43000,50000,59900"
run(VIXPLAY, PROJECT, "-render", os.path.join(WORK, "bare"), "-at", times)
run(VIXPLAY, PACKAGE, "-render", os.path.join(WORK, "packed"), "-at", times)
frames = sorted(os.listdir(os.path.join(WORK, "bare")))
assert len(frames) == 10 and frames == sorted(os.listdir(os.path.join(WORK, "packed")))
for f in frames:
    assert filecmp.cmp(os.path.join(WORK, "bare", f), os.path.join(WORK, "packed", f), shallow=False), f
# ... and the frames move: a show that drew one still picture would pass the comparison above.
assert len({open(os.path.join(WORK, "bare", f), "rb").read() for f in frames}) == len(frames)

# Generation and packing again, timed: the same sources give the same bytes.
start = time.monotonic()
again = os.path.join(WORK, "again")
run(MAKE, again)
generated = time.monotonic()
repacked = os.path.join(WORK, "slideshow.dat")
run(VIXPACK, "create", "-o", repacked, os.path.join(again, "Project.vix"))
packed = time.monotonic()
cmp = filecmp.dircmp(os.path.join(BUILD, "demo"), again)
assert not cmp.left_only and not cmp.right_only and not cmp.diff_files, (cmp.diff_files, cmp.left_only)
for sub in cmp.common_dirs:
    d = cmp.subdirs[sub]
    assert not d.left_only and not d.right_only and not d.diff_files, (sub, d.diff_files)
assert open(repacked, "rb").read() == open(PACKAGE, "rb").read()
print("demo: generation %.1f s, packing %.1f s, package %.1f MB" %
      (generated - start, packed - generated, os.path.getsize(PACKAGE) / 1e6))
print("demo show checks passed")
