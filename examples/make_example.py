#!/usr/bin/env python3
"""Writes examples/bumps_normal.tga: a 128 x 128 tangent-space normal map
computed from a height field of our own (a rounded plateau, a dome on it and
a groove around the dome), and examples/bumps_height.pgm with that height.

Normals are n = (-dh/dx, -dh/dy, 1) / |...| with x to the right and y up, the
TGA's rows bottom first (descriptor 0), so that row index and y grow together.
They are stored as bytes (c + 1) * 127.5 with green pointing down the picture
(G from -n_y), the convention the tool reads under its default -invertflags.
"""
import math
import os
import struct

SIZE = 128


def height(x, y):
    cx, cy = (SIZE - 1) / 2.0, (SIZE - 1) / 2.0
    # Plateau: a rounded square, 24 pixels in from the edges, 12 units high.
    edge = max(abs(x - cx), abs(y - cy))
    plateau = 12.0 / (1.0 + math.exp((edge - (SIZE / 2 - 24)) / 2.5))
    r = math.hypot(x - cx, y - cy)
    dome = 10.0 * max(0.0, 1.0 - (r / 18.0) ** 2) ** 1.5
    groove = -4.0 * math.exp(-((r - 26.0) / 3.0) ** 2)
    return plateau + dome + groove


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    h = [[height(x, y) for x in range(SIZE)] for y in range(SIZE)]
    pixels = bytearray()
    for y in range(SIZE):
        for x in range(SIZE):
            dx = (h[y][min(x + 1, SIZE - 1)] - h[y][max(x - 1, 0)]) / 2.0
            dy = (h[min(y + 1, SIZE - 1)][x] - h[max(y - 1, 0)][x]) / 2.0
            length = math.sqrt(dx * dx + dy * dy + 1.0)
            n = (-dx / length, -dy / length, 1.0 / length)
            r, g, b = (max(0, min(255, int(round((c + 1.0) * 127.5)))) for c in (n[0], -n[1], n[2]))
            pixels += bytes((b, g, r))
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, SIZE, SIZE, 24, 0)
    with open(os.path.join(here, "bumps_normal.tga"), "wb") as out:
        out.write(header + bytes(pixels))
    lo = min(min(row) for row in h)
    hi = max(max(row) for row in h)
    with open(os.path.join(here, "bumps_height.pgm"), "wb") as out:
        out.write(b"P5 %d %d 255\n" % (SIZE, SIZE))
        # PGM rows run top first.
        for y in reversed(range(SIZE)):
            out.write(bytes(int((v - lo) * 255.0 / (hi - lo)) for v in h[y]))


if __name__ == "__main__":
    main()
