# The desktop home: `cmake --install` into a scratch prefix puts every piece in its place, the
# desktop entry validates, both man pages render, the MIME types and the thumbnailer line are
# what the desktop reads, and CPack's .deb holds the files and depends only on library packages.
import configparser, fcntl, os, re, shutil, subprocess, sys, xml.etree.ElementTree as ET

BUILD, WORK, SHOW = sys.argv[1], sys.argv[2], sys.argv[3]
shutil.rmtree(WORK, ignore_errors=True)
os.makedirs(WORK)
prefix = os.path.join(WORK, "prefix")
subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix], check=True, capture_output=True)

share = os.path.join(prefix, "share")
expected = ["bin/vixplay", "bin/vixpack", "share/man/man1/vixplay.1", "share/man/man1/vixpack.1",
            "share/applications/vixplay.desktop", "share/mime/packages/vixplay.xml",
            "share/thumbnailers/vixplay.thumbnailer", "share/bash-completion/completions/vixplay",
            "share/bash-completion/completions/vixpack"]
for path in expected:
    assert os.path.isfile(os.path.join(prefix, path)), path
assert os.access(os.path.join(prefix, "bin/vixplay"), os.X_OK)

# The desktop entry: valid, opens one file, no terminal, the MIME types the XML defines.
desktop = os.path.join(share, "applications/vixplay.desktop")
if shutil.which("desktop-file-validate"):
    r = subprocess.run(["desktop-file-validate", desktop], capture_output=True, text=True)
    assert r.returncode == 0 and "error" not in r.stdout, r.stdout
entry = configparser.ConfigParser(interpolation=None, strict=True)
entry.optionxform = str
entry.read(desktop)
d = entry["Desktop Entry"]
assert d["Exec"].split() == ["vixplay", "%f"] and d["Terminal"] == "false", dict(d)
ns = {"m": "http://www.freedesktop.org/standards/shared-mime-info"}
mime = ET.parse(os.path.join(share, "mime/packages/vixplay.xml")).getroot()
types = {t.get("type"): t for t in mime.findall("m:mime-type", ns)}
assert set(filter(None, d["MimeType"].split(";"))) == set(types), (d["MimeType"], types)
globs = {g.get("pattern") for t in types.values() for g in t.findall("m:glob", ns)}
assert globs == {"slideshow.dat", "*.vix"}, globs
if shutil.which("update-mime-database"):
    subprocess.run(["update-mime-database", os.path.join(share, "mime")], check=True, capture_output=True)
    known = open(os.path.join(share, "mime/globs2")).read()
    assert "application/x-vixplay-show:slideshow.dat" in known and "*.vix" in known, known

