#!/usr/bin/env python3
"""An opaque w x h rectangle placed at (b, b) in a (w + 2b) x (h + 2b) field, blurred by a
Gaussian of the given sigma (pixels as unit squares, the Gaussian integrated over them along
each axis). Prints the field's values in 0..255, one row per line.
Usage: gauss_reference.py w h b sigma"""
import math
import sys

w, h, b = (int(v) for v in sys.argv[1:4])
sigma = float(sys.argv[4])


def profile(length, total):
    lo, hi = b - 0.5, b + length - 0.5
    scale = sigma * math.sqrt(2)
    return [0.5 * (math.erf((hi - i) / scale) - math.erf((lo - i) / scale)) for i in range(total)]


px, py = profile(w, w + 2 * b), profile(h, h + 2 * b)
for y in py:
    print(" ".join("%.4f" % (255 * y * x) for x in px))
