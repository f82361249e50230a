#!/usr/bin/env python3
"""Fails when the README or a page under docs/ names a file or folder of the
project that does not exist.

A reader who trusts the documentation looks for what it names, so a file
that was renamed, split or removed must not stay named there. Two kinds of
names are checked:

- paths under one of the project's folders (app/, imaging/, platform/,
  tools/, tests/, bench/, fuzz/, examples/, docs/, cmake/), anywhere in the
  text: the file or folder must exist at that path;
- a file name without a folder, written in backticks with a source
  extension (`comctrls_tabs.cpp`): some file of the project must carry that
  name (headers that are not ours, such as `jpeglib.h`, may also be
  installed system headers).

Names with placeholders (`fuzz_<name>`, `*.cpp`, `{a,b}`), paths inside
build trees and line suffixes (`file.cpp:120`) are understood.

Usage: tools/check_doc_paths.py [repository root]
"""
import os
import pathlib
import re
import sys

TOP_FOLDERS = ("app", "imaging", "platform", "tools", "tests", "bench", "fuzz", "examples", "docs", "cmake")
SOURCE_EXTENSIONS = (".cpp", ".h", ".c", ".inc", ".py", ".sh", ".cmake")
# What a build makes: named in measurements, absent from a checkout.
BUILD_OUTPUTS = (".so", ".a", ".o")
PLACEHOLDER = re.compile(r"[<>*{}\[\]$]|\.\.\.")
# A path: a top folder, a slash, then name characters and slashes.
PATH = re.compile(r"(?<![\w./~-])(" + "|".join(TOP_FOLDERS) + r")/[\w.+/<>*{},$-]*")
# A bare file name in backticks.
BARE = re.compile(r"`([\w+-]+(?:\.[\w+-]+)*(" + "|".join(re.escape(e) for e in SOURCE_EXTENSIONS) + r"))`")


def documents(root):
    yield root / "README.md"
    yield from sorted((root / "docs").rglob("*.md"))


def project_names(root):
    names = set()
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames[:] = [d for d in dirnames if d not in (".git", "build") and not d.startswith("build-")]
        names.update(filenames)
    return names


def system_header_names():
    names = set()
    for top in ("/usr/include", "/usr/local/include"):
        for _, _, filenames in os.walk(top):
            names.update(filenames)
    return names


def expand(path):
    """`a/b.h/.cpp` names both `a/b.h` and `a/b.cpp`."""
    head, sep, tail = path.partition("/.")
    if not sep:
        return [path]
    stem = head.rsplit(".", 1)[0]
    return [head, stem + "." + tail]


def clean_path(text):
    text = re.sub(r":\d+.*$", "", text)  # file.cpp:120
    return text.rstrip(".,;:)'")


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    names = project_names(root)
    headers = None
    problems = []
    for doc in documents(root):
        if not doc.exists():
            continue
        for number, line in enumerate(doc.read_text(encoding="utf-8").splitlines(), 1):
            for match in PATH.finditer(line):
                path = clean_path(match.group(0))
                if PLACEHOLDER.search(path) or path.endswith(BUILD_OUTPUTS):
                    continue
                for one in expand(path):
                    if not (root / one).exists():
                        problems.append(f"{doc.relative_to(root)}:{number}: no such file or folder: {one}")
            for match in BARE.finditer(line):
                name = match.group(1)
                if name.startswith("_") or name in names:  # `_p.h`: a suffix, not a file
                    continue
                if name.endswith(".h"):
                    if headers is None:
                        headers = system_header_names()
                    if name in headers:
                        continue
                problems.append(f"{doc.relative_to(root)}:{number}: no file of the project is named {name}")
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} name(s) in the documentation do not exist in the tree")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
