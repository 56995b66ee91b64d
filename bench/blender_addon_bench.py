"""Times the Blender add-on's operator against the command line on one map:
the map as a file on disk, and as an edited image whose pixels the operator
saves first. The operator's time includes putting the input in place, the
run, reading the height image back with its pixels, and the nodes.

  blender -b --factory-startup --python bench/blender_addon_bench.py -- PROGRAM MAP [RUNS]
"""

import sys

sys.dont_write_bytecode = True

import os
import shutil
import statistics
import subprocess
import tempfile
import time

import bpy

program, map_path = sys.argv[sys.argv.index("--") + 1:][:2]
program = os.path.abspath(program)
runs = int((sys.argv[sys.argv.index("--") + 1:] + ["5"])[2])
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "blender"))
import dunerise_height  # noqa: E402

dunerise_height.register()
os.environ["PATH"] = os.path.dirname(os.path.abspath(program)) + os.pathsep + os.environ["PATH"]
work = tempfile.mkdtemp()


def command_line():
    folder = tempfile.mkdtemp(dir=work)
    name = "map" + os.path.splitext(map_path)[1]
    shutil.copyfile(map_path, os.path.join(folder, name))
    start = time.perf_counter()
    subprocess.run([program, "-heightfile", "1", "-invertflags", "6", name], cwd=folder, check=True,
                   capture_output=True, env=dict(os.environ, DUNERISE_OPTIONS=""))
    elapsed = time.perf_counter() - start
    shutil.rmtree(folder)
    return elapsed


def operator(edited):
    bpy.ops.wm.read_homefile(use_empty=True)
    bpy.ops.mesh.primitive_plane_add()
    material = bpy.data.materials.new("wall")
    material.use_nodes = True
    bpy.context.object.data.materials.append(material)
    texture = material.node_tree.nodes.new("ShaderNodeTexImage")
    texture.image = bpy.data.images.load(map_path)
    material.node_tree.nodes.active = texture
    if edited:
        texture.image.pixels[0] = texture.image.pixels[0]  # loaded, and unsaved
    start = time.perf_counter()
    bpy.ops.dunerise.height_from_normal(green="DOWN")
    height = next(image for image in bpy.data.images if image.name.endswith("_height"))
    height.pixels[0]  # decoded
    return time.perf_counter() - start


# The three in turn, so that a change in the machine's load falls on each alike.
times = [(command_line(), operator(False), operator(True)) for _ in range(runs)]
cli, on_file, on_pixels = (statistics.median(column) for column in zip(*times))
verdict = lambda ratio: "met" if ratio <= 1.5 else "NOT met"
print("BENCH %s: command line %.3f s; operator on the file %.3f s (%.2fx, goal 1.5x: %s), on edited pixels "
      "%.3f s (%.2fx, goal 1.5x: %s)" % (os.path.basename(map_path), cli, on_file, on_file / cli,
                                         verdict(on_file / cli), on_pixels, on_pixels / cli,
                                         verdict(on_pixels / cli)))
shutil.rmtree(work)
