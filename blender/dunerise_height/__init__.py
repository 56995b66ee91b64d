"""Height from Normal Map: turns the normal map of an Image Texture node into
a 16-bit height texture with the dunerise program, and displaces the material
by it."""

bl_info = {
    "name": "Height from Normal Map (dunerise)",
    "author": "dunerise developers",
    "version": (1, 0, 0),
    "blender": (3, 4, 0),
    "location": "Shader Editor > Node > Height from Normal Map; Image Editor > Image > Height from Normal Map",
    "description": "Integrates a normal map into a height texture with the dunerise program and adds "
                   "a Displacement node for it",
    "doc_url": "",
    "category": "Material",
}

if "bpy" in locals():
    import importlib
    for module in (program, image_files, nodes, conversion, operator, preferences):  # noqa: F821
        importlib.reload(module)
else:
    from . import program, image_files, nodes, conversion, operator, preferences

import bpy

_CLASSES = (preferences.DuneriseHeightPreferences, operator.DUNERISE_OT_height_from_normal)


def _menu_item(self, context):
    self.layout.separator()
    self.layout.operator(operator.DUNERISE_OT_height_from_normal.bl_idname, icon="MOD_DISPLACE")


def _shader_menu_item(self, context):
    if context.space_data.tree_type == "ShaderNodeTree":
        _menu_item(self, context)


def register():
    for cls in _CLASSES:
        bpy.utils.register_class(cls)
    bpy.types.NODE_MT_node.append(_shader_menu_item)
    bpy.types.IMAGE_MT_image.append(_menu_item)


def unregister():
    operator.cancel_running()
    bpy.types.IMAGE_MT_image.remove(_menu_item)
    bpy.types.NODE_MT_node.remove(_shader_menu_item)
    for cls in reversed(_CLASSES):
        bpy.utils.unregister_class(cls)
