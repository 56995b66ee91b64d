"""The operator: Height from Normal Map."""

import os

import bpy
from bpy.props import BoolProperty, EnumProperty, StringProperty

from . import conversion, nodes, program

# The reports of the last call, for scripts and tests (Blender prints them in
# the background but hands them to no caller).
LAST_REPORTS = []


def _addon_preferences(context):
    addon = context.preferences.addons.get(__package__)
    return addon.preferences if addon else None


def _target(context, image_name):
    """(image, material, Image Texture node, None) or (None, None, None, why)."""
    space = getattr(context, "space_data", None)
    material = getattr(context, "material", None)
    if material is None:
        obj = context.view_layer.objects.active if context.view_layer else None
        material = obj.active_material if obj else None
    if space is not None and space.type == "NODE_EDITOR" and space.tree_type == "ShaderNodeTree" \
            and space.id and isinstance(space.id, bpy.types.Material):
        material = space.id
    if image_name:
        image = bpy.data.images.get(image_name)
        if image is None:
            return None, None, None, "there is no image named %s" % image_name
        node = None
        if material and material.use_nodes and material.node_tree:
            users = [n for n in material.node_tree.nodes if n.type == "TEX_IMAGE" and n.image == image]
            node = users[0] if users else None
        return image, material, node, None
    node = nodes.active_image_node(material)
    if node is None:
        where = "the material %s" % material.name if material else "the active object (it has no material)"
        return None, None, None, ("select the Image Texture node of the normal map in %s, or open the map in "
                                  "the Image Editor" % where)
    return node.image, material, node, None


class DUNERISE_OT_height_from_normal(bpy.types.Operator):
    """Turn the normal map of the active Image Texture node into a height texture, and displace the \
material by it"""

    bl_idname = "dunerise.height_from_normal"
    bl_label = "Height from Normal Map"
    bl_options = {"REGISTER", "UNDO"}

    image_name: StringProperty(name="Image", description="The normal map to convert (empty: the active "
                               "Image Texture node's image)", options={"SKIP_SAVE"})
    seamless: BoolProperty(name="Seamless", description="The map is one period of a texture that repeats: "
                           "a height without seams (-tile 1)", default=False)
    exact: BoolProperty(name="Exact", description="Solve the least-squares height of a map that does not "
                        "repeat exactly (-exact 1)", default=False)
    green: EnumProperty(name="Green", description="Which way the map's green channel points", items=(
        ("AUTO", "Auto", "Judged from the map's own slopes (-green 1)"),
        ("DOWN", "Down", "Green points down the picture: DirectX, 3ds Max, Unreal (-invertflags 6)"),
        ("UP", "Up", "Green points up the picture: OpenGL, Blender, Maya (-invertflags 4)")),
        default="AUTO")
    flat_bytes: BoolProperty(name="Flat Bytes", description="Read the byte an 8-bit map stores for a zero "
                             "slope as exactly flat: no ramp across flat areas (-flatbytes 1)", default=False)
    holes: BoolProperty(name="Holes", description="Black pixels and pixels of alpha 0 are holes: flat, and "
                        "left out of the height range (-holes 1)", default=False)
    add_displacement: BoolProperty(name="Add Displacement", description="Add the height texture and a "
                                   "Displacement node linked to the Material Output", default=True)
    wait: BoolProperty(name="Wait", description="Run in the foreground and return when done (for scripts)",
                       default=False, options={"HIDDEN", "SKIP_SAVE"})

    def invoke(self, context, event):
        if not self.image_name and context.area and context.area.type == "IMAGE_EDITOR" \
                and context.space_data.image:
            self.image_name = context.space_data.image.name
        return context.window_manager.invoke_props_dialog(self)

    def draw(self, context):
        layout = self.layout
        layout.prop(self, "green")
        for name in ("seamless", "exact", "flat_bytes", "holes", "add_displacement"):
            layout.prop(self, name)

    def execute(self, context):
        LAST_REPORTS.clear()
        image, material, node, why = _target(context, self.image_name)
        path = None
        if image is not None:
            preferences = _addon_preferences(context)
            path, why = program.find_program(preferences.program if preferences else "",
                                             os.path.dirname(os.path.abspath(__file__)))
        if path is None:
            return self._end({"CANCELLED"}, [("ERROR", why)])
        choices = {name: getattr(self, name) for name in
                   ("seamless", "exact", "green", "flat_bytes", "holes", "add_displacement")}
        self.job = conversion.Conversion(choices, image, material, node, path)
        if not self.job.start():
            return self._end({"CANCELLED"}, self.job.reports)
        if self.wait or bpy.app.background or context.window is None:
            self.job.wait()
            return self._finish()
        conversion.RUNNING.add(self.job)
        wm = context.window_manager
        self.timer = wm.event_timer_add(0.05, window=context.window)
        wm.modal_handler_add(self)
        wm.progress_begin(0, 100)
        wm.progress_update(10)
        self._status(context)
        return {"RUNNING_MODAL"}

    def modal(self, context, event):
        # Esc only: the user goes on working while the program runs.
        if event.type == "ESC" and event.value == "PRESS":
            self.cancel(context)
            return self._end({"CANCELLED"}, self.job.reports)
        if event.type != "TIMER":
            return {"PASS_THROUGH"}
        if self.job.running():
            # No progress comes from the program: the bar fills towards 90 %
            # with the time, the status bar says how long it has run.
            context.window_manager.progress_update(10 + 80 * (1 - 1 / (1 + self.job.elapsed())))
            self._status(context)
            return {"RUNNING_MODAL"}
        self._stop(context)
        return self._finish()

    def cancel(self, context):
        """Esc, or Blender ending the run (a file loaded, Blender quit)."""
        self._stop(context)
        self.job.cancel()

    def _finish(self):
        done = self.job.finish()
        return self._end({"FINISHED"} if done else {"CANCELLED"}, self.job.reports)

    def _status(self, context):
        if context.workspace:
            context.workspace.status_text_set("Height from Normal Map: dunerise is converting %s, %.1f s "
                                              "(Esc to cancel)" % (self.job.image_name, self.job.elapsed()))

    def _stop(self, context):
        conversion.RUNNING.discard(self.job)
        wm = context.window_manager
        wm.event_timer_remove(self.timer)
        wm.progress_end()
        if context.workspace:
            context.workspace.status_text_set(None)

    def _end(self, result, reports):
        LAST_REPORTS[:] = reports
        for level, text in reports:
            self.report({level}, text)
        return result


def cancel_running():
    for job in list(conversion.RUNNING):
        job.cancel()
    conversion.RUNNING.clear()
