# Project folders and packages as hostile input, through the vixpack command line:
#  - create PROJECT.vix: Windows names in mixed case, a button theme, a missing picture, names
#    leaving the folder (by "..", by a link), a FIFO: exactly the expected entries are packed,
#    the bad references are named, and the package renders like the bare project;
#  - extract --all: Windows names become relative paths, hostile names are refused, nothing is
#    written outside the folder, existing files are kept unless --force.
import filecmp, os, shutil, stat, subprocess, sys

VIXPLAY, VIXPACK, PICTURES, WORK = sys.argv[1:5]
ENV = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
shutil.rmtree(WORK, ignore_errors=True)
os.makedirs(WORK)


def run(*args, code=0):
    r = subprocess.run(list(args), env=ENV, capture_output=True, text=True, timeout=300)
    assert r.returncode == code, (args, r.returncode, r.stdout, r.stderr)
    return r


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


def snapshot(folder):
    """Every path below folder with its kind and bytes (links by their target)."""
    out = {}
    for root, dirs, files in os.walk(folder):
        for n in dirs + files:
            p = os.path.join(root, n)
            rel = os.path.relpath(p, folder)
            if os.path.islink(p):
                out[rel] = ("link", os.readlink(p))
            elif os.path.isfile(p):
                out[rel] = ("file", open(p, "rb").read())
            elif stat.S_ISFIFO(os.lstat(p).st_mode):
                out[rel] = ("fifo", None)
            else:
                out[rel] = ("dir", None)
    return out


# ---- create: the project folder ------------------------------------------------------------
show = os.path.join(WORK, "show")
outside = os.path.join(WORK, "outside")
write(os.path.join(outside, "secret.jpg"), open(os.path.join(PICTURES, "plasma.jpg"), "rb").read())
write(os.path.join(show, "pics", "sea.jpg"), open(os.path.join(PICTURES, "sunset.jpg"), "rb").read())
write(os.path.join(show, "Back.jpg"), open(os.path.join(PICTURES, "night.jpg"), "rb").read())
write(os.path.join(show, "Buttons", "Blue", "lt.png"), b"part")
write(os.path.join(show, "Buttons", "Blue", "c.png"), b"part")
write(os.path.join(show, "Buttons", "Blue", "btn.ini"),
      "[NormalState]\r\nLeftTop=lt.png,0,0,4,4\r\nCenter=c.png,4,0,8,4\r\n"
      "[HoverState]\r\nLeftTop=..\\..\\outside.png,0,0,4,4\r\nCenter=C.PNG,4,0,8,4\r\n")
os.symlink(os.path.join(outside, "secret.jpg"), os.path.join(show, "link.jpg"))
os.mkfifo(os.path.join(show, "fifo.jpg"))


def obj(name, cls, body):
    return "object %s:%s\r\n%send\r\n" % (name, cls, body)


SEA = "C:\\Users\\Ann\\Show\\Pics\\Sea.JPG"
project = (
    "[Main]\r\nopt_slidescount=3\r\nopt_synchpos1=1000\r\nopt_synchpos2=2000\r\nopt_synchpos3=3000\r\n"
    "opt_scr_full=0\r\nopt_scr_width=320\r\nopt_scr_height=180\r\nPathToButtons=Buttons\r\n"
    "opt_bstyle=2\r\nopt_bname=C:\\Users\\Ann\\Show\\BACK.JPG\r\n"
    "[Slide1]\r\n" + obj("p", "MainImage", "ImageName=%s\r\n" % SEA)
    + obj("m", "Image", "ImageName=pics\\missing.jpg\r\nSize=100,100\r\n")
    + obj("e", "Image", "ImageName=..\\..\\etc\\passwd\r\nSize=100,100\r\n")
    + obj("b", "Button", "Theme=Blue\r\nSize=100,30\r\n")
    # The same picture again, in other letter case, through a generated name.
    + "[Slide2]\r\n" + obj("g", "Image", "ImageName=Gray: %s\r\n" % SEA.lower())
    + "[Slide3]\r\n" + obj("l", "Image", "ImageName=link.jpg\r\n")
    + obj("f", "Image", "ImageName=fifo.jpg\r\n")
    # Left on disk as the project asks: a warning, neither packed nor missing.
    + obj("v", "Video", "FileName=clips\\intro.avi\r\nLoadFromDisk=1\r\n"))
write(os.path.join(show, "Show.vix"), project)
before = snapshot(WORK)

# --list: exactly these entries, each with the file found; the bad references named.
r = run(VIXPACK, "create", "--list", os.path.join(show, "Show.vix"), code=1)
listed = dict(l.split("\t") for l in r.stdout.splitlines())
real = os.path.realpath(show)
expected = {
    "Project.vix": os.path.join(show, "Show.vix"),
    SEA: os.path.join(real, "pics", "sea.jpg"),
    "C:\\Users\\Ann\\Show\\BACK.JPG": os.path.join(real, "Back.jpg"),
    "Buttons\\Blue\\btn.ini": os.path.join(real, "Buttons", "Blue", "btn.ini"),
    "Buttons\\Blue\\lt.png": os.path.join(real, "Buttons", "Blue", "lt.png"),
    "Buttons\\Blue\\c.png": os.path.join(real, "Buttons", "Blue", "c.png"),
}
assert listed == expected, listed
bad = ["pics\\missing.jpg", "..\\..\\etc\\passwd", "link.jpg", "fifo.jpg", "..\\..\\outside.png"]
lines = r.stderr.splitlines()
assert lines[-1] == "missing: %d" % len(bad), r.stderr
assert [l for l in lines if l.startswith("warning: ")] == [
    "warning: LoadFromDisk:clips\\intro.avi stays on disk, not packed"], r.stderr
