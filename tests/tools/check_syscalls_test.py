#!/usr/bin/env python3
"""The system-call check (tools/check_syscalls.py) over small probes.

Each source of syscall_probes/ marks the lines the check must report with
"// flagged: <what it reports>"; a line without the mark must not be
reported (clean.cpp marks none). The probes hold the calls a reading of
the text misses: after "&&" or "*", through a macro or a function pointer,
the stat family, mkdir, mmap, dup, popen, std::filesystem's queries, a file
stream under "using namespace std"; clean.cpp holds what only looks like
such calls (our own members and functions named read or stat, std::getline,
the std::remove of <algorithm>, the path class, queries of a status already
read, the console's streams).
"""
import pathlib
import re
import subprocess
import sys

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent.parent
MARK = re.compile(r"//\s*flagged:\s*(\S+)")
REPORT = re.compile(r"^(.+?):(\d+): (\S+) outside platform/core's wrappers")


def main():
    probes = sorted((HERE / "syscall_probes").glob("*.cpp"))
    expected = set()
    for p in probes:
        for n, line in enumerate(p.read_text().splitlines(), 1):
            m = MARK.search(line)
            if m:
                expected.add((p.name, n, m.group(1)))
    marked = {name for name, _, _ in expected}
    unmarked = [p.name for p in probes if p.name not in marked and p.name != "clean.cpp"]
    run = subprocess.run([sys.executable, str(ROOT / "tools/check_syscalls.py"), "--probe"] + [str(p) for p in probes],
                         capture_output=True, text=True)
    reported, other = set(), []
    for line in run.stdout.splitlines():
        m = REPORT.match(line)
        if m:
            reported.add((pathlib.Path(m.group(1)).name, int(m.group(2)), m.group(3)))
        else:
            other.append(line)
    failed = False
    for name in unmarked:
        print(f"{name}: marks no line")
        failed = True
    for name, line, what in sorted(expected - reported):
        print(f"missed: syscall_probes/{name}:{line}: {what}")
        failed = True
    for name, line, what in sorted(reported - expected):
        print(f"reported wrongly: syscall_probes/{name}:{line}: {what}")
        failed = True
    if other or run.stderr or run.returncode != (1 if expected else 0):
        print("\n".join(other), run.stderr, f"exit {run.returncode}", sep="\n")
        failed = True
    if failed:
        return 1
    print(f"{len(probes)} probes: the {len(expected)} calls reported, nothing else")
    return 0


if __name__ == "__main__":
    sys.exit(main())
