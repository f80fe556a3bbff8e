#!/usr/bin/env python3
"""Prints the ctest numbers of the test cases that start a thread, a timer, the engine's driver
or the program and wait on it: the default set of scripts/stress-tests.sh.

The `threads` label (cmake/TamboroHelpers.cmake) marks whole test files; most of their cases
drive the firmware or the engine on the test thread and cannot race. Here a case counts when
  - its own body names one of TAMBORO_THREAD_WORDS (read from cmake/TamboroHelpers.cmake), or
  - its body or its fixture (TEST_F / TEST_P) names a class of the test file or of a test helper
    header it includes whose definition names one of those words (a rig that starts the fake
    driver, a fixture that starts the firmware's thread), or that derives from such a class.
A test that is no test file's case counts when it has the label itself (the program's scripts,
tests/app: Program.*).

Usage: thread_tests.py BUILD_DIR [--list] [--program | --no-program]
Prints "0,0,0,N,N,..." for ctest -I (nothing when no case counts); --list prints the names.
--program: only the tests that start the program itself (the acceptance tests, the scripts);
--no-program: only the others.
"""
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TESTS = os.path.join(ROOT, "tests")


def thread_words():
    text = open(os.path.join(ROOT, "cmake", "TamboroHelpers.cmake"), encoding="utf-8").read()
    match = re.search(r'set\(TAMBORO_THREAD_WORDS\s+"((?:[^"\\]|\\.)*)"', text)
    if not match:
        sys.exit("TAMBORO_THREAD_WORDS is not in cmake/TamboroHelpers.cmake")
    return match.group(1).replace("\\\\", "\\")


def files_of(source):
    """The test file and the test helper headers it includes (as tamboro_test_names in cmake/TamboroHelpers.cmake finds them)."""
    folder = os.path.dirname(source)
    found = [source]
    for line in open(source, encoding="utf-8", errors="replace"):
        include = re.match(r'#include "([^"]+)"', line)
        if not include:
            continue
        for candidate in (os.path.join(folder, include.group(1)), os.path.join(TESTS, include.group(1)),
                          os.path.join(ROOT, include.group(1))):
            if os.path.abspath(candidate).startswith(TESTS + os.sep) and os.path.exists(candidate):
                found.append(candidate)
                break
    return found


def block(lines, start):
    """The lines from `start` to the brace that closes the first one opened there."""
    depth, opened = 0, False
    for end in range(start, len(lines)):
        depth += lines[end].count("{") - lines[end].count("}")
        opened = opened or "{" in lines[end]
        if opened and depth <= 0:
            return "\n".join(lines[start:end + 1])
    return "\n".join(lines[start:])


CLASS = re.compile(r"^\s*(?:class|struct)\s+(\w+)\s*(?:final\s*)?(:[^{;]*)?\{?\s*$|^\s*(?:class|struct)\s+(\w+)\s*(?:final\s*)?(:[^{;]*)?\{")
PROGRAM = re.compile(r"\bProgram(?:Run|Test)\b")
CASE = re.compile(r"^\s*(TEST|TEST_F|TEST_P|TYPED_TEST)\(\s*(\w+)\s*,\s*(\w+)\s*\)")


def cases_of(source, words):
    classes = {}  # name -> (body, bases)
    for path in files_of(source):
        lines = open(path, encoding="utf-8", errors="replace").read().split("\n")
        for number, line in enumerate(lines):
            match = CLASS.match(line)
            if match:
                name = match.group(1) or match.group(3)
                bases = re.findall(r"\w+", match.group(2) or match.group(4) or "")
                classes[name] = (block(lines, number), bases)
    starters = {name for name, (body, _) in classes.items() if words.search(body)}
    grew = True
    while grew:
        grew = False
        for name, (body, bases) in classes.items():
            if name not in starters and (any(b in starters for b in bases) or
                                         any(re.search(r"\b%s\b" % s, body) for s in starters)):
                starters.add(name)
                grew = True
    named = re.compile(words.pattern + ("|\\b(?:%s)\\b" % "|".join(sorted(starters)) if starters else ""))
    text = open(source, encoding="utf-8", errors="replace").read()
    runs_the_program = PROGRAM.search(text) is not None
    lines = text.split("\n")
    for number, line in enumerate(lines):
        match = CASE.match(line)
        if not match:
            continue
        kind, suite, name = match.groups()
        fixture_starts = kind != "TEST" and suite in starters
        if runs_the_program or fixture_starts or named.search(block(lines, number)):
            yield (suite, name), runs_the_program


def all_cases():
    """Every (suite, name) of every test file: what is not among them is a test of another kind."""
    found = set()
    for folder, _, names in os.walk(TESTS):
        for name in names:
            if name.endswith("_test.cpp"):
                text = open(os.path.join(folder, name), encoding="utf-8", errors="replace").read()
                # A case's name may stand on the next line.
                found.update(match.group(2, 3) for match in re.finditer(CASE.pattern, text, re.M))
    return found


def listed(build, *options):
    listing = subprocess.run(["ctest", "-N", *options], cwd=build, capture_output=True, text=True, check=True).stdout
    return re.findall(r"Test +#(\d+): (\S+)", listing)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    words = re.compile(thread_words())
    wanted = {}  # (suite, name) -> whether it starts the program
    for folder, _, names in os.walk(TESTS):
        for name in names:
            if name.endswith("_test.cpp"):
                wanted.update(cases_of(os.path.join(folder, name), words))
    kind = "program" if "--program" in sys.argv else "other" if "--no-program" in sys.argv else "all"
    cases = all_cases()
    # Tests that are no test file's cases but carry the `threads` label themselves: the scripts that
    # start the program (tests/app).
    scripts = {test for _, test in listed(sys.argv[1], "-L", "threads")}
    chosen = []
    for number, test in listed(sys.argv[1]):
        # TEST_P cases read Prefix/Suite.Name/Parameter.
        parts = test.split("/")
        core = tuple((parts[1] if len(parts) > 1 and "." not in parts[0] else parts[0]).split(".", 1))
        script = test in scripts and core not in cases
        if not (core in wanted or script):
            continue
        program = script or wanted[core]
        if kind == "all" or (kind == "program") == program:
            chosen.append((int(number), test))
    if "--list" in sys.argv:
        print("\n".join(test for _, test in chosen))
    elif chosen:
        print("0,0,0," + ",".join(str(number) for number, _ in chosen))


if __name__ == "__main__":
    main()