for name in bad:
    assert sum(": %s: " % name in l for l in lines) == 1, (name, r.stderr)

# Without --allow-missing nothing is written; with it the package holds exactly the list.
package = os.path.join(WORK, "show.dat")
run(VIXPACK, "create", "-o", package, os.path.join(show, "Show.vix"), code=1)
assert not os.path.exists(package)
run(VIXPACK, "create", "--allow-missing", "-o", package, os.path.join(show, "Show.vix"))
entries = {l.split("\t")[3]: l.split("\t")[0] for l in run(VIXPACK, "list", package).stdout.splitlines()}
assert set(entries) == set(expected), entries
assert entries[SEA] == "stored" and entries["Buttons\\Blue\\btn.ini"] == "deflate", entries
assert run(VIXPACK, "extract", package, "Project.vix").stdout == project.replace("\r\n", "\n")
assert snapshot(WORK) == {**before, "show.dat": snapshot(WORK)["show.dat"]}  # nothing else made

# The package plays like the bare project: the same frames (pictures, placeholders, background).
times = "100,1500,2500"
run(VIXPLAY, os.path.join(show, "Show.vix"), "-render", os.path.join(WORK, "f-bare"), "-at", times)
run(VIXPLAY, package, "-render", os.path.join(WORK, "f-pack"), "-at", times)
for f in sorted(os.listdir(os.path.join(WORK, "f-bare"))):
    assert filecmp.cmp(os.path.join(WORK, "f-bare", f), os.path.join(WORK, "f-pack", f), shallow=False), f

# ---- extract --all: hostile names -----------------------------------------------------------
payload = os.path.join(WORK, "payload.txt")
write(payload, "from the package\n")
good = {
    "C:\\Users\\Ann\\a.jpg": "Users/Ann/a.jpg",
    "\\\\server\\share\\b.jpg": "share/b.jpg",
    "\\rooted\\c.jpg": "rooted/c.jpg",
    "x\\.\\y.txt": "x/y.txt",
    "a:b.txt": "b.txt",  # drive-relative: the drive goes
    "keep.txt": "keep.txt",
    "victim.txt": "victim.txt",
}
hostile = ["..\\..\\etc\\passwd", "/etc/hosts", "pics\\..\\..\\x.txt", "CON", "aux.txt",
           "sub\\com1.log", "sub\\x:y.txt", "link\\evil.txt"]
hostile_pkg = os.path.join(WORK, "hostile.dat")
run(VIXPACK, "create", "-o", hostile_pkg, *["%s=%s" % (n, payload) for n in list(good) + hostile])

dest = os.path.join(WORK, "dest")
jail = os.path.join(WORK, "jail")  # outside dest: links planted in dest point here
write(os.path.join(jail, "victim.txt"), "outside, untouched\n")
write(os.path.join(dest, "keep.txt"), "mine\n")
os.symlink(jail, os.path.join(dest, "link"))
os.symlink(os.path.join(jail, "victim.txt"), os.path.join(dest, "victim.txt"))
jail_before = snapshot(jail)

r = run(VIXPACK, "extract", hostile_pkg, "--all", "-o", dest, code=1)
written = dict(l.split("\t") for l in r.stdout.splitlines())
assert written == {n: p for n, p in good.items() if n not in ("keep.txt", "victim.txt")}, written
for name in hostile:
    assert sum(l.startswith("refused: %s: " % name) for l in r.stderr.splitlines()) == 1, (name, r.stderr)
assert "refused: %d" % len(hostile) in r.stderr.splitlines(), r.stderr
for rel in written.values():
    assert open(os.path.join(dest, rel)).read() == "from the package\n", rel
assert open(os.path.join(dest, "keep.txt")).read() == "mine\n"
assert os.path.islink(os.path.join(dest, "victim.txt"))
assert snapshot(jail) == jail_before

# --force replaces what is in the way, links included, and still never writes through a link.
r = run(VIXPACK, "extract", hostile_pkg, "--all", "-o", dest, "--force", code=1)
assert open(os.path.join(dest, "keep.txt")).read() == "from the package\n"
assert not os.path.islink(os.path.join(dest, "victim.txt"))
assert open(os.path.join(dest, "victim.txt")).read() == "from the package\n"
assert snapshot(jail) == jail_before
outside_dest = set(snapshot(WORK)) - {k for k in snapshot(WORK) if k.startswith("dest")}
assert not any(k.startswith(("etc", "x.txt", "hosts")) for k in outside_dest), outside_dest

# The demo-sized round trip: a package extracted whole plays as a bare project, same frames.
clean = os.path.join(WORK, "clean")
run(VIXPACK, "extract", package, "--all", "-o", clean)
assert open(os.path.join(clean, "Project.vix"), "rb").read() == project.encode()
run(VIXPLAY, os.path.join(clean, "Project.vix"), "-render", os.path.join(WORK, "f-clean"), "-at", times)
for f in sorted(os.listdir(os.path.join(WORK, "f-bare"))):
    assert filecmp.cmp(os.path.join(WORK, "f-bare", f), os.path.join(WORK, "f-clean", f), shallow=False), f
print("project folder checks passed")
