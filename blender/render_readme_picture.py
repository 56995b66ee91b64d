"""Renders the README's picture of the add-on: a plane one unit across whose
material takes the bundled example normal map, displaced by the height the
add-on's operator made of it (Cycles, on the processor, without a display).

  blender -b --factory-startup --python blender/render_readme_picture.py -- PROGRAM OUTPUT.png
"""

import sys

sys.dont_write_bytecode = True

import math
import os

import bpy

program, output = sys.argv[sys.argv.index("--") + 1:][:2]
root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
sys.path.insert(0, os.path.join(root, "blender"))
import dunerise_height  # noqa: E402

dunerise_height.register()
os.environ["PATH"] = os.path.dirname(os.path.abspath(program)) + os.pathsep + os.environ["PATH"]

bpy.ops.wm.read_homefile(use_empty=True)
scene = bpy.context.scene
bpy.ops.mesh.primitive_plane_add(size=1.0)
plane = bpy.context.object
subdivision = plane.modifiers.new("detail", "SUBSURF")
subdivision.subdivision_type = "SIMPLE"
subdivision.levels = subdivision.render_levels = 8

material = bpy.data.materials.new("bumps")
material.use_nodes = True
material.cycles.displacement_method = "BOTH"
plane.data.materials.append(material)
tree = material.node_tree
texture = tree.nodes.new("ShaderNodeTexImage")
texture.image = bpy.data.images.load(os.path.join(root, "examples", "bumps_normal.tga"))
texture.image.colorspace_settings.name = "Non-Color"
normal_map = tree.nodes.new("ShaderNodeNormalMap")
tree.links.new(texture.outputs["Color"], normal_map.inputs["Color"])
# The example is green-down; Blender's Normal Map node reads green-up, so its
# green is turned round for the shading.
separate = tree.nodes.new("ShaderNodeSeparateColor")
combine = tree.nodes.new("ShaderNodeCombineColor")
invert = tree.nodes.new("ShaderNodeMath")
invert.operation = "SUBTRACT"
invert.inputs[0].default_value = 1.0
tree.links.new(texture.outputs["Color"], separate.inputs["Color"])
tree.links.new(separate.outputs["Red"], combine.inputs["Red"])
tree.links.new(separate.outputs["Green"], invert.inputs[1])
tree.links.new(invert.outputs["Value"], combine.inputs["Green"])
tree.links.new(separate.outputs["Blue"], combine.inputs["Blue"])
tree.links.new(combine.outputs["Color"], normal_map.inputs["Color"])
bsdf = tree.nodes["Principled BSDF"]
bsdf.inputs["Base Color"].default_value = (0.55, 0.5, 0.45, 1.0)
tree.links.new(normal_map.outputs["Normal"], bsdf.inputs["Normal"])
tree.nodes.active = texture
bpy.ops.dunerise.height_from_normal(green="DOWN", wait=True)

bpy.ops.object.camera_add(location=(0.95, -1.05, 0.8))
camera = bpy.context.object
camera.data.lens = 40
direction = camera.location.copy()
camera.rotation_euler = (-direction).to_track_quat("-Z", "Y").to_euler()
scene.camera = camera
bpy.ops.object.light_add(type="SUN", rotation=(math.radians(60), 0.0, math.radians(-40)))
bpy.context.object.data.energy = 4.0
world = bpy.data.worlds.new("sky")
world.use_nodes = True
world.node_tree.nodes["Background"].inputs["Strength"].default_value = 1.0
scene.world = world

scene.render.engine = "CYCLES"
scene.cycles.device = "CPU"
scene.cycles.samples = 256
scene.cycles.use_denoising = False
scene.render.resolution_x, scene.render.resolution_y = 720, 450
scene.render.image_settings.file_format = "PNG"
scene.render.image_settings.color_mode = "RGB"
scene.render.filepath = output
bpy.ops.render.render(write_still=True)
