# Helpers of the program's end-to-end tests: show packages made with vixpack from a project text,
# a PNG reader of our own (zlib only), an xwd reader and a virtual X server.
import contextlib, os, shutil, struct, subprocess, sys, time, zlib


def read_png(path):
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    pos, idat = 8, b""
    while pos < len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            w, h, depth, colour = struct.unpack(">IIBB", body[:10])
        elif kind == b"IDAT":
            idat += body
        pos += 12 + n
    raw, bpp = zlib.decompress(idat), 3
    stride, rows, prev = w * bpp, [], bytearray(w * bpp)
    for y in range(h):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a = line[x - bpp] if x >= bpp else 0
            b, c = prev[x], (prev[x - bpp] if x >= bpp else 0)
            if f == 1: line[x] = (line[x] + a) & 255
            elif f == 2: line[x] = (line[x] + b) & 255
            elif f == 3: line[x] = (line[x] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return w, h, depth, colour, rows


def package(vixpack, work, name, main, slides, files=()):
    folder = os.path.join(work, name)
    os.makedirs(folder, exist_ok=True)
    text = "[Main]\r\nopt_slidescount=%d\r\n" % len(slides) + main
    for i, body in enumerate(slides):
        text += "[Slide%d]\r\n%s" % (i + 1, body)
    project = os.path.join(folder, "Project.vix")
    open(project, "w").write(text)
    args = ["Project.vix=" + project]
    for entry, data in files:
        path = os.path.join(folder, entry)
        open(path, "wb").write(data)
        args.append("%s=%s" % (entry, path))
    out = os.path.join(folder, "show.dat")
    subprocess.run([vixpack, "create", "-o", out, *args], check=True, capture_output=True)
    return out


def solid(colour, own_fx=""):
    return "UsePersonal=1\r\nPers_Fon=1\r\nbstyle=1\r\nbname=%d\r\n%s" % (colour, own_fx)


def read_xwd(path):
    """The window's pixels as rows of (r, g, b) bytes, from an xwd ZPixmap dump."""
    data = open(path, "rb").read()
    names = ("header_size version format depth width height xoffset byte_order unit bit_order pad "
             "bits_per_pixel bytes_per_line visual red_mask green_mask blue_mask bits_per_rgb "
             "colormap_entries ncolors").split()
    h = dict(zip(names, struct.unpack(">20I", data[:80])))
    assert h["format"] == 2, h
    w, height, stride = h["width"], h["height"], h["bytes_per_line"]
    size = stride // w  # bytes a pixel takes, whatever the header's bit fields say
    assert size in (3, 4), h
    order = "little" if h["byte_order"] == 0 else "big"
    start = h["header_size"] + h["ncolors"] * 12

    def channel(v, mask):
        shift = (mask & -mask).bit_length() - 1
        return (v & mask) >> shift

    rows = []
    for y in range(height):
        line = data[start + y * stride:start + y * stride + w * size]
        out = bytearray()
        for x in range(w):
            v = int.from_bytes(line[x * size:(x + 1) * size], order)
            out += bytes((channel(v, h["red_mask"]), channel(v, h["green_mask"]),
                          channel(v, h["blue_mask"])))
        rows.append(bytes(out))
    return w, height, rows


@contextlib.contextmanager
def virtual_display(screen):
    """A private Xvfb; yields its DISPLAY value, or None when it did not start. Xvfb picks a free
    display number itself (-displayfd), so runs side by side never race for one."""
    read, write = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", screen,
                               "-nolisten", "tcp"], pass_fds=(write,),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    with os.fdopen(read) as f:
        number = f.readline().strip()
    try:
        yield ":" + number if number else None
    finally:
        server.terminate()
        server.wait(timeout=30)


def bmp(w, h, pixel):
    """A 24-bit BMP of w x h; pixel(x, y) gives (r, g, b)."""
    stride = (w * 3 + 3) & ~3
    body = bytearray()
    for y in range(h - 1, -1, -1):
        line = bytearray()
        for x in range(w):
            r, g, b = pixel(x, y)
            line += bytes((b, g, r))
        body += line + b"\0" * (stride - len(line))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(body), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(body), 2835, 2835, 0, 0)
    return header + info + bytes(body)


