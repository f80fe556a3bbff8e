#!/usr/bin/env python3
"""Checks that the source folders form layers: a file includes only files of its own layer or of
the layers below it. Prints every include that points up or sideways (file, line and the two
folders) and exits with 1 when there is one.

Usage: scripts/check_layers.py [source root]"""
import os
import re
import sys

# From the ground up. A folder may include its own layer and every layer before it.
LAYERS = [
    ["platform"],  # our stand-ins for what the desktop edition took from Windows
    ["core"],  # events, messages, timer, utilities
    ["storage"],  # packs, files, atomic saves
    ["engine/audio", "engine/sound"],  # the engine and what it plays lean on each other
    ["documents"],  # songs, patterns, kits, transport
    ["lcd"],  # canvas, screens, dialogs
    ["firmware"],  # the firmware object, its event loop and the mode-controller base
    ["modes/sequencing"],  # Pattern, Song, Jamm, Export, Browse and what every mode shares
    ["modes/sound"],  # Kit, Instrument, Sample, effects, Volume, System
    ["panel"],  # the front panel the window shows
    ["app"],  # the program: application object, window, menus
]

# Folders outside the stack: what each may include, and nobody includes them.
TOOLS = {
    "factory": "documents",  # synthesizes the factory content at build time
    "resources/panel": "core",  # paints the panel's pictures at build time
    "resources": "platform",  # images only
    "plugins/ladder_highpass": None,  # a LADSPA plug-in on the C run time: nothing of ours
}

INCLUDE = re.compile(r'\s*#\s*include\s*[<"]([^">]+)[">]')
SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp")


def rank_of_layers():
    ranks = {}
    for rank, folders in enumerate(LAYERS):
        for folder in folders:
            ranks[folder] = rank
    return ranks


RANKS = rank_of_layers()
ALL_FOLDERS = sorted(list(RANKS) + list(TOOLS), key=len, reverse=True)


def folder_of(path):
    """The most specific declared folder that holds `path` (relative to the root), or None."""
    for folder in ALL_FOLDERS:
        if path == folder or path.startswith(folder + "/"):
            return folder
    return None


def allowed(source, target):
    if source == target:
        return True
    if target in TOOLS:
        return False
    if source in TOOLS:
        ceiling = TOOLS[source]
        return ceiling is not None and RANKS[target] <= RANKS[ceiling]
    return RANKS[target] <= RANKS[source]


def problems(root):
    found = []
    for folder in ALL_FOLDERS:
        top = os.path.join(root, folder)
        for directory, subdirectories, files in os.walk(top):
            relative_directory = os.path.relpath(directory, root)
            # A nested declared folder is walked on its own.
            subdirectories[:] = sorted(
                d for d in subdirectories
                if folder_of(os.path.join(relative_directory, d)) == folder)
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(relative_directory, name)
                with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
                    for number, line in enumerate(source, 1):
                        match = INCLUDE.match(line)
                        if not match:
                            continue
                        target = folder_of(match.group(1))
                        if target is not None and not allowed(folder, target):
                            found.append(f"{path}:{number}: {folder} includes {target} "
                                         f"({match.group(1)}), which its layer may not use")
    return found


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    missing = [folder for folder in ALL_FOLDERS if not os.path.isdir(os.path.join(root, folder))]
    if missing:
        print("check_layers: declared folders that do not exist: " + ", ".join(missing))
        return 1
    found = problems(root)
    for problem in found:
        print(problem)
    if found:
        print(f"check_layers: {len(found)} include(s) against the order of the layers")
        return 1
    print("check_layers: every include points down")
    return 0


if __name__ == "__main__":
    sys.exit(main())
