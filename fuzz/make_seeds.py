#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/.

Every seed is made here from pictures computed by this script: TGA files
written by hand, JPEG files encoded from them with ImageMagick's convert, and
zip archives written with Python's zipfile, PNG files written by hand with
zlib, DDS files with blocks encoded here (each endpoint pair the block's
extremes, each pixel the nearest step between them). Run it again after changing it;
it replaces the corpora it writes.
"""

import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")


# The TGA layout, as image/tga_format.h defines it for the reader and writer.
TGA_TRUE_COLOUR = 2
TGA_GREY = 3
TGA_RUN_LENGTH_TRUE_COLOUR = 10
TGA_COLOUR_MAP_PRESENT = 1
TGA_RIGHT_TO_LEFT = 0x10
TGA_TOP_ROW_FIRST = 0x20
TGA_REPEAT_PACKET = 0x80
TGA_LARGEST_PACKET_PIXELS = 128


# Pictures: rows top first, pixels as tuples of R, G, B(, A) or (grey,).

def dome_normals(width, height, components=3):
    """A dome in the middle and a ramp at the left: the normals of a height field."""
    def h(x, y):
        dx, dy = (x - width / 2) / max(width, 1), (y - height / 2) / max(height, 1)
        return 0.6 * math.exp(-12 * (dx * dx + dy * dy)) + (0.3 * x / width if x < width / 3 else 0.1)

    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            gx = (h(x + 0.5, y) - h(x - 0.5, y)) * 8
            gy = (h(x, y + 0.5) - h(x, y - 0.5)) * 8
            n = (-gx, gy, 1.0)
            length = math.sqrt(sum(c * c for c in n))
            rgb = tuple(max(0, min(255, int(round((c / length) * 127.5 + 127.5)))) for c in n)
            if components == 1:
                row.append((rgb[0],))
            elif components == 4:
                row.append(rgb + ((x * 16 + y) & 0xFF,))
            else:
                row.append(rgb)
        rows.append(row)
    return rows


def flat_grey(width, height, value=128):
    return [[(value, value, value)] * width for _ in range(height)]


def tga_header(width, height, depth, image_type, descriptor=0, id_length=0, colour_map=None):
    map_type, map_first, map_length, map_entry = 0, 0, 0, 0
    if colour_map is not None:
        map_type, map_first, map_length, map_entry = TGA_COLOUR_MAP_PRESENT, 0, colour_map[0], colour_map[1]
    # The 18 header bytes: ID length, map type, image type, the map's first
    # entry, length and entry bits, the origin, the sides, the depth, the descriptor.
    return struct.pack("<BBBHHBHHHHBB", id_length, map_type, image_type, map_first, map_length, map_entry,
                       0, 0, width, height, depth, descriptor)


def file_pixel(pixel):
    if len(pixel) == 1:
        return bytes(pixel)
    if len(pixel) == 3:
        return bytes((pixel[2], pixel[1], pixel[0]))
    return bytes((pixel[2], pixel[1], pixel[0], pixel[3]))


def file_rows(rows, descriptor):
    """The pixels in the order the descriptor's origin bits say."""
    ordered = rows if descriptor & TGA_TOP_ROW_FIRST else rows[::-1]
    if descriptor & TGA_RIGHT_TO_LEFT:
        ordered = [row[::-1] for row in ordered]
    return [pixel for row in ordered for pixel in row]


def tga(rows, image_type=None, descriptor=0, image_id=b"", colour_map=None):
    height = len(rows)
    width = len(rows[0]) if rows else 0
    components = len(rows[0][0]) if rows and rows[0] else 3
    if image_type is None:
        image_type = TGA_GREY if components == 1 else TGA_TRUE_COLOUR
    out = bytearray(tga_header(width, height, components * 8, image_type, descriptor, len(image_id), colour_map))
    out += image_id
    if colour_map is not None:
        out += bytes(colour_map[0] * ((colour_map[1] + 7) // 8))
    pixels = file_rows(rows, descriptor)
    if image_type == TGA_RUN_LENGTH_TRUE_COLOUR:
        out += run_length(pixels)
    else:
        for pixel in pixels:
            out += file_pixel(pixel)
    return bytes(out)


def run_length(pixels):
    """Run packets for repeats, raw packets otherwise; packets cross row ends."""
    out = bytearray()
    i = 0
    while i < len(pixels):
        run = 1
        while i + run < len(pixels) and run < TGA_LARGEST_PACKET_PIXELS and pixels[i + run] == pixels[i]:
            run += 1
        if run > 1:
            out.append(TGA_REPEAT_PACKET | (run - 1))
            out += file_pixel(pixels[i])
            i += run
            continue
        raw = 1
        while i + raw < len(pixels) and raw < TGA_LARGEST_PACKET_PIXELS and pixels[i + raw] != pixels[i + raw - 1]:
            raw += 1
        out.append(raw - 1)
        for pixel in pixels[i:i + raw]:
            out += file_pixel(pixel)
        i += raw
    return bytes(out)


def write(target, name, data):
    directory = os.path.join(CORPUS, target)
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, name), "wb") as f:
        f.write(data)


