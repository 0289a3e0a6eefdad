#!/usr/bin/env python3
"""Contour tables of the ten shadow presets, evaluated on their own: Catmull-Rom segments in
matrix form (t = 0, 0.001, ..., 1), points rounded half away from zero and clamped, the ends
held flat, the control points written last. Prints one line of 256 values per preset."""
import math

PRESETS = [
    [(0, 0), (255, 255)],
    [(0, 0), (128, 255), (255, 0)],
    [(0, 255), (128, 0), (255, 255)],
    [(1, 63), (148, 110), (192, 255)],
    [(0, 127), (83, 174), (128, 255)],
    [(0, 0), (63, 11), (113, 63), (146, 194), (191, 241), (255, 255)],
    [(0, 0), (27, 84), (81, 178), (173, 236), (255, 255)],
    [(0, 0), (86, 255), (172, 0), (255, 255)],
    [(0, 0), (48, 255), (105, 0), (158, 253), (214, 1), (255, 255)],
    [(0, 0), (64, 127), (128, 1), (193, 127), (255, 0)],
]

BASIS = [[-1, 3, -3, 1], [2, -5, 4, -1], [-1, 0, 1, 0], [0, 2, 0, 0]]


def rnd(v):
    return int(math.copysign(math.floor(abs(v) + 0.5), v))


def table(points):
    cp = [points[0]]
    for p in points[1:-1]:
        if p[0] != cp[-1][0]:
            cp.append(p)
    cp.append(points[-1])
    n = len(cp) - 1
    t = list(range(256))
    for j in range(n):
        g = [cp[min(max(i, 0), n)] for i in (j - 1, j, j + 1, j + 2)]
        for step in range(1001):
            u = step / 1000
            powers = [u ** 3, u ** 2, u, 1]
            vals = []
            for axis in (0, 1):
                s = 0.0
                for r in range(4):
                    s += powers[r] * 0.5 * sum(BASIS[r][c] * g[c][axis] for c in range(4))
                vals.append(min(max(rnd(s), 0), 255))
            t[vals[0]] = vals[1]
    first, last = cp[0], cp[-1]
    for k in range(first[0]):
        t[k] = first[1]
    for k in range(last[0], 256):
        t[k] = last[1]
    for x, y in cp:
        t[x] = y
    return t


for pts in PRESETS:
    print(" ".join(str(v) for v in table(pts)))
