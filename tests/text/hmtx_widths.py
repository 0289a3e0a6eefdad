#!/usr/bin/env python3
"""Prints the advance of each character of TEXT in FONT at PPEM pixels per em, rounded per
glyph, straight from the font's cmap and hmtx tables (no shaping): the independent reference
for line widths. Usage: hmtx_widths.py FONT PPEM TEXT"""
import math
import sys

from fontTools.ttLib import TTFont

font = TTFont(sys.argv[1])
ppem = float(sys.argv[2])
upem = font["head"].unitsPerEm
cmap = font.getBestCmap()
hmtx = font["hmtx"]
print(" ".join(str(math.floor(hmtx[cmap[ord(c)]][0] * ppem / upem + 0.5)) for c in sys.argv[3]))