def reset(target):
    shutil.rmtree(os.path.join(CORPUS, target), ignore_errors=True)
    os.makedirs(os.path.join(CORPUS, target))


# The TGA reader: every type, depth and origin, image IDs, colour maps,
# run-length packets across rows, and files that must be refused.

def tga_reader_seeds():
    reset("tga_reader_fuzz")
    dome = dome_normals(4, 4)
    for descriptor in (0, TGA_RIGHT_TO_LEFT, TGA_TOP_ROW_FIRST, TGA_TOP_ROW_FIRST | TGA_RIGHT_TO_LEFT):
        write("tga_reader_fuzz", "rgb_4x4_d%02x.tga" % descriptor, tga(dome, descriptor=descriptor))
    write("tga_reader_fuzz", "rgba_3x2_id.tga", tga(dome_normals(3, 2, 4), image_id=b"dune!"))
    write("tga_reader_fuzz", "grey_4x4.tga", tga(dome_normals(4, 4, 1)))
    write("tga_reader_fuzz", "grey_as_type2.tga", tga(dome_normals(4, 2, 1), image_type=TGA_TRUE_COLOUR))
    write("tga_reader_fuzz", "rgb_as_type3.tga", tga(dome_normals(2, 2), image_type=TGA_GREY))
    write("tga_reader_fuzz", "colour_map.tga", tga(dome_normals(2, 2), colour_map=(4, 24)))
    stripes = [[(200, 10, 10)] * 5 + [(10, 200, 10), (10, 10, 200)] for _ in range(6)]
    write("tga_reader_fuzz", "rle_rgb_7x6.tga", tga(stripes, image_type=TGA_RUN_LENGTH_TRUE_COLOUR))
    write("tga_reader_fuzz", "rle_rgba_8x8_top.tga",
          tga(dome_normals(8, 8, 4), image_type=TGA_RUN_LENGTH_TRUE_COLOUR, descriptor=TGA_TOP_ROW_FIRST))
    write("tga_reader_fuzz", "rle_grey_16x9.tga",
          tga([[(x // 3 * 40,) for x in range(16)] for _ in range(9)], image_type=TGA_RUN_LENGTH_TRUE_COLOUR))
    long_run = bytes(tga_header(130, 1, 24, 10)) + b"\xff\x01\x02\x03\x81\x04\x05\x06"
    write("tga_reader_fuzz", "rle_run_past_end.tga", long_run)
    write("tga_reader_fuzz", "empty_0x4.tga", tga_header(0, 4, 24, 2))
    write("tga_reader_fuzz", "cut_short.tga", tga(dome)[:30])
    write("tga_reader_fuzz", "huge_65535x65535x32.tga", tga_header(65535, 65535, 32, 2) + bytes(16))
    write("tga_reader_fuzz", "huge_rle.tga", tga_header(65535, 32768, 8, 10) + b"\xff\x00" * 8)
    write("tga_reader_fuzz", "depth16.tga", tga_header(2, 2, 16, 2) + bytes(8))


# The pipeline: two bytes of settings (smoothsteps in the low nibble, the
# border lift above it; then invertflags in the low three bits and the number
# of threads above them), then a small TGA normal map.

def pipeline_seeds():
    reset("pipeline_fuzz")
    cases = [
        ("dome_8x8", b"\x04\x06", tga(dome_normals(8, 8))),
        ("dome_16x16_lift", b"\x53\x1e", tga(dome_normals(16, 16))),
        ("wide_16x4", b"\x02\x01", tga(dome_normals(16, 4))),
        ("tall_2x16_top", b"\x32\x0f", tga(dome_normals(2, 16), descriptor=TGA_TOP_ROW_FIRST)),
        ("rgba_8x8_rle", b"\x23\x02", tga(dome_normals(8, 8, 4), image_type=TGA_RUN_LENGTH_TRUE_COLOUR)),
        ("grey_8x8", b"\x03\x06", tga(dome_normals(8, 8, 1))),
        ("flat_4x4", b"\x05\x06", tga(flat_grey(4, 4))),
        ("single_pixel", b"\xf1\x04", tga(dome_normals(1, 1))),
        ("wide_64x1_rle", b"\x01\x06", tga(dome_normals(64, 1), image_type=TGA_RUN_LENGTH_TRUE_COLOUR)),
        ("no_sweeps_32x32", b"\x00\x0e", tga(dome_normals(32, 32), image_type=TGA_RUN_LENGTH_TRUE_COLOUR)),
    ]
    for name, prefix, data in cases:
        write("pipeline_fuzz", name + ".bin", prefix + data)


# The JPEG reader: sequential and progressive, colour and grey, several
# samplings, and files cut short before and inside later
# scans (the warning path of the second pass).

def scan_starts(data):
    """Offsets of the start-of-scan markers."""
    starts, i = [], 2
    while i + 4 <= len(data):
        if data[i] != 0xFF:
            i += 1
            continue
        marker = data[i + 1]
        if marker == 0xDA:
            starts.append(i)
            length = struct.unpack(">H", data[i + 2:i + 4])[0]
            i += 2 + length
            while i + 1 < len(data) and not (data[i] == 0xFF and data[i + 1] not in (0x00,) and not 0xD0 <= data[i + 1] <= 0xD7):
                i += 1
            continue
        if marker in (0xD8, 0x01) or 0xD0 <= marker <= 0xD7 or marker == 0xFF:
            i += 2 if marker != 0xFF else 1
            continue
        length = struct.unpack(">H", data[i + 2:i + 4])[0]
        i += 2 + length
    return starts


def encode_jpeg(rows, options):
    components = len(rows[0][0])
    height, width = len(rows), len(rows[0])
    with tempfile.TemporaryDirectory() as tmp:
        source = os.path.join(tmp, "in.pgm" if components == 1 else "in.ppm")
        with open(source, "wb") as f:
            f.write(b"%s\n%d %d\n255\n" % (b"P5" if components == 1 else b"P6", width, height))
            for row in rows:
                for pixel in row:
                    f.write(bytes(pixel))
        target = os.path.join(tmp, "out.jpg")
        subprocess.run(["convert", source, "-strip"] + options + [target], check=True)
        with open(target, "rb") as f:
            return f.read()


def with_size(data, width, height):
    """The same file with the frame header announcing another size."""
    out = bytearray(data)
    i = 2
    while i + 9 <= len(out):
        marker = out[i + 1]
        length = struct.unpack(">H", out[i + 2:i + 4])[0]
        if marker in (0xC0, 0xC1, 0xC2):
            out[i + 5:i + 9] = struct.pack(">HH", height, width)
            return bytes(out)
        i += 2 + length
    raise ValueError("no frame header")


def jpeg_seeds():
    reset("jpeg_reader_fuzz")
    colour = dome_normals(16, 16)
    grey = dome_normals(16, 8, 1)
    progressive = ["-interlace", "Plane"]
    files = {
        "seq_colour_444.jpg": encode_jpeg(colour, ["-quality", "90", "-sampling-factor", "1x1"]),
        "seq_colour_420.jpg": encode_jpeg(colour, ["-quality", "75", "-sampling-factor", "2x2"]),
        "seq_grey.jpg": encode_jpeg(grey, ["-quality", "85"]),
        "seq_odd_13x5.jpg": encode_jpeg(dome_normals(13, 5), ["-quality", "70"]),
        "prog_colour.jpg": encode_jpeg(colour, ["-quality", "90"] + progressive),
        "prog_grey.jpg": encode_jpeg(grey, ["-quality", "90"] + progressive),
    }
    for name, data in files.items():
        write("jpeg_reader_fuzz", name, data)
    seq = files["seq_colour_420.jpg"]
    write("jpeg_reader_fuzz", "seq_cut_short.jpg", seq[:len(seq) * 2 // 3])
    prog = files["prog_colour.jpg"]
    scans = scan_starts(prog)
    # Cut inside the second scan: one complete scan, refused. Cut inside the
    # fifth: four complete, accepted with the warning.
    if len(scans) >= 5:
        write("jpeg_reader_fuzz", "prog_cut_in_scan2.jpg", prog[:scans[1] + 20])
        write("jpeg_reader_fuzz", "prog_cut_in_scan5.jpg", prog[:scans[4] + 20])
    header = seq[:scan_starts(seq)[0] + 16]
    write("jpeg_reader_fuzz", "huge_65500x65500.jpg", with_size(header, 65500, 65500))
    write("jpeg_reader_fuzz", "prog_huge_header.jpg", with_size(prog[:scans[0] + 16], 16384, 16384))
    write("jpeg_reader_fuzz", "not_a_jpeg.jpg", b"\xff\xd9not a jpeg at all")


# The archive mode: normal maps, companions of both kinds, names that must
# not leave the archive's directory, damaged and oversized entries.

def zip_bytes(entries, compression=zipfile.ZIP_DEFLATED):
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "a.pk4")
        with zipfile.ZipFile(path, "w", compression) as archive:
            for name, data in entries:
                info = zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0))
                info.compress_type = compression
                archive.writestr(info, data)
        with open(path, "rb") as f:
            return f.read()


def claim_size(data, size):
    """Every local and central header of the archive announcing size uncompressed bytes."""
    out = bytearray(data)
    for signature, offset in ((b"PK\x03\x04", 22), (b"PK\x01\x02", 24)):
        i = out.find(signature)
        while i >= 0:
            out[i + offset:i + offset + 4] = struct.pack("<I", size)
            i = out.find(signature, i + 4)
    return bytes(out)


def archive_seeds():
    reset("archive_fuzz")
    normal = tga(dome_normals(8, 8))
    wide = tga(dome_normals(8, 4), image_type=TGA_RUN_LENGTH_TRUE_COLOUR)
    diffuse = tga([[(x * 30, y * 30, 90) for x in range(4)] for y in range(4)])
    specular = tga([[(70, 70, 70, 255)] * 2 for _ in range(2)])
    cases = {
        "companions.pk4": zip_bytes([
            ("textures/a/b_local.tga", normal), ("textures/a/b_d.tga", diffuse), ("textures/a/b_s.tga", specular),
            ("textures/a/b_d2.tga", diffuse), ("textures/a/b_dirt.tga", diffuse), ("textures/a/b_s_d.tga", specular),
            ("textures/a/bb_d.tga", diffuse), ("textures/a/b_d.jpg", b"\xff\xd8 not really"), ("readme.txt", b"hello"),
        ]),
        "stored.pk4": zip_bytes([
            ("w/wall_local.tga", wide), ("w/wall-s.tga", specular), ("w/wall_s.tga", specular),
            ("w/WALL_local.tga", normal), ("w/grey_local.tga", tga(dome_normals(4, 4, 1))),
            ("w/odd_local.tga", tga(dome_normals(6, 4))), ("w/junk_local.tga", b"junk"),
            ("w/b_local.tga.bak", normal), ("w/b_LOCAL.tga", normal),
        ], zipfile.ZIP_STORED),
        "escapes.pk4": zip_bytes([
            ("../escape_local.tga", normal), ("../escape_s.tga", specular),
            ("..\\..\\back_local.tga", normal), ("/absolute_local.tga", normal), ("\\root_s.tga", specular),
            ("sub/../../up_local.tga", normal), ("sub/../../up_d.tga", diffuse), ("C:/drive_local.tga", normal),
            ("ok/../fine_local.tga", normal), ("x" * 280 + "_local.tga", normal), ("_local.tga", normal), ("_s.tga", specular),
        ]),
        "escape_only.pk4": zip_bytes([("../../../../x_local.tga", normal), ("../../../../x_s.tga", specular)],
                                     zipfile.ZIP_STORED),
        "empty.pk4": zip_bytes([]),
        "no_maps.pk4": zip_bytes([("a.txt", b"a"), ("b_d.tga", diffuse)]),
        "claims_4gib.pk4": claim_size(zip_bytes([("big_local.tga", normal), ("big_s.tga", specular)]), 0xFFFFFFFF),
        "claims_more.pk4": claim_size(zip_bytes([("more_local.tga", normal)], zipfile.ZIP_STORED), len(normal) + 100),
    }
    damaged = bytearray(cases["companions.pk4"])
    damaged[40:48] = b"\x5a" * 8
    cases["damaged_data.pk4"] = bytes(damaged)
    cut = cases["stored.pk4"]
    cases["cut_directory.pk4"] = cut[:len(cut) - 40]
    for name, data in cases.items():
        write("archive_fuzz", name, data)


# The PNG reader: every colour type and depth it reads or refuses, Adam7
# interlacing, palettes with transparency, colour chunks it leaves alone, a
# height file's text chunk, and damaged files.

def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def png_rows(width, height, channels, depth, sample):
    """Filtered rows (filter type by row, 0 to 4 in turn, all but 0 as raw bytes
    the reader must unfilter), samples sample(x, y, c) packed at depth bits."""
    out = bytearray()
    for y in range(height):
        out.append(y % 5)
        bits = 0
        count = 0
        for x in range(width):
            for c in range(channels):
                v = sample(x, y, c)
                if depth == 16:
                    out += struct.pack(">H", v)
                elif depth == 8:
                    out.append(v)
                else:
                    bits = (bits << depth) | v
                    count += depth
                    if count == 8:
                        out.append(bits)
                        bits = count = 0
        if count:
            out.append(bits << (8 - count))
    return bytes(out)


def png(width, height, colour_type, depth, sample, interlaced=False, extra=b"", palette=None, after_palette=b""):
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour_type]
    header = struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, 1 if interlaced else 0)
    if interlaced:
        # The seven passes, each its own small picture of filtered rows.
        passes = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]
        raw = b""
        for x0, y0, dx, dy in passes:
            xs = list(range(x0, width, dx))
            ys = list(range(y0, height, dy))
            if xs and ys:
                raw += png_rows(len(xs), len(ys), channels, depth, lambda x, y, c: sample(xs[x], ys[y], c))
    else:
        raw = png_rows(width, height, channels, depth, sample)
    body = png_chunk(b"IHDR", header) + extra
    if palette is not None:
        body += png_chunk(b"PLTE", bytes(palette)) + after_palette
    return b"\x89PNG\r\n\x1a\n" + body + png_chunk(b"IDAT", zlib.compress(raw, 9)) + png_chunk(b"IEND", b"")


def png_seeds():
    reset("png_reader_fuzz")
    dome = dome_normals(8, 8, 4)

    def normal8(x, y, c):
        return dome[y % 8][x % 8][c]

    def normal16(x, y, c):
        return min(65535, dome[y % 8][x % 8][c] * 257 + (x * 31 + y * 7 + c) % 257)

    palette = [v for i in range(16) for v in (128 + (i % 4) * 9, 128 + (i // 4) * 9, 230)]
    colour = png_chunk(b"gAMA", struct.pack(">I", 45455)) + png_chunk(b"sRGB", b"\x00")
    cases = {
        "rgb8_8x8.png": png(8, 8, 2, 8, normal8),
        "rgba8_8x8_colour_chunks.png": png(8, 8, 6, 8, normal8, extra=colour),
        "rgb16_7x5.png": png(7, 5, 2, 16, normal16),
        "rgba16_9x9_interlaced.png": png(9, 9, 6, 16, normal16, interlaced=True),
        "rgb8_13x11_interlaced.png": png(13, 11, 2, 8, normal8, interlaced=True),
        "palette4_8x8.png": png(8, 8, 3, 4, lambda x, y, c: (x + y) % 16, palette=palette),
        "palette1_16x3_transparency.png": png(16, 3, 3, 1, lambda x, y, c: (x ^ y) & 1, palette=palette[:6],
                                               after_palette=png_chunk(b"tRNS", b"\x00\x80")),
        "grey16_8x8_height.png": png(8, 8, 0, 16, lambda x, y, c: x * 4000 + y,
                                     extra=png_chunk(b"tEXt", b"HeightRange\x003.5")),
        "grey_alpha8_4x4.png": png(4, 4, 4, 8, lambda x, y, c: 99),
        # A header announcing 24 GiB of samples, and a few bytes of data.
        "huge_65535x65535.png": b"\x89PNG\r\n\x1a\n"
        + png_chunk(b"IHDR", struct.pack(">IIBBBBB", 65535, 65535, 16, 2, 0, 0, 0))
        + png_chunk(b"IDAT", zlib.compress(bytes(64))) + png_chunk(b"IEND", b""),
    }
    good = cases["rgb8_8x8.png"]
    bad_crc = bytearray(good)
    bad_crc[-20] ^= 0x01
    cases["rgb8_bad_crc.png"] = bytes(bad_crc)
    cases["rgb8_cut_short.png"] = good[:len(good) // 2]
    cases["rgb8_no_end.png"] = good[:-12]
    for name, data in cases.items():
        write("png_reader_fuzz", name, data)


# The DDS layout, as image/dds_format.cpp reads it.
DDS_FOURCC = 0x4
DDS_RGB = 0x40
DDS_ALPHA_PIXELS = 0x1
DDS_BUMP_DUDV = 0x80000
DDS_NORMAL_MAP = 0x80000000
DDS_CUBE_ALL_FACES = 0x200 | 0xFC00
DDS_VOLUME = 0x200000


def dds_header(width, height, fourcc=b"\0\0\0\0", format_flags=DDS_FOURCC, bits=0, masks=(0, 0, 0, 0),
               mips=0, caps2=0, dxgi=None, dimension=3, misc=0, array_size=1):
    flags = 0x1007 | (0x20000 if mips else 0)
    if dxgi is not None:
        format_flags, fourcc = DDS_FOURCC, b"DX10"
    header = struct.pack("<4sIIIIIII44x", b"DDS ", 124, flags, height, width, 0, 0, mips)
    header += struct.pack("<II4sIIIII", 32, format_flags, fourcc, bits, *masks)
    header += struct.pack("<IIIII", 0x1000, caps2, 0, 0, 0)
    if dxgi is not None:
        header += struct.pack("<IIIII", dxgi, dimension, misc, array_size, 0)
    return header


def blocks_of(rows, encode):
    """Each 4 x 4 block of the picture (top row first), edges repeated, encoded."""
    height, width = len(rows), len(rows[0])
    out = b""
    for by in range(0, height, 4):
        for bx in range(0, width, 4):
            block = [rows[min(by + y, height - 1)][min(bx + x, width - 1)] for y in range(4) for x in range(4)]
            out += encode(block)
    return out


def channel_block(values, signed=False):
    """One BC4 channel: the extremes as endpoints, six steps between them."""
    hi, lo = max(values), min(values)
    if hi == lo:
        hi = min(hi + 1, 127 if signed else 255)
        lo = hi - 1
    codes = [hi, lo] + [((7 - i) * hi + i * lo) / 7 for i in range(1, 7)]
    bits = 0
    for p, v in enumerate(values):
        index = min(range(8), key=lambda i: abs(codes[i] - v))
        bits |= index << (3 * p)
    fmt = "<bb" if signed else "<BB"
    return struct.pack(fmt, hi, lo) + bits.to_bytes(6, "little")


def colour_block(pixels):
    """One BC1 colour half: the brightest and darkest pixels as 5:6:5 endpoints."""
    def pack(p):
        return ((p[0] >> 3) << 11) | ((p[1] >> 2) << 5) | (p[2] >> 3)

    def unpack(c):
        r, g, b = (c >> 11) & 31, (c >> 5) & 63, c & 31
        return ((r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2))

    first = pack(max(pixels, key=sum))
    second = pack(min(pixels, key=sum))
    if first == second:
        second = max(0, first - 1)
    if first < second:
        first, second = second, first
    a, b = unpack(first), unpack(second)
    palette = [a, b, tuple((2 * x + y) / 3 for x, y in zip(a, b)), tuple((x + 2 * y) / 3 for x, y in zip(a, b))]
    bits = 0
    for p, pixel in enumerate(pixels):
        index = min(range(4), key=lambda i: sum((palette[i][c] - pixel[c]) ** 2 for c in range(3)))
        bits |= index << (2 * p)
    return struct.pack("<HHI", first, second, bits)


def dds_seeds():
    reset("dds_reader_fuzz")
    dome = dome_normals(8, 8, 4)
    small = dome_normals(6, 5, 4)

    def bc1(block):
        return colour_block(block)

    def bc3(block):
        return channel_block([p[3] for p in block]) + colour_block(block)

    def bc3_x_in_alpha(block):
        return channel_block([p[0] for p in block]) + colour_block([(255, p[1], 0) for p in block])

    def bc5(block):
        return channel_block([p[0] for p in block]) + channel_block([p[1] for p in block])

    def bc5_signed(block):
        return (channel_block([p[0] - 128 for p in block], True) +
                channel_block([max(-127, p[1] - 128) for p in block], True))

    def raw(rows, order):
        return b"".join(bytes(pixel[c] for c in order) for row in rows for pixel in row)

    two = b"".join(bytes((p[0], p[1])) for row in dome for p in row)
    cases = {
        "bc1_8x8.dds": dds_header(8, 8, b"DXT1") + blocks_of(dome, bc1),
        "bc1_6x5_dx10.dds": dds_header(6, 5, dxgi=71) + blocks_of(small, bc1),
        "bc3_8x8.dds": dds_header(8, 8, b"DXT5") + blocks_of(dome, bc3),
        "bc3_x_in_alpha_8x8.dds": dds_header(8, 8, b"DXT5") + blocks_of(dome, bc3_x_in_alpha),
        "bc3_x_in_alpha_flag_8x8.dds": dds_header(8, 8, b"DXT5", DDS_FOURCC | DDS_NORMAL_MAP)
        + blocks_of(dome, bc3_x_in_alpha),
        "bc5_ati2_8x8.dds": dds_header(8, 8, b"ATI2") + blocks_of(dome, bc5),
        "bc5_dx10_8x8.dds": dds_header(8, 8, dxgi=83) + blocks_of(dome, bc5),
        "bc5_signed_8x8.dds": dds_header(8, 8, b"BC5S") + blocks_of(dome, bc5_signed),
        "bc5_snorm_dx10_6x5.dds": dds_header(6, 5, dxgi=84) + blocks_of(small, bc5_signed),
        "rgb24_6x5.dds": dds_header(6, 5, format_flags=DDS_RGB, bits=24, masks=(0xFF0000, 0xFF00, 0xFF, 0))
        + raw(small, (2, 1, 0)),
        "argb32_8x8.dds": dds_header(8, 8, format_flags=DDS_RGB | DDS_ALPHA_PIXELS, bits=32,
                                     masks=(0xFF0000, 0xFF00, 0xFF, 0xFF000000)) + raw(dome, (2, 1, 0, 3)),
        "rgba32_dx10_6x5.dds": dds_header(6, 5, dxgi=28) + raw(small, (0, 1, 2, 3)),
        "r8g8_dx10_8x8.dds": dds_header(8, 8, dxgi=49) + two,
        "v8u8_8x8.dds": dds_header(8, 8, format_flags=DDS_BUMP_DUDV, bits=16, masks=(0xFF, 0xFF00, 0, 0))
        + bytes(b ^ 0x80 for b in two),
        "bc1_cube_4x4.dds": dds_header(4, 4, b"DXT1", caps2=DDS_CUBE_ALL_FACES) + blocks_of(dome[:4], bc1) * 6,
        "bc1_mips_8x8.dds": dds_header(8, 8, b"DXT1", mips=4) + blocks_of(dome, bc1) + blocks_of(dome[:4], bc1) * 3,
        "bc5_array_dx10_4x4.dds": dds_header(4, 4, dxgi=83, array_size=2) + blocks_of(dome[:4], bc5) * 2,
        "bc1_volume_4x4.dds": dds_header(4, 4, b"DXT1", caps2=DDS_VOLUME) + blocks_of(dome[:4], bc1) * 4,
        # A header announcing 4 GiB of blocks, and one block.
        "bc5_huge_65536x65536.dds": dds_header(65536, 65536, b"ATI2") + blocks_of(dome[:4], bc5)[:16],
    }
    cases["bc1_8x8_cut_short.dds"] = cases["bc1_8x8.dds"][:-5]
    for name, data in cases.items():
        write("dds_reader_fuzz", name, data)


def main():
    targets = {"tga_reader_fuzz": tga_reader_seeds, "pipeline_fuzz": pipeline_seeds,
               "jpeg_reader_fuzz": jpeg_seeds, "archive_fuzz": archive_seeds,
               "png_reader_fuzz": png_seeds, "dds_reader_fuzz": dds_seeds}
    chosen = sys.argv[1:] or list(targets)
    for name in chosen:
        targets[name]()
        print("%s: %d seeds" % (name, len(os.listdir(os.path.join(CORPUS, name)))))


if __name__ == "__main__":
    main()