# The thumbnailer's command, run as a file manager would, writes a PNG of the asked size.
thumb = configparser.ConfigParser(interpolation=None)
thumb.read(os.path.join(share, "thumbnailers/vixplay.thumbnailer"))
command = thumb["Thumbnailer Entry"]["Exec"].split()
assert command[0] == "vixplay" and "%i" in command and "%o" in command and "%s" in command, command
assert set(filter(None, thumb["Thumbnailer Entry"]["MimeType"].split(";"))) == set(types)
png = os.path.join(WORK, "thumb.png")
args = [{"vixplay": os.path.join(prefix, "bin/vixplay"), "%i": SHOW, "%o": png, "%s": "128"}.get(a, a) for a in command]
subprocess.run(args, check=True, capture_output=True, timeout=60,
               env={k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")})
head = open(png, "rb").read(24)
assert head[:8] == b"\x89PNG\r\n\x1a\n", head
width, height = int.from_bytes(head[16:20], "big"), int.from_bytes(head[20:24], "big")
assert max(width, height) == 128 and min(width, height) >= 1, (width, height)

# The man pages render; each names its command and its switches.
for page, words in (("vixplay", ["-export", "-render", "-audio", "EXIT STATUS"]), ("vixpack", ["create", "extract"])):
    r = subprocess.run(["man", "-l", os.path.join(prefix, "share/man/man1", page + ".1")], capture_output=True,
                       text=True, env=dict(os.environ, MANWIDTH="80", MAN_KEEP_FORMATTING="0"))
    assert r.returncode == 0, r.stderr
    text = re.sub(".\b", "", r.stdout)
    assert text.startswith(page.upper() + "(1)"), text[:80]
    for w in words:
        assert w in text, (page, w)

# The completions load in bash and complete the export switch.
r = subprocess.run(["bash", "-c", "source '%s'; COMP_WORDS=(vixplay -exp); COMP_CWORD=1; _vixplay; echo ${COMPREPLY[@]}"
                    % os.path.join(share, "bash-completion/completions/vixplay")], capture_output=True, text=True)
assert r.stdout.split() == ["-export"], (r.stdout, r.stderr)

# The Debian package.
if shutil.which("cpack") and shutil.which("dpkg-deb") and shutil.which("dpkg-shlibdeps"):
    out = os.path.join(WORK, "deb")
    r = subprocess.run(["cpack", "-G", "DEB", "--config", os.path.join(BUILD, "CPackConfig.cmake"), "-B", out],
                       capture_output=True, text=True)
    assert r.returncode == 0, r.stdout + r.stderr
    deb = [f for f in os.listdir(out) if f.endswith(".deb")]
    assert len(deb) == 1, os.listdir(out)
    deb = os.path.join(out, deb[0])
    contents = subprocess.run(["dpkg-deb", "-c", deb], capture_output=True, text=True, check=True).stdout
    for path in expected:
        assert "./usr/" + path in contents, (path, contents)
    info = subprocess.run(["dpkg-deb", "-f", deb, "Package", "Depends"], capture_output=True, text=True,
                          check=True).stdout
    depends = info.split("Depends:", 1)[1].strip()
    names = [re.split(r"[ (]", alt.strip())[0] for part in depends.split(",") for alt in part.split("|")]
    assert names, info
    # Each a library package of the system: Debian files them in section "libs".
    for name in names:
        r = subprocess.run(["dpkg-query", "-W", "-f", "${Section}", name], capture_output=True, text=True)
        assert r.returncode == 0 and r.stdout.split("/")[-1] == "libs", (name, r.stdout, depends)

    # Installed into the real system with dpkg -i, the command and its man page answer; the
    # package goes again whatever happened. Only as root, and never over an installed vixplay.
    def installed(what):
        return subprocess.run(["dpkg-query", "-W", "-f", "${Status}", what], capture_output=True,
                              text=True).stdout.endswith(" installed")
    if os.geteuid() != 0 or not shutil.which("dpkg") or not shutil.which("man"):
        print("install: dpkg -i check skipped (needs root, dpkg and man)")
    elif installed("vixplay") or os.path.lexists("/usr/bin/vixplay"):
        print("install: dpkg -i check skipped (a vixplay is installed already)")
    else:
        # Worktrees of this project on one machine take turns: one system, one package name.
        with open("/tmp/vixplay-dpkg-test.lock", "w") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            try:
                r = subprocess.run(["dpkg", "-i", deb], capture_output=True, text=True, timeout=300)
                assert r.returncode == 0, r.stdout + r.stderr
                assert installed("vixplay")
                r = subprocess.run(["/usr/bin/vixplay", "--version"], capture_output=True, text=True, timeout=60)
                assert r.returncode == 0 and "vixplay" in r.stdout, (r.returncode, r.stdout, r.stderr)
                r = subprocess.run(["man", "vixplay"], capture_output=True, text=True, timeout=60,
                                   env=dict(os.environ, MANPAGER="cat", PAGER="cat", MANWIDTH="80"))
                text = re.sub(".\b", "", r.stdout)
                assert r.returncode == 0 and text.startswith("VIXPLAY(1)") and "-export" in text, r.stderr
            finally:
                r = subprocess.run(["dpkg", "-r", "vixplay"], capture_output=True, text=True, timeout=300)
            assert r.returncode == 0 and not installed("vixplay"), r.stdout + r.stderr
            assert not os.path.lexists("/usr/bin/vixplay")
print("install: all checks passed")
