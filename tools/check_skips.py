#!/usr/bin/env python3
"""Fails when a test was skipped (or not run) and is not listed as optional.

CI must run every test: a test that skips there (a tool missing, no X
server) hides a fault as well as a failure would. A test that may skip for a
reason outside the project's control is listed in tests/optional_tests.txt,
one per line: its CTest name, then the reason.

Usage: tools/check_skips.py <ctest JUnit file> <optional list> [<results folder>]
(the JUnit file is ctest's --output-junit; the results folder holds the
XML reports the GoogleTest programs write, one per program or shard, whose
cases are named Suite.Case).
"""
import pathlib
import sys
import xml.etree.ElementTree as ET


def optional_tests(path):
    names = {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            parts = line.split(None, 1)
            if len(parts) < 2:
                sys.exit(f"{path}:{number}: an optional test needs its reason: {line}")
            names[parts[0]] = parts[1]
    return names


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    optional = optional_tests(sys.argv[2])
    # (case element, its name) of ctest's tests and of every GoogleTest case.
    cases = [(case, case.get("name")) for case in ET.parse(sys.argv[1]).getroot().iter("testcase")]
    if len(sys.argv) == 4:
        reports = sorted(pathlib.Path(sys.argv[3]).glob("*.xml"))
        if not reports:
            sys.exit(f"check_skips: no test reports in {sys.argv[3]}")
        for report in reports:
            for case in ET.parse(report).getroot().iter("testcase"):
                cases.append((case, case.get("classname", "") + "." + case.get("name", "")))
    not_run = []
    for case, name in cases:
        status = case.get("status", "run")
        skipped = case.find("skipped")
        if status in ("notrun", "disabled") or skipped is not None:
            why = skipped.get("message", "") if skipped is not None else status
            if name in optional:
                print(f"check_skips: optional {name} skipped ({optional[name]})")
            else:
                not_run.append(f"{name} ({why})")
    if not_run:
        print("check_skips: these tests did not run; install what they need (tools/setup.sh) or list them with "
              "their reason in " + sys.argv[2] + ":")
        for n in not_run:
            print("  " + n)
        return 1
    print("check_skips: every test ran")
    return 0


if __name__ == "__main__":
    sys.exit(main())
