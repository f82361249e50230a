#!/usr/bin/env python3
"""Checks the include lines of the tree against the layer order.

Rules (docs/ARCHITECTURE.md explains them):
  1. A library source includes headers of its own layer and the layers below
     it, never one of a layer above (a lower layer reaches a higher one
     through a hook the higher unit installs at start-up).
  2. A private header (*_p.h) is included only from its own folder. Tests
     are exempt from rule 1 but not from this one, apart from the few test
     folders listed in TEST_PRIVATE_ALLOWED.
  3. Headers outside the platform layer are free of Qt, and the Qt-facing
     headers of the platform (QT_FACING) are included only by the platform
     and its tests.
  4. Libraries above the image model do not register from static
     initialisers (a namespace-scope bool set by an immediately run lambda
     or a comma expression): the linker drops an unreferenced object of a
     static library with its registration. They register from their
     IERegister<Library>Units function, which the program calls.

Usage: tools/check_layers.py [root]   (exit status 1 when a rule is broken)
"""
import os
import re
import sys

# The layer order, lowest first. Folders on one line form one layer (one
# link unit may span folders). A file belongs to the longest folder prefix
# that matches its path.
LAYERS = [
    ["platform/core", "platform/media", "platform/devices"],
    ["platform/graphics"],
    ["platform/windowing"],
    ["platform/services"],
    ["imaging/model", "imaging/routines"],  # imaging_core
    ["imaging/io"],
    ["imaging/formats"],
    ["imaging/views"],
    ["imaging/processing"],  # the processing component
    ["imaging/vector"],
    ["imaging/acquisition"],
    ["imaging/dialogs"],
    ["app/controls"],
    ["app"],
]

# Folders whose sources may use any layer (rule 1 does not apply).
EXEMPT = ["tests", "bench", "fuzz", "tools", "examples"]

# Test folders that reach a private header of the folder they test.
TEST_PRIVATE_ALLOWED = {
    ("tests/processing/resample", "imaging/routines/resample_internal_p.h"),
    ("tests/processing/filtermethods", "imaging/routines/convolve_p.h"),
    ("tests/processing/analysis", "imaging/processing/morphology_p.h"),
    ("tests/platform/windowing", "platform/windowing/internal_p.h"),
    ("tests/acquisition/video", "platform/media/ffmpeg_p.h"),
    ("tests/acquisition/video", "platform/media/frameconvert_p.h"),
}

# Public headers of the platform that carry Qt types, for the platform's own
# code that embeds Qt widgets (and its tests).
QT_FACING = {"platform/windowing/qtwindows.h", "platform/windowing/qtkeys.h"}

# Rule 4: the first layer whose libraries register only from the program's
# start-up list, and the static-initialiser idiom it looks for.
FIRST_EXPLICIT_LAYER = 5  # imaging/io
STATIC_REGISTRATION = re.compile(r"^(\[\[maybe_unused\]\]\s*)?(static\s+)?(const\s+)?bool\s+\w+\s*=\s*([\[(]|$)")

SOURCE_DIRS = ["platform", "imaging", "app", "tests", "bench", "fuzz", "examples"]
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def layer_of(path):
    best, best_len = None, -1
    for index, folders in enumerate(LAYERS):
        for folder in folders:
            if (path == folder or path.startswith(folder + "/")) and len(folder) > best_len:
                best, best_len = index, len(folder)
    return best


def is_exempt(path):
    return any(path.startswith(folder + "/") for folder in EXEMPT)


def check_file(root, path, problems):
    here = os.path.dirname(path)
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        lines = f.readlines()
    own_layer = layer_of(path)
    explicit = own_layer is not None and own_layer >= FIRST_EXPLICIT_LAYER and not is_exempt(path)
    for number, line in enumerate(lines, 1):
        if explicit and STATIC_REGISTRATION.match(line):
            problems.append(f"{path}:{number}: static initialiser in a library above the core; register from the "
                            "library's IERegister...Units function instead")
        m = INCLUDE.match(line)
        if not m:
            continue
        kind, target = m.groups()
        where = f"{path}:{number}"
        if kind == "<":
            # Qt stays in .cpp files outside the platform layer.
            if path.endswith(".h") and target.startswith("Q") and not path.startswith(("platform/", "tests/", "bench/")):
                problems.append(f"{where}: header outside the platform includes Qt <{target}>")
            continue
        if "/" not in target:
            target = os.path.normpath(os.path.join(here, target))
        if target.endswith("_p.h"):
            owner = os.path.dirname(target)
            if owner != here and (here, target) not in TEST_PRIVATE_ALLOWED:
                problems.append(f"{where}: private header {target} included from outside {owner}/")
        if target in QT_FACING and not path.startswith(("platform/", "tests/platform/")):
            problems.append(f"{where}: Qt-facing platform header {target} used outside the platform")
        if own_layer is None or is_exempt(path):
            continue
        target_layer = layer_of(target)
        if target_layer is not None and target_layer > own_layer:
            problems.append(
                f"{where}: {'/'.join(LAYERS[own_layer][:1])} includes {target} of a higher layer "
                f"({LAYERS[target_layer][0]})")
    # A fuzz target that starts a Qt GUI application takes the shared leak
    # suppression of Qt's one-time allocations (fuzz/qtfuzz.h).
    if path.startswith("fuzz/fuzz_") and path.endswith(".cpp"):
        included = [m.group(2) for m in map(INCLUDE.match, lines) if m]
        if ({"QApplication", "QGuiApplication"} & set(included) and
                not {"fuzz/qtfuzz.h", "fuzz/metafileinput.h"} & set(included)):
            problems.append(f"{path}: starts a Qt application without including fuzz/qtfuzz.h")


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    root = os.path.abspath(root)
    problems = []
    for top in SOURCE_DIRS:
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs[:] = sorted(d for d in dirs if d not in ("corpus", "data"))
            for name in sorted(files):
                if name.endswith((".h", ".cpp")):
                    check_file(root, os.path.relpath(os.path.join(folder, name), root), problems)
    for p in problems:
        print(p)
    if problems:
        print(f"check_layers: {len(problems)} problem(s) break the layer rules")
        return 1
    print("check_layers: includes follow the layer order")
    return 0


if __name__ == "__main__":
    sys.exit(main())
