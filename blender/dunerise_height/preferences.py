"""The add-on's preferences: where the dunerise program is."""

import os

import bpy
from bpy.props import StringProperty

from . import program


class DuneriseHeightPreferences(bpy.types.AddonPreferences):
    bl_idname = __package__

    program: StringProperty(name="dunerise Program", subtype="FILE_PATH",
                            description="The dunerise program to run (empty: the one beside the add-on, "
                            "else the one on PATH)")

    def draw(self, context):
        layout = self.layout
        layout.prop(self, "program")
        path, why = program.find_program(self.program, os.path.dirname(os.path.abspath(__file__)))
        if path is None:
            layout.label(text=why, icon="ERROR")
            return
        options, why = program.supported_options(path)
        if options is None:
            layout.label(text=why, icon="ERROR")
            return
        layout.label(text="Runs %s" % path, icon="CHECKMARK")
        wanted = ["-green"] + [option for _, _, option in program.SWITCHES]
        lacking = [option for option in wanted if option not in options]
        if lacking:
            layout.label(text="This dunerise lacks %s: the properties that need them report so"
                         % ", ".join(lacking), icon="INFO")