# A classic navigation skin of three buttons (home, forward, exit) in one cell; each button's
# background is 20 x 20: white normal, cyan hover, magenta pressed; its face an 8 x 8 black
# square in the middle. The bar is 60 x 20 pixels.
WHITE, CYAN, MAGENTA, BLACK = (255, 255, 255), (0, 255, 255), (255, 0, 255), (0, 0, 0)


def nav_skin_files(folder="skin"):
    text = ("[Common]\r\nColsCount=1\r\nRowsCount=1\r\n[CellWithObjects]\r\nCell=1,1\r\n"
            "[Cell(1:1)]\r\nBounds=0,0,1,1\r\nflnm_Texture=bg.bmp\r\n")
    for name in ("home", "forward", "exit"):
        text += "[Action-%s]\r\nActionType=%s\r\n" % (name, name)
        for i, state in enumerate(("Normal", "Hover", "Pressed")):
            text += "BgTexture%sBounds=%d,0,20,20\r\nflnm_BgTexture%s=bg.bmp\r\n" % (state, 20 * i, state)
        text += "BtnTextureNormalBounds=0,0,8,8\r\nflnm_BtnTextureNormal=face.bmp\r\n"
    colours = (WHITE, CYAN, MAGENTA)
    return [(folder + "\\nav.ini", text.encode()),
            (folder + "\\bg.bmp", bmp(60, 20, lambda x, y: colours[x // 20])),
            (folder + "\\face.bmp", bmp(8, 8, lambda x, y: BLACK))]


NAV_MAIN = ("opt_fcp=1\r\nopt_nav_inifile=skin\\nav.ini\r\nopt_cp=Bottom\r\nopt_nav_viewscale=20\r\n"
            "opt_newnavbuttons_count=3\r\nopt_newnavbutton1=home\r\nopt_newnavbutton2=forward\r\n"
            "opt_newnavbutton3=exit\r\n")


SKIP = 77  # ctest's skip code for these scripts


def wait_for(check, limit, what):
    """Polls check until it answers something true, for at most limit seconds."""
    end = time.monotonic() + limit
    while time.monotonic() < end:
        got = check()
        if got:
            return got
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


def under_virtual_display(script, inner, args, no_server):
    """Runs `script inner args...` under a private Xvfb. A server that did not come up or took no
    window (the inner run exits no_server) is tried afresh; a machine where none ever does skips."""
    if not all(shutil.which(t) for t in ("Xvfb", "xdotool", "xwd")):
        print("Xvfb, xdotool or xwd missing: skipped")
        return SKIP
    for attempt in range(3):
        with virtual_display("640x480x24") as display:
            if not display:
                print("the virtual X server did not start (attempt %d)" % (attempt + 1))
                continue
            env = dict(os.environ, DISPLAY=display)
            r = subprocess.run([sys.executable, os.path.abspath(script), inner] + list(args),
                               env=env, timeout=300)
        if r.returncode != no_server:
            return r.returncode
        print("the virtual X server accepted no window (attempt %d)" % (attempt + 1))
    print("no virtual X server would take a window: skipped")
    return SKIP


def visible_window(p, no_server, found):
    """A check for wait_for: the first visible window of the player process p (also kept in
    found["window"], what screenshots are taken of), None while there is none. A player that
    found no X server (exit 3) ends the script with no_server; one that ended otherwise fails."""
    def window():
        if p.poll() is not None:
            why = p.stderr.read()
            if p.returncode == 3:
                print("the player found no X server: " + why.strip())
                sys.exit(no_server)
            raise AssertionError("the player ended (%d) before its window showed: %s"
                                 % (p.returncode, why))
        r = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(p.pid)],
                           capture_output=True, text=True)
        if r.returncode != 0 or not r.stdout.split():
            return None
        found["window"] = r.stdout.split()[0]
        return found["window"]
    return window


def screenshot_of(window, path):
    """The window's pixels through xwd: (width, height, rows of RGB bytes)."""
    subprocess.run(["xwd", "-silent", "-id", window, "-out", path], check=True)
    return read_xwd(path)
