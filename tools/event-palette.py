#!/usr/bin/env python3
"""Prints the event palette of levelkit-inspect (src/inspect/palette.cpp): black for the empty cell,
then 255 colours picked one at a time from a grid over sRGB of the colours with a CIELAB lightness
of 30 or more, each the candidate farthest by CIEDE2000 from every colour already picked, black
included. The smallest distance between two of its colours is printed on standard error."""
import math
import sys


def lab(rgb):
    def linear(c):
        c /= 255
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (linear(c) for c in rgb)
    x = (0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / 0.95047
    y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b
    z = (0.0193339 * r + 0.1191920 * g + 0.9503041 * b) / 1.08883
    def f(t):
        return t ** (1 / 3) if t > 216 / 24389 else (24389 / 27 * t + 16) / 116
    fx, fy, fz = f(x), f(y), f(z)
    return 116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)


def ciede2000(lab1, lab2):
    l1, a1, b1 = lab1
    l2, a2, b2 = lab2
    c_mean = (math.hypot(a1, b1) + math.hypot(a2, b2)) / 2
    g = 0.5 * (1 - math.sqrt(c_mean ** 7 / (c_mean ** 7 + 25 ** 7)))
    a1p, a2p = (1 + g) * a1, (1 + g) * a2
    c1p, c2p = math.hypot(a1p, b1), math.hypot(a2p, b2)
    h1p = math.degrees(math.atan2(b1, a1p)) % 360 if c1p else 0
    h2p = math.degrees(math.atan2(b2, a2p)) % 360 if c2p else 0
    dl, dc = l2 - l1, c2p - c1p
    dh = 0
    if c1p * c2p:
        dh = h2p - h1p
        if dh > 180:
            dh -= 360
        elif dh < -180:
            dh += 360
    dhh = 2 * math.sqrt(c1p * c2p) * math.sin(math.radians(dh / 2))
    l_mean, cp_mean = (l1 + l2) / 2, (c1p + c2p) / 2
    h_mean = h1p + h2p
    if c1p * c2p:
        h_mean = (h1p + h2p) / 2 if abs(h1p - h2p) <= 180 else (
            (h1p + h2p + 360) / 2 if h1p + h2p < 360 else (h1p + h2p - 360) / 2)
    t = (1 - 0.17 * math.cos(math.radians(h_mean - 30)) + 0.24 * math.cos(math.radians(2 * h_mean))
         + 0.32 * math.cos(math.radians(3 * h_mean + 6))
         - 0.20 * math.cos(math.radians(4 * h_mean - 63)))
    sl = 1 + 0.015 * (l_mean - 50) ** 2 / math.sqrt(20 + (l_mean - 50) ** 2)
    sc = 1 + 0.045 * cp_mean
    sh = 1 + 0.015 * cp_mean * t
    rt = (-2 * math.sqrt(cp_mean ** 7 / (cp_mean ** 7 + 25 ** 7))
          * math.sin(math.radians(60 * math.exp(-((h_mean - 275) / 25) ** 2))))
    return math.sqrt((dl / sl) ** 2 + (dc / sc) ** 2 + (dhh / sh) ** 2
                     + rt * (dc / sc) * (dhh / sh))


def main():
    steps = range(0, 256, 15)
    candidates = [(r, g, b) for r in steps for g in steps for b in steps]
    candidates = [c for c in candidates if lab(c)[0] >= 30]
    labs = [lab(c) for c in candidates]
    nearest = [ciede2000(l, lab((0, 0, 0))) for l in labs]
    palette = [(0, 0, 0)]
    smallest = math.inf
    while len(palette) < 256:
        pick = max(range(len(candidates)), key=lambda i: (nearest[i], -i))
        smallest = min(smallest, nearest[pick])
        palette.append(candidates[pick])
        nearest = [min(d, ciede2000(l, labs[pick])) for d, l in zip(nearest, labs)]
    print(f"smallest CIEDE2000 distance: {smallest:.2f}", file=sys.stderr)
    for i in range(0, 256, 8):
        print("    " + " ".join(f"0x{r:02x}{g:02x}{b:02x}," for r, g, b in palette[i:i + 8]))


main()
