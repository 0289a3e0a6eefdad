#!/usr/bin/env python3
"""Prints through a private print server with a PDF queue: the job must arrive as "Slideshow" and
the PDF the queue writes must hold the printed frame pixel for pixel (pdfimages); a queue that
refuses jobs must make the print fail with the server's reason.

usage: cups_print_test.py PRINT_PROBE      (exit 77: skipped, the reason printed)
"""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from private_cupsd import SkipTest, images_in, private_pdf_queue, read_ppm


def fail(why):
    print("FAIL: " + why)
    sys.exit(1)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    probe = os.path.abspath(sys.argv[1])
    try:
        with private_pdf_queue() as q:
            listed = subprocess.run([probe, "list"], env=q.env, capture_output=True, text=True)
            if listed.returncode != 0 or f"* {q.queue}" not in listed.stdout.splitlines():
                fail(f"the default queue is not listed: {listed.stdout!r} {listed.stderr!r}")

            frame = os.path.join(q.root, "frame.ppm")
            printed = subprocess.run([probe, "print", q.queue, frame], env=q.env, capture_output=True, text=True)
            if printed.returncode != 0 or not printed.stdout.startswith("job "):
                fail(f"print failed: {printed.stderr!r}")
            pdf = q.wait_for_pdf()
            if not pdf:
                fail("the queue wrote no PDF; server log:\n" + q.log()[-3000:])
            info = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True, check=True).stdout
            # Ghostscript behind the queue writes the title in PostScript's brackets.
            if not re.search(r"^Title:\s+\(?Slideshow\)?$", info, re.M) or not re.search(r"^Pages:\s+1$", info, re.M):
                fail(f"not a one-page job \"Slideshow\":\n{info}")
            images = images_in(pdf, os.path.join(q.root, "image"))
            if len(images) != 1:
                fail(f"the PDF holds {len(images)} RGB images, not the one frame")
            if read_ppm(images[0]) != read_ppm(frame):
                fail("the printed image differs from the frame")

            # A queue refusing jobs: the print fails with the server's reason, not silently.
            subprocess.run(["cupsreject", q.queue], env=q.env, check=True, capture_output=True)
            refused = subprocess.run([probe, "print", q.queue, frame], env=q.env, capture_output=True, text=True)
            if refused.returncode != 1 or "not accepting" not in refused.stderr:
                fail(f"a refused job did not fail with the reason: {refused.returncode} {refused.stderr!r}")
    except SkipTest as e:
        print(f"skipped: {e}")
        sys.exit(77)
    print("ok: job \"Slideshow\" printed the frame exactly; a refused job reported its reason")


if __name__ == "__main__":
    main()
