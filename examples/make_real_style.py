#!/usr/bin/env python3
"""Writes two normal maps of a made brick wall, in the style of real texture
maps, into the directory given (default: the current one):

- bricks_normal.tga: 256 x 256, bevelled bricks in a running bond with rough
  faces, chipped corners and sunken mortar, green pointing down the picture
  (the convention the tool reads under its default -invertflags 6);
- bricks_tilted_normal.tga: the same wall with a net bias added to every
  slope, as an authoring tool or a lossy compression can leave it;
- bricks_tiling_normal.tga: the wall made to repeat every 256 pixels both
  ways (its noise wraps around, its slopes are taken across the edges), with
  a smaller net bias, as a seamless texture is authored.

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
TILING_BIAS = (0.03, -0.02)  # and of the repeating one


def noise(x, y, seed, cells=None):
    """Smooth value noise from a hash of the lattice points; with cells, the
    lattice repeats every cells points both ways."""
    def lattice(i, j):
        if cells:
            i, j = i % cells, j % cells
        v = math.sin(i * 127.1 + j * 311.7 + seed * 74.7) * 43758.5453
        return v - math.floor(v)
    i, j = math.floor(x), math.floor(y)
    fx, fy = x - i, y - j
    sx, sy = fx * fx * (3 - 2 * fx), fy * fy * (3 - 2 * fy)
    top = lattice(i, j + 1) * (1 - sx) + lattice(i + 1, j + 1) * sx
    bottom = lattice(i, j) * (1 - sx) + lattice(i + 1, j) * sx
    return bottom * (1 - sy) + top * sy


def height(x, y, tiling=False):
    if tiling:
        # Noise whose lattice fits a whole number of times into the map, and
        # bricks counted around it, so that the wall repeats.
        def wall_noise(u, v, seed, scale):
            cells = round(SIZE / scale)
            return noise(u * cells / SIZE, v * cells / SIZE, seed, cells)

        def brick_noise(c, r, seed, cu, cv):
            return noise((c % (SIZE // BRICK_W)) * cu, (r % (SIZE // BRICK_H)) * cv, seed)
    else:
        def wall_noise(u, v, seed, scale):
            return noise(u / scale, v / scale, seed)

        def brick_noise(c, r, seed, cu, cv):
            return noise(c * cu, r * cv, seed)
    row = math.floor(y / BRICK_H)
    shift = BRICK_W / 2 if row % 2 else 0
    column = math.floor((x + shift) / BRICK_W)
    u = (x + shift) - column * BRICK_W
    v = y - row * BRICK_H
    # Distance into the brick from its nearest edge, the mortar taken off.
    edge = min(u, BRICK_W - u, v, BRICK_H - v) - MORTAR / 2
    if edge <= 0:
        return -1.0 + 0.4 * wall_noise(x, y, 9, 3)  # rough, sunken mortar
    bevel = min(edge / 4.0, 1.0)
    face = 4.0 * math.sin(bevel * math.pi / 2)
    # Each brick leans a little its own way, and its face is rough.
    lean = brick_noise(column, row, 1, 3.1, 5.7) - 0.5
    rough = 0.5 * wall_noise(x, y, 2, 6) + 0.25 * wall_noise(x, y, 3, 2.5)
    # A chip out of some corners.
    chip = 0.0
    if brick_noise(column, row, 4, 1.7, 2.3) > 0.6:
        d = math.hypot(u - 6, v - 6)
        chip = -2.5 * max(0.0, 1 - d / 9)
    return face + lean * (u - BRICK_W / 2) * 0.04 + rough + chip


def write_map(path, h, bias, tiling=False):
    pixels = bytearray()
    # Neighbours beyond the edge: the first column or row again on a
    # repeating wall, the edge pixel itself otherwise.
    if tiling:
        def after(i):
            return (i + 1) % SIZE

        def before(i):
            return (i - 1) % SIZE
    else:
        def after(i):
            return min(i + 1, SIZE - 1)

        def before(i):
            return max(i - 1, 0)
    for y in range(SIZE):
        for x in range(SIZE):
            dx = (h[y][after(x)] - h[y][before(x)]) / 2.0 + bias[0]
            dy = (h[after(y)][x] - h[before(y)][x]) / 2.0 + bias[1]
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
    tiling = [[height(x, y, True) for x in range(SIZE)] for y in range(SIZE)]
    write_map(os.path.join(target, "bricks_tiling_normal.tga"), tiling, TILING_BIAS, True)


if __name__ == "__main__":
    main()
