"""A print server of a test's own: a cupsd with its own configuration and socket, and one
cups-pdf queue writing into a folder of the test. Clients reach it through the environment
`env` (CUPS_SERVER, HOME).

    with private_pdf_queue() as q:   # q.env, q.queue, q.out, q.root; SkipTest when unusable
        ...
"""
import contextlib
import glob
import os
import shutil
import subprocess
import tempfile
import time

BACKEND = "/usr/lib/cups/backend/cups-pdf"
PPD = "/usr/share/ppd/cups-pdf/CUPS-PDF_noopt.ppd"


class SkipTest(Exception):
    pass


class Queue:
    def __init__(self, root, env, queue):
        self.root, self.env, self.queue = root, env, queue
        self.out = os.path.join(root, "out")

    def log(self):
        with open(os.path.join(self.root, "log", "error_log"), errors="replace") as f:
            return f.read()

    def wait_for_pdf(self, limit=60):
        """The one PDF the queue wrote, once poppler reads it whole; None after limit seconds."""
        end = time.monotonic() + limit
        while time.monotonic() < end:
            pdfs = glob.glob(os.path.join(self.out, "*.pdf"))
            if len(pdfs) == 1 and subprocess.run(["pdfinfo", pdfs[0]], capture_output=True).returncode == 0:
                return pdfs[0]
            time.sleep(0.1)
        return None


def _write(path, text):
    with open(path, "w") as f:
        f.write(text)


@contextlib.contextmanager
def private_pdf_queue():
    for tool in ("cupsd", "lpadmin", "cupsreject", "pdfimages", "pdfinfo"):
        if not shutil.which(tool):
            raise SkipTest(f"{tool} is not installed (packages cups, poppler-utils)")
    if not os.path.exists(BACKEND) or not os.path.exists(PPD):
        raise SkipTest("the PDF queue's backend is not installed (package printer-driver-cups-pdf)")
    if not os.access("/etc/cups", os.W_OK):
        raise SkipTest("/etc/cups is not writable: the PDF backend takes its settings only from there")
    root = tempfile.mkdtemp(prefix="vixcups-")
    os.chmod(root, 0o755)
    queue = f"vixplay_test_{os.getpid()}"
    backend_conf = f"/etc/cups/cups-pdf-{queue}.conf"
    server = None
    try:
        for sub in ("spool", "tmp", "cache", "state", "log", "out", "pdf-spool"):
            os.makedirs(os.path.join(root, sub))
        os.chmod(os.path.join(root, "tmp"), 0o1777)
        sock = os.path.join(root, "cupsd.sock")
        _write(os.path.join(root, "cupsd.conf"),
               f"Listen {sock}\nLogLevel info\nWebInterface No\nBrowsing No\nDefaultAuthType None\n"
               "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n")
        _write(os.path.join(root, "cups-files.conf"),
               f"ServerRoot {root}\nRequestRoot {root}/spool\nTempDir {root}/tmp\nCacheDir {root}/cache\n"
               f"StateDir {root}/state\nErrorLog {root}/log/error_log\nAccessLog {root}/log/access_log\n"
               f"PageLog {root}/log/page_log\nServerBin /usr/lib/cups\nDataDir /usr/share/cups\n")
        server = subprocess.Popen(["cupsd", "-f", "-c", f"{root}/cupsd.conf", "-s", f"{root}/cups-files.conf"],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        end = time.monotonic() + 10
        while not os.path.exists(sock) and server.poll() is None and time.monotonic() < end:
            time.sleep(0.1)
        if not os.path.exists(sock):
            why = server.stderr.read().decode(errors="replace") if server.poll() is not None else "no socket"
            raise SkipTest("the private cupsd did not start here: " + why.strip())
        env = dict(os.environ, CUPS_SERVER=sock, HOME=root)
        _write(backend_conf, f"Out {root}/out\nSpool {root}/pdf-spool\nAnonDirName {root}/out\nLabel 0\n")
        subprocess.run(["lpadmin", "-p", queue, "-E", "-v", f"cups-pdf:/{queue}", "-P", PPD],
                       env=env, check=True, capture_output=True)
        subprocess.run(["lpadmin", "-d", queue], env=env, check=True, capture_output=True)
        yield Queue(root, env, queue)
    finally:
        if server:
            server.terminate()
            try:
                server.wait(10)
            except subprocess.TimeoutExpired:
                server.kill()
                server.wait()
        if os.path.exists(backend_conf):
            os.remove(backend_conf)
        shutil.rmtree(root, ignore_errors=True)


def read_ppm(path):
    """(width, height, RGB bytes) of a binary 8-bit PPM."""
    with open(path, "rb") as f:
        data = f.read()
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        start = pos
        while pos < len(data) and not data[pos:pos + 1].isspace():
            pos += 1
        fields.append(data[start:pos])
    assert fields[0] == b"P6" and fields[3] == b"255", f"{path} is not an 8-bit PPM"
    return int(fields[1]), int(fields[2]), data[pos + 1:]


def images_in(pdf, prefix):
    """The RGB images of a PDF as PPM files (pdfimages), sorted."""
    subprocess.run(["pdfimages", pdf, prefix], check=True)
    return sorted(glob.glob(prefix + "-*.ppm"))
