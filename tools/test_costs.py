#!/usr/bin/env python3
"""Writes tests/test_costs.txt from a build tree's last run of the test
command: each test's processor time (test-cpu.txt, tools/test_cputime.sh),
or its wall time from CTest's record where a script runs the test.

    python3 tools/test_costs.py build/debug
"""
import os
import sys

HEADER = """\
# Each test's cost, in seconds of processor time (or of wall time for a test
# a script runs), from a run of the test command: CTest starts the costliest
# first (the COST property, tests/CMakeLists.txt), so on a small machine the
# long tests overlap the many short ones instead of ending the run alone.
# CTest's own record of a previous run (Testing/Temporary/CTestCostData.txt)
# takes over in a build tree that has one. A test missing here costs 0.
# Refresh after a sweep's size changes: tools/test_costs.py <build>.
"""


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    build = sys.argv[1]
    cpu = {}
    with open(os.path.join(build, "test-cpu.txt")) as f:
        for line in f:
            name, user, system = line.split()[:3]
            cpu[name] = float(user) + float(system)
    rows = []
    with open(os.path.join(build, "Testing", "Temporary", "CTestCostData.txt")) as f:
        for line in f:
            fields = line.split()
            if len(fields) != 3:
                break  # the list of failed tests follows a "---" line
            name, wall = fields[0], float(fields[2])
            rows.append((round(cpu.get(name, wall)), name))
    rows.sort(key=lambda row: (-row[0], row[1]))
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "test_costs.txt")
    with open(out, "w") as f:
        f.write(HEADER)
        for cost, name in rows:
            if cost >= 1:
                f.write(f"{name} {cost}\n")


if __name__ == "__main__":
    main()
