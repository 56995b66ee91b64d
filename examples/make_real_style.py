#!/usr/bin/env python3
"""Writes two normal maps of a made brick wall, in the style of real texture
maps, into the directory given (default: the current one):

- bricks_normal.tga: 256 x 256, bevelled bricks in a running bond with rough
  faces, chipped corners and sunken mortar, green pointing down the picture
  (the convention the tool reads under its default -invertflags 6);
- bricks_tilted_normal.tga: the same wall with a net bias added to every
  slope, as an authoring tool or a lossy compression can leave it.

Normals are n = (-dh/dx, -dh/dy, 1) / |...| with x to the right and y up, the
TGA's rows bottom first (descriptor 0), stored as bytes (c + 1) * 127.5.
Everything is computed from the formulas below, so the maps are the same on
every run.
"""
import math
import os
import struct
import sys

SIZE = 256
BRICK_W, BRICK_H, MORTAR = 64, 32, 3
BIAS = (0.06, -0.04)  # the net slope of the tilted map, along x and y


def noise(x, y, seed):
    """Smooth value noise from a hash of the lattice points."""
    def lattice(i, j):
        v = math.sin(i * 127.1 + j * 311.7 + seed * 74.7) * 43758.5453
        return v - math.floor(v)
    i, j = math.floor(x), math.floor(y)
    fx, fy = x - i, y - j
    sx, sy = fx * fx * (3 - 2 * fx), fy * fy * (3 - 2 * fy)
    top = lattice(i, j + 1) * (1 - sx) + lattice(i + 1, j + 1) * sx
    bottom = lattice(i, j) * (1 - sx) + lattice(i + 1, j) * sx
    return bottom * (1 - sy) + top * sy


def height(x, y):
    row = math.floor(y / BRICK_H)
    shift = BRICK_W / 2 if row % 2 else 0
    column = math.floor((x + shift) / BRICK_W)
    u = (x + shift) - column * BRICK_W
    v = y - row * BRICK_H
    # Distance into the brick from its nearest edge, the mortar taken off.
    edge = min(u, BRICK_W - u, v, BRICK_H - v) - MORTAR / 2
    if edge <= 0:
        return -1.0 + 0.4 * noise(x / 3, y / 3, 9)  # rough, sunken mortar
    bevel = min(edge / 4.0, 1.0)
    face = 4.0 * math.sin(bevel * math.pi / 2)
    # Each brick leans a little its own way, and its face is rough.
    lean = noise(column * 3.1, row * 5.7, 1) - 0.5
    rough = 0.5 * noise(x / 6, y / 6, 2) + 0.25 * noise(x / 2.5, y / 2.5, 3)
    # A chip out of some corners.
    chip = 0.0
    if noise(column * 1.7, row * 2.3, 4) > 0.6:
        d = math.hypot(u - 6, v - 6)
        chip = -2.5 * max(0.0, 1 - d / 9)
    return face + lean * (u - BRICK_W / 2) * 0.04 + rough + chip


def write_map(path, h, bias):
    pixels = bytearray()
    for y in range(SIZE):
        for x in range(SIZE):
            dx = (h[y][min(x + 1, SIZE - 1)] - h[y][max(x - 1, 0)]) / 2.0 + bias[0]
            dy = (h[min(y + 1, SIZE - 1)][x] - h[max(y - 1, 0)][x]) / 2.0 + bias[1]
            length = math.sqrt(dx * dx + dy * dy + 1.0)
            n = (-dx / length, -dy / length, 1.0 / length)
            # Green from -n_y: green points down the picture.
            r, g, b = (max(0, min(255, int(round((c + 1.0) * 127.5)))) for c in (n[0], -n[1], n[2]))
            pixels += bytes((b, g, r))
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, SIZE, SIZE, 24, 0)
    with open(path, "wb") as out:
        out.write(header + bytes(pixels))


def main():
    target = sys.argv[1] if len(sys.argv) > 1 else "."
    h = [[height(x, y) for x in range(SIZE)] for y in range(SIZE)]
    write_map(os.path.join(target, "bricks_normal.tga"), h, (0.0, 0.0))
    write_map(os.path.join(target, "bricks_tilted_normal.tga"), h, BIAS)


if __name__ == "__main__":
    main()
