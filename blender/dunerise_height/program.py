"""The dunerise program as the add-on talks to it: where it is, which options
it has, the command line for a set of choices, and what its output says.
Nothing here imports bpy, so that it can be checked on its own."""

import os
import re
import shutil
import subprocess
import sys

PROGRAM_NAME = "dunerise.exe" if sys.platform == "win32" else "dunerise"

# The green property's choices and the options each needs.
GREEN_OPTIONS = {
    "AUTO": ("-green", "1"),
    "DOWN": ("-invertflags", "6"),
    "UP": ("-invertflags", "4"),
}

# A console window for the program would flash up on Windows for every run.
_CREATION_FLAGS = getattr(subprocess, "CREATE_NO_WINDOW", 0)


def program_environment():
    """The environment for a run: an empty DUNERISE_OPTIONS keeps a defaults
    file of the user's from changing what the add-on asked for."""
    environment = dict(os.environ)
    environment["DUNERISE_OPTIONS"] = ""
    return environment


def find_program(configured, addon_folder):
    """The program to run: the configured path when one is set, else the one
    beside the add-on (or in the folder above it, as the Windows zip unpacks),
    else the one on PATH. Returns (path, None) or (None, why)."""
    if configured:
        path = os.path.abspath(os.path.expanduser(configured))
        if os.path.isdir(path):
            path = os.path.join(path, PROGRAM_NAME)
        if os.path.isfile(path):
            return path, None
        return None, "the dunerise program set in the add-on's preferences does not exist: %s" % path
    for folder in (addon_folder, os.path.dirname(addon_folder)):
        path = os.path.join(folder, PROGRAM_NAME)
        if os.path.isfile(path) and os.access(path, os.X_OK):
            return path, None
    path = shutil.which(PROGRAM_NAME)
    if path:
        return os.path.abspath(path), None
    return None, ("the dunerise program was not found beside the add-on or on PATH: set its path in "
                  "Preferences > Add-ons > Height from Normal Map")


_OPTION_LINE = re.compile(r"^(-[a-z]+)\b")
_options_cache = {}


def supported_options(program):
    """The options the program's --help names, as a set such as {"-tile",
    "-verbose"}; cached for as long as the file stays the same. Returns
    (options, None) or (None, why)."""
    try:
        status = os.stat(program)
    except OSError as error:
        return None, "cannot read %s: %s" % (program, error.strerror)
    key = (program, status.st_mtime_ns, status.st_size)
    if key in _options_cache:
        return _options_cache[key], None
    try:
        finished = subprocess.run([program, "--help"], stdin=subprocess.DEVNULL, capture_output=True,
                                  timeout=30, env=program_environment(), creationflags=_CREATION_FLAGS)
    except (OSError, subprocess.SubprocessError) as error:
        return None, "cannot run %s: %s" % (program, error)
    text = finished.stdout.decode("utf-8", "replace")
    options = {match.group(1) for match in map(_OPTION_LINE.match, text.splitlines()) if match}
    if "-heightfile" not in options:
        return None, ("%s writes no height files (its --help names no -heightfile): install dunerise "
                      "1.0 or later" % program)
    _options_cache[key] = options
    return options, None


# The switches: the operator's property, its label, and the option it sets to 1.
SWITCHES = (
    ("seamless", "Seamless", "-tile"),
    ("exact", "Exact", "-exact"),
    ("flat_bytes", "Flat Bytes", "-flatbytes"),
    ("holes", "Holes", "-holes"),
)


def command_options(choices, options):
    """The options for the choices (a dict of the operator's properties:
    green and the switches'). Returns (arguments, None), or (None, why) when
    a choice needs an option the program lacks."""
    wanted = [("-heightfile", "2"), ("-verbose", "1"), GREEN_OPTIONS[choices["green"]]]
    needs = [("Green: Auto", "-green")] if choices["green"] == "AUTO" else []
    for name, label, option in SWITCHES:
        if choices[name]:
            wanted.append((option, "1"))
            needs.append((label, option))
    lacking = [(label, option) for label, option in needs if option not in options]
    if lacking:
        names = ", ".join("%s needs %s" % pair for pair in lacking)
        return None, ("the installed dunerise lacks what was asked for (%s): turn it off (for Green choose "
                      "Down or Up) or install a newer dunerise" % names)
    return [word for pair in wanted for word in pair], None


def start(program, arguments, input_name, folder):
    """Starts the program on the file input_name inside folder, where it
    writes its results and its output (into files: a pipe left unread could
    fill and stall it)."""
    stdout = open(os.path.join(folder, "stdout.txt"), "wb")
    stderr = open(os.path.join(folder, "stderr.txt"), "wb")
    try:
        return subprocess.Popen([program] + arguments + [input_name], cwd=folder, stdin=subprocess.DEVNULL,
                                stdout=stdout, stderr=stderr, env=program_environment(),
                                creationflags=_CREATION_FLAGS)
    finally:
        stdout.close()
        stderr.close()


def read_output(folder):
    """The run's standard output and standard error as lists of lines."""
    lines = []
    for name in ("stdout.txt", "stderr.txt"):
        try:
            with open(os.path.join(folder, name), "rb") as file:
                lines.append(file.read().decode("utf-8", "replace").splitlines())
        except OSError:
            lines.append([])
    return lines[0], lines[1]


def height_file_in(folder):
    """The height file the run wrote into folder (its own, so the only one),
    or None."""
    for name in sorted(os.listdir(folder)):
        if name.endswith("_height.png"):
            return os.path.join(folder, name)
    return None


def notes(stderr_lines, input_name, image_name):
    """The program's -verbose lines, those about the temporary input named
    by the image's name."""
    shown = []
    for line in stderr_lines:
        line = line.strip()
        for name in (input_name, os.path.splitext(input_name)[0] + "_height.png"):
            if line.startswith(name + ": "):
                line = image_name + line[len(name):]
        if line:
            shown.append(line)
    return shown


def height_range(path):
    """The HeightRange text chunk of a height file: the height its values 0
    to 65535 span, in pixels, or None where it has none."""
    try:
        with open(path, "rb") as file:
            data = file.read()
    except OSError:
        return None
    position = 8
    while position + 8 <= len(data):
        length = int.from_bytes(data[position:position + 4], "big")
        kind = data[position + 4:position + 8]
        body = data[position + 8:position + 8 + length]
        if kind == b"tEXt":
            keyword, _, text = body.partition(b"\0")
            if keyword == b"HeightRange":
                try:
                    return float(text.decode("ascii"))
                except ValueError:
                    return None
        if kind == b"IEND":
            return None
        position += 12 + length
    return None
