"""The Blender add-on in headless Blender (run by tests/blender_addon_test.sh):
the height image against the program's own height file of the same map, the
nodes it links, its reports, and that nothing of the user's is touched. The
cases that need an option the program under test lacks are skipped, saying
so."""

import sys

sys.dont_write_bytecode = True  # the add-on is loaded from the source tree

import argparse
import array
import os
import shutil
import struct
import subprocess
import tempfile
import unittest
import zipfile
import zlib

import addon_utils
import bpy

arguments = argparse.ArgumentParser()
arguments.add_argument("--program", required=True)
arguments.add_argument("--source", required=True)
arguments.add_argument("--zip", default="")
arguments.add_argument("--work", required=True)
ARGS = arguments.parse_args(sys.argv[sys.argv.index("--") + 1:])
BUMPS = os.path.join(ARGS.source, "examples", "bumps_normal.tga")
BRICKS = os.path.join(ARGS.source, "docs", "bricks_normal.png")

addon_utils.enable("dunerise_height", default_set=True)
from dunerise_height import conversion, operator, program  # noqa: E402

PREFERENCES = bpy.context.preferences.addons["dunerise_height"].preferences
OPTIONS, _ = program.supported_options(ARGS.program)


def read_png(path):
    """(width, height, channels, bits, rows of samples top first, text chunks)
    of a non-interlaced PNG, for the files the tests compare."""
    with open(path, "rb") as file:
        data = file.read()
    position, idat, texts = 8, b"", {}
    while position < len(data):
        length, kind = struct.unpack(">I4s", data[position:position + 8])
        body = data[position + 8:position + 8 + length]
        if kind == b"IHDR":
            width, height, bits, colour = struct.unpack(">IIBB", body[:10])
        elif kind == b"IDAT":
            idat += body
        elif kind == b"tEXt":
            key, _, text = body.partition(b"\0")
            texts[key.decode()] = text.decode()
        position += 12 + length
    channels = {0: 1, 2: 3, 6: 4}[colour]
    step = channels * bits // 8
    stride = width * step
    raw, rows, previous = zlib.decompress(idat), [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - step] if i >= step else 0
            b, c = previous[i], previous[i - step] if i >= step else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        previous = line
        samples = list(line) if bits == 8 else list(struct.unpack(">%dH" % (stride // 2), bytes(line)))
        rows.append(samples)
    return width, height, channels, bits, rows, texts


def write_png(path, width, height, rows, bits):
    """An RGB PNG of rows of samples, top row first."""
    pack = (lambda row: bytes(row)) if bits == 8 else (lambda row: struct.pack(">%dH" % len(row), *row))
    raw = b"".join(b"\0" + pack(row) for row in rows)
    chunk = lambda kind, body: (struct.pack(">I", len(body)) + kind + body
                                + struct.pack(">I", zlib.crc32(kind + body) & 0xffffffff))
    with open(path, "wb") as file:
        file.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, bits, 2, 0, 0, 0))
                   + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def program_height(map_path, options):
    """The height file's samples (top row first) and range the program writes
    for map_path with options, in a folder of its own."""
    folder = tempfile.mkdtemp(dir=ARGS.work)
    try:
        name = "map" + os.path.splitext(map_path)[1]
        shutil.copyfile(map_path, os.path.join(folder, name))
        subprocess.run([ARGS.program, "-heightfile", "1"] + options + [name], cwd=folder, check=True,
                       capture_output=True, env=program.program_environment())
        width, height, _, _, rows, texts = read_png(os.path.join(folder, "map_height.png"))
        return rows, float(texts["HeightRange"])
    finally:
        shutil.rmtree(folder)


def image_samples(image):
    """A 16-bit grey height image's samples, top row first."""
    width, height = image.size
    pixels = array.array("f", [0.0]) * (width * height * 4)
    image.pixels.foreach_get(pixels)
    rows = [[round(pixels[(y * width + x) * 4] * 65535) for x in range(width)] for y in range(height)]
    return rows[::-1]


def material_with_map(image):
    """A plane whose material takes its normals from an Image Texture of image
    through a Normal Map node, the texture node active."""
    bpy.ops.wm.read_homefile(use_empty=True)
    bpy.ops.mesh.primitive_plane_add()
    material = bpy.data.materials.new("wall")
    material.use_nodes = True
    bpy.context.object.data.materials.append(material)
    tree = material.node_tree
    texture = tree.nodes.new("ShaderNodeTexImage")
    texture.image = bpy.data.images.load(image) if isinstance(image, str) else image
    normal_map = tree.nodes.new("ShaderNodeNormalMap")
    tree.links.new(texture.outputs["Color"], normal_map.inputs["Color"])
    tree.links.new(normal_map.outputs["Normal"], tree.nodes["Principled BSDF"].inputs["Normal"])
    tree.nodes.active = texture
    return material, texture


def run(**properties):
    """The operator's result and its reports; an error report comes back as
    Blender's RuntimeError, whose text must be the report, not a traceback."""
    try:
        result = bpy.ops.dunerise.height_from_normal(**properties)
    except RuntimeError as error:
        assert "Traceback" not in str(error), str(error)
        result = {"CANCELLED"}
    return result, list(operator.LAST_REPORTS)


def links_of(tree):
    return {(l.from_node.name, l.from_socket.identifier, l.to_node.name, l.to_socket.identifier)
            for l in tree.links}


def user_folder_with(*paths):
    folder = tempfile.mkdtemp(dir=ARGS.work)
    for path in paths:
        shutil.copy(path, folder)
    return folder


class HeightImage(unittest.TestCase):
    def setUp(self):
        PREFERENCES.program = ARGS.program

    def check_against_program(self, map_path, options, **properties):
        folder = user_folder_with(map_path)
        user_map = os.path.join(folder, os.path.basename(map_path))
        before = {name: os.path.getmtime(os.path.join(folder, name)) for name in os.listdir(folder)}
        material, texture = material_with_map(user_map)
        result, reports = run(**properties)
        self.assertEqual(result, {"FINISHED"}, reports)
        stem = os.path.splitext(os.path.basename(map_path))[0]
        height = bpy.data.images[stem + "_height"]
        self.assertEqual(height.colorspace_settings.name, "Non-Color")
        self.assertTrue(height.is_float and height.packed_file, "a packed 16-bit image")
        rows, height_range = program_height(user_map, options)
        self.assertEqual(image_samples(height), rows)
        # Nothing written beside the user's map, and no temporary folder left.
        after = {name: os.path.getmtime(os.path.join(folder, name)) for name in os.listdir(folder)}
        self.assertEqual(before, after)
        self.assertEqual([n for n in os.listdir(bpy.app.tempdir) if n.startswith("dunerise-")], [])
        return material, texture, height, height_range

    def test_height_nodes_and_links(self):
        material, texture, height, height_range = self.check_against_program(
            BUMPS, ["-invertflags", "6"], green="DOWN")
        tree = material.node_tree
        displacement = next(n for n in tree.nodes if n.type == "DISPLACEMENT")
        height_node = next(n for n in tree.nodes if n.type == "TEX_IMAGE" and n.image == height)
        self.assertEqual(displacement.inputs["Midlevel"].default_value, 0.0)
        self.assertAlmostEqual(displacement.inputs["Scale"].default_value, height_range / 128, places=6)
        links = links_of(tree)
        self.assertIn((height_node.name, "Color", displacement.name, "Height"), links)
        self.assertIn((displacement.name, "Displacement", "Material Output", "Displacement"), links)
        # The links that were there stay.
        self.assertIn((texture.name, "Color", "Normal Map", "Color"), links)
        self.assertIn(("Principled BSDF", "BSDF", "Material Output", "Surface"), links)
        # A second run updates the same nodes, and the first height image stays.
        tree.nodes.active = texture
        result, reports = run(green="DOWN", seamless=True)
        self.assertEqual(result, {"FINISHED"}, reports)
        self.assertEqual(len([n for n in tree.nodes if n.type == "DISPLACEMENT"]), 1)
        self.assertEqual(height_node.image.name, "bumps_normal_height.001")
        self.assertIn("bumps_normal_height", bpy.data.images)

    def test_seamless(self):
        self.check_against_program(BRICKS, ["-invertflags", "6", "-tile", "1"], green="DOWN", seamless=True)

    def test_green_up_map_with_auto(self):
        width, height, _, _, rows, _ = read_png(BRICKS)
        flipped = [[255 - v if i % 3 == 1 else v for i, v in enumerate(row)] for row in rows]
        path = os.path.join(ARGS.work, "bricks_up.png")
        write_png(path, width, height, flipped, 8)
        if "-green" not in OPTIONS:
            material_with_map(path)
            result, reports = run(green="AUTO")
            self.assertEqual(result, {"CANCELLED"})
            self.assertIn("-green", reports[0][1])
            self.skipTest("the program has no -green: checked that Green: Auto says so")
        self.check_against_program(path, ["-invertflags", "4"], green="AUTO")

    def test_options_where_the_program_has_them(self):
        for prop, option in (("exact", "-exact"), ("flat_bytes", "-flatbytes"), ("holes", "-holes")):
            with self.subTest(option=option):
                if option in OPTIONS:
                    self.check_against_program(BUMPS, ["-invertflags", "6", option, "1"],
                                               green="DOWN", **{prop: True})
                    continue
                material_with_map(BUMPS)
                result, reports = run(green="DOWN", **{prop: True})
                self.assertEqual(result, {"CANCELLED"})
                self.assertIn(option, reports[0][1])
                self.assertEqual(len(bpy.data.images), 1, "no height image")
        lacking = [o for o in ("-exact", "-flatbytes", "-holes") if o not in OPTIONS]
        if lacking:
            self.skipTest("the program lacks %s: checked that they are reported" % ", ".join(lacking))

    def test_edited_and_float_images_from_their_pixels(self):
        for is_float in (False, True):
            with self.subTest(float=is_float):
                material, texture = material_with_map(BUMPS)
                source = texture.image
                width, height = source.size
                pixels = array.array("f", [0.0]) * (width * height * 4)
                source.pixels.foreach_get(pixels)
                # A flat square painted over the middle, not saved.
                for y in range(32, 96):
                    for x in range(32, 96):
                        pixels[(y * width + x) * 4:(y * width + x) * 4 + 3] = array.array("f", [0.5, 0.5, 1.0])
                if is_float:
                    texture.image = bpy.data.images.new("painted", width, height, float_buffer=True)
                    texture.image.colorspace_settings.name = "Non-Color"
                texture.image.pixels.foreach_set(pixels)
                self.assertTrue(texture.image.is_dirty)
                top = 65535 if is_float else 255
                rows = [[round(pixels[(y * width + x) * 4 + c] * top) for x in range(width) for c in range(3)]
                        for y in reversed(range(height))]
                path = os.path.join(ARGS.work, "painted.png")
                write_png(path, width, height, rows, 16 if is_float else 8)
                result, reports = run(green="DOWN")
                self.assertEqual(result, {"FINISHED"}, reports)
                name = "painted_height" if is_float else "bumps_normal_height"
                self.assertEqual(image_samples(bpy.data.images[name]),
                                 program_height(path, ["-invertflags", "6"])[0])


class Reports(unittest.TestCase):
    def setUp(self):
        PREFERENCES.program = ARGS.program

    def test_missing_program(self):
        material_with_map(BUMPS)
        PREFERENCES.program = os.path.join(ARGS.work, "no-such-program")
        result, reports = run(green="DOWN")
        self.assertEqual(result, {"CANCELLED"})
        self.assertIn("does not exist", reports[0][1])
        PREFERENCES.program = ""
        path = os.environ["PATH"]
        os.environ["PATH"] = ARGS.work
        try:
            result, reports = run(green="DOWN")
        finally:
            os.environ["PATH"] = path
        self.assertEqual(result, {"CANCELLED"})
        self.assertIn("not found", reports[0][1])

    def test_damaged_image(self):
        with open(BRICKS, "rb") as file:
            data = bytearray(file.read())
        data[-20] ^= 0xff  # inside the last IDAT: its checksum no longer holds
        path = os.path.join(ARGS.work, "damaged.png")
        with open(path, "wb") as file:
            file.write(data)
        material_with_map(path)
        result, reports = run(green="DOWN")
        self.assertEqual(result, {"CANCELLED"})
        self.assertTrue(any(level == "ERROR" and text.startswith("damaged.png: ") for level, text in reports),
                        reports)
        self.assertEqual(len(bpy.data.images), 1)

    def test_no_image_node(self):
        material, texture = material_with_map(BUMPS)
        second = material.node_tree.nodes.new("ShaderNodeTexImage")
        second.image = texture.image
        material.node_tree.nodes.active = material.node_tree.nodes["Normal Map"]
        result, reports = run(green="DOWN")
        self.assertEqual(result, {"CANCELLED"})
        self.assertIn("select the Image Texture node", reports[0][1])

    def test_displacement_input_of_the_users_left_alone(self):
        material, _ = material_with_map(BUMPS)
        tree = material.node_tree
        users = tree.nodes.new("ShaderNodeDisplacement")
        tree.links.new(users.outputs["Displacement"], tree.nodes["Material Output"].inputs["Displacement"])
        result, reports = run(green="DOWN")
        self.assertEqual(result, {"FINISHED"}, reports)
        self.assertIn((users.name, "Displacement", "Material Output", "Displacement"), links_of(tree))
        self.assertTrue(any(level == "WARNING" and "linked already" in text for level, text in reports))

    def test_cancel_removes_everything(self):
        material, texture = material_with_map(BRICKS)
        choices = dict(seamless=False, exact=False, green="DOWN", flat_bytes=False, holes=False,
                       add_displacement=True)
        job = conversion.Conversion(choices, texture.image, material, texture, ARGS.program)
        self.assertTrue(job.start(), job.reports)
        folder = job.folder
        job.cancel()
        self.assertFalse(os.path.exists(folder))
        self.assertIsNotNone(job.process.returncode)
        self.assertEqual(len(bpy.data.images), 1)
        self.assertEqual(len(material.node_tree.nodes), 4)


class Package(unittest.TestCase):
    def test_zip_holds_the_addon(self):
        if not ARGS.zip:
            self.skipTest("no add-on zip given")
        with zipfile.ZipFile(ARGS.zip) as archive:
            names = sorted(archive.namelist())
        expected = sorted("dunerise_height/" + name for name in os.listdir(
            os.path.join(ARGS.source, "blender", "dunerise_height")) if name.endswith(".py"))
        self.assertEqual([n for n in names if not n.endswith("/")], expected)


print("=== add-on tests ===")
outcome = unittest.main(argv=["blender_addon_test"], exit=False, verbosity=2).result
passed = outcome.testsRun - len(outcome.failures) - len(outcome.errors) - len(outcome.skipped)
print("%d passed, %d failed, %d skipped" % (passed, len(outcome.failures) + len(outcome.errors),
                                            len(outcome.skipped)))
sys.exit(0 if outcome.wasSuccessful() else 1)
