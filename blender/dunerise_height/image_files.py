"""The image handed to the program, and the height image read back."""

import os
import re
import shutil

import bpy

# What the program reads, by Blender's file format.
_READ_FORMATS = {"PNG": ".png", "TARGA": ".tga", "TARGA_RAW": ".tga", "JPEG": ".jpg"}
_READ_EXTENSIONS = {".png", ".tga", ".jpg", ".jpeg"}


def file_stem(image):
    """A name for the image's file in the temporary folder: letters, digits,
    _ and - only (it starts with a letter, so it is never taken as an
    option)."""
    stem = os.path.splitext(image.name)[0] if image.name.lower().endswith(tuple(_READ_EXTENSIONS)) else image.name
    stem = re.sub(r"[^A-Za-z0-9_-]", "_", stem)[:64]
    return "map_" + stem if not stem[:1].isalpha() else stem


def put_input(image, folder, with_alpha):
    """Puts the image into folder as a file the program reads: the file
    itself when it is one, unedited, or its packed bytes; else its pixels
    saved as a PNG (16 bits a sample when the image is float). Returns
    (file name, None) or (None, why)."""
    if image.source not in {"FILE", "GENERATED"}:
        return None, "%s is a %s image: only single images are converted" % (image.name, image.source.lower())
    stem = file_stem(image)
    if image.source == "FILE" and not image.is_dirty:
        if image.packed_file:
            extension = _READ_FORMATS.get(image.file_format)
            if extension:
                name = stem + extension
                with open(os.path.join(folder, name), "wb") as file:
                    file.write(image.packed_file.data)
                return name, None
        else:
            path = bpy.path.abspath(image.filepath, library=image.library)
            extension = os.path.splitext(path)[1].lower()
            if extension in _READ_EXTENSIONS and os.path.isfile(path):
                # A copy: the program writes beside its input, and that
                # folder is the user's.
                name = stem + extension
                try:
                    shutil.copyfile(path, os.path.join(folder, name))
                except OSError as error:
                    return None, "cannot read %s: %s" % (path, error.strerror)
                return name, None
            if not os.path.isfile(path):
                return None, "%s: its file is missing: %s" % (image.name, path)
    return save_pixels(image, os.path.join(folder, stem + ".png"), with_alpha)


def save_pixels(image, path, with_alpha):
    """Saves the image's pixels as they are stored, without a view transform:
    a float image's linear pixels go back into sRGB when its colour space is
    sRGB and stay as they are otherwise."""
    if image.size[0] == 0 or image.size[1] == 0:
        return None, "%s: Blender could not read its pixels" % image.name
    scene = bpy.data.scenes.new("dunerise height (temporary)")
    try:
        settings = scene.render.image_settings
        settings.file_format = "PNG"
        settings.color_mode = "RGBA" if with_alpha else "RGB"
        settings.color_depth = "16" if image.is_float else "8"
        settings.compression = 0  # the file lives a few seconds: speed over size
        scene.display_settings.display_device = "sRGB"
        colour_space = image.colorspace_settings.name
        scene.view_settings.view_transform = "Raw" if image.is_float and colour_space != "sRGB" else "Standard"
        scene.view_settings.look = "None"
        scene.view_settings.exposure = 0.0
        scene.view_settings.gamma = 1.0
        scene.view_settings.use_curve_mapping = False
        try:
            image.save_render(path, scene=scene)
        except RuntimeError as error:
            return None, "%s: cannot save its pixels: %s" % (image.name, error)
    finally:
        bpy.data.scenes.remove(scene)
    return os.path.basename(path), None


def load_height(path, name):
    """The height file as a packed, Non-Color image named name (or name.001
    where that is taken: nothing of the user's is replaced)."""
    image = bpy.data.images.load(path, check_existing=False)
    # A free name chosen here: where two images are given one name, Blender
    # may rename the other one.
    free, number = name, 0
    while free in bpy.data.images:
        number += 1
        free = "%s.%03d" % (name, number)
    image.name = free
    image.colorspace_settings.name = "Non-Color"
    image.pack()
    # The temporary file goes away: an unpack writes beside the .blend file.
    image.filepath_raw = "//" + file_stem(image) + ".png"
    return image
