"""One conversion: the image put into a temporary folder of its own, the
program run on it, and the height image read back; the folder is removed
whatever the outcome."""

import os
import shutil
import tempfile
import time

import bpy

from . import image_files, nodes, program

# Conversions running in the background, so that unregistering the add-on
# stops them.
RUNNING = set()


class Conversion:
    def __init__(self, choices, image, material, source_node, program_path):
        self.choices = choices
        self.image_name = image.name
        self.material_name = material.name if material else None
        self.source_node_name = source_node.name if source_node else None
        self.program_path = program_path
        self.folder = None
        self.input_name = None
        self.process = None
        self.started = None
        self.reports = []  # (level, text): 'INFO', 'WARNING' or 'ERROR'

    def start(self):
        """Puts the input in place and starts the program; False (with an
        error report) where it could not."""
        options, why = program.supported_options(self.program_path)
        arguments = None
        if options is not None:
            arguments, why = program.command_options(self.choices, options)
        if arguments is None:
            return self._fail(why)
        self.started = time.monotonic()
        # Inside Blender's own temporary folder, which Blender removes when it
        # ends even if this folder could not be.
        self.folder = tempfile.mkdtemp(prefix="dunerise-", dir=bpy.app.tempdir or None)
        image = bpy.data.images[self.image_name]
        try:
            self.input_name, why = image_files.put_input(image, self.folder, self.choices["holes"])
        except OSError as error:
            why = "cannot write into %s: %s" % (self.folder, error.strerror)
        if self.input_name is None:
            return self._fail(why)
        try:
            self.process = program.start(self.program_path, arguments, self.input_name, self.folder)
        except OSError as error:
            return self._fail("cannot run %s: %s" % (self.program_path, error.strerror or error))
        return True

    def running(self):
        return self.process is not None and self.process.poll() is None

    def elapsed(self):
        return time.monotonic() - self.started if self.started else 0.0

    def wait(self):
        if self.process is not None:
            self.process.wait()

    def cancel(self):
        """Stops the program and removes what it wrote."""
        if self.process is not None and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=5)
            except Exception:
                self.process.kill()
                self.process.wait()
        self.reports.append(("WARNING", "Height from Normal Map: cancelled; nothing was changed"))
        self._remove_folder()

    def finish(self):
        """Reads the result back and sets up the nodes; True when a height
        image was made. The folder is gone afterwards."""
        try:
            return self._read_result()
        finally:
            self._remove_folder()

    def _read_result(self):
        stdout, stderr = program.read_output(self.folder)
        notes = program.notes(stderr, self.input_name, self.image_name)
        height_path = program.height_file_in(self.folder)
        if height_path is None:
            for note in notes:
                self.reports.append(("ERROR", note))
            line = stdout[-1] if stdout else "no output"
            return self._fail("dunerise could not convert %s (%s; exit status %d)"
                              % (self.image_name, line, self.process.returncode))
        for note in notes:
            self.reports.append(("INFO" if self.process.returncode == 0 else "WARNING", note))
        image = bpy.data.images.get(self.image_name)
        if image is None:
            return self._fail("%s was removed while it was converted" % self.image_name)
        height_range = program.height_range(height_path)
        height = image_files.load_height(height_path, image_files.file_stem(image) + "_height")
        self.height_name = height.name
        width = height.size[0]
        message = "%s: height image %s, %d x %d" % (self.image_name, height.name, width, height.size[1])
        if self.choices["add_displacement"]:
            material = bpy.data.materials.get(self.material_name) if self.material_name else None
            if material is None or not material.use_nodes:
                self.reports.append(("WARNING", "no material with nodes to add the displacement to"))
            elif height_range is None:
                self.reports.append(("WARNING", "the height file carries no range: no displacement added"))
            else:
                source = material.node_tree.nodes.get(self.source_node_name) if self.source_node_name else None
                scale = nodes.displacement_scale(height_range, width)
                warning = nodes.add_displacement(material, source, height, scale)
                if warning:
                    self.reports.append(("WARNING", warning))
                message += ", displacement scale %.6g (a height range of %.6g pixels)" % (scale, height_range)
        self.reports.append(("INFO", message + " in %.2f s" % self.elapsed()))
        return True

    def _fail(self, why):
        self.reports.append(("ERROR", why))
        return False

    def _remove_folder(self):
        if self.folder:
            shutil.rmtree(self.folder, ignore_errors=True)
            if not os.path.exists(self.folder):
                self.folder = None
