#!/usr/bin/env python3
"""Compiles every header of our own source folders on its own, with the flags of a source
file of the same library, so that a header that leans on what its includer included first is
found. Usage: scripts/check_headers.py <build dir with compile_commands.json> [-j N]"""
import argparse
import concurrent.futures
import json
import os
import shlex
import subprocess
import sys
import tempfile

FOLDERS = ["platform", "core", "storage", "engine", "documents", "lcd", "firmware", "modes", "panel", "app",
           "resources", "plugins", "factory"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("-j", type=int, default=os.cpu_count())
    args = parser.parse_args()
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    with open(os.path.join(args.build, "CMakeCache.txt")) as cache:
        for line in cache:
            if line.startswith("CMAKE_HOME_DIRECTORY:"):
                root = line.split("=", 1)[1].strip()
    with open(os.path.join(args.build, "compile_commands.json")) as f:
        commands = json.load(f)

    # The flags of one of our .cpp files per folder; a header takes its nearest folder's flags.
    flags_by_folder = {}
    for entry in commands:
        source = os.path.relpath(entry["file"], root)
        if source.startswith("..") or not source.endswith(".cpp") or source.startswith(("tests", "bench")):
            continue
        folder = os.path.dirname(source)
        if folder in flags_by_folder:
            continue
        words = shlex.split(entry["command"]) if "command" in entry else entry["arguments"]
        kept, skip = [], False
        for word in words[1:]:
            if skip:
                skip = False
                continue
            if word in ("-o", "-c"):
                skip = word == "-o"
                continue
            if word == entry["file"] or word.endswith(".cpp"):
                continue
            kept.append(word)
        flags_by_folder[folder] = (words[0] if "ccache" not in words[0] else words[1], kept, entry["directory"])

    headers = []
    for top in FOLDERS:
        for dirpath, _, files in os.walk(os.path.join(root, top)):
            for name in files:
                if name.endswith(".h"):
                    headers.append(os.path.relpath(os.path.join(dirpath, name), root))

    def flags_for(header):
        folder = os.path.dirname(header)
        while folder:
            if folder in flags_by_folder:
                return flags_by_folder[folder]
            folder = os.path.dirname(folder)
        return None

    def check(header):
        found = flags_for(header)
        if found is None:
            return header, "no compile flags for its folder (skipped)", True
        compiler, flags, directory = found
        if compiler.endswith("ccache"):
            compiler = flags.pop(0)
        with tempfile.NamedTemporaryFile("w", suffix=".cpp", delete=False) as tu:
            tu.write('#include "%s"\n' % header)
            tu_name = tu.name
        try:
            result = subprocess.run([compiler] + flags + ["-fsyntax-only", tu_name], cwd=directory,
                                    capture_output=True, text=True)
        finally:
            os.unlink(tu_name)
        return header, result.stderr, result.returncode == 0

    failures = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.j) as pool:
        for header, output, ok in pool.map(check, sorted(headers)):
            if not ok:
                failures += 1
                print("FAIL %s\n%s" % (header, output))
            elif output.strip():
                print("note %s: %s" % (header, output.strip().splitlines()[0]))
    print("%d headers, %d do not compile on their own" % (len(headers), failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
