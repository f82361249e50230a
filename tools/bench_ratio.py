#!/usr/bin/env python3
"""The table of tools/bench_inproc_peers.sh.

Reads the results file (lines "round case rule side wall_ms cpu_ms bytes",
rule being new or kept, side ours, peer or before, bytes the size of the
output a benchmark reports, 0 for none) and the cases on standard
input (label|peer|binary|ours|peer, in case order). For each case and rule
prints the median wall time of each side and the median over the rounds of
the per-round ratio ours / peer (below 1: ours is faster), with the same
ratio of the whole process's processor time in brackets; the last column is
the worse of the two rules' wall ratios (the row's headline figure). An
older build, when it ran, is shown under "kept". Where both sides report an
output size, the row's check compares them: the peer's must be within the
tolerance (a fraction) of ours, else the row is marked FAILED and the exit
status is 1.
Usage: bench_ratio.py <results> <cores> [size tolerance (0.005)]
"""
import statistics
import sys


def main() -> None:
    results, cores = sys.argv[1], sys.argv[2]
    tol = float(sys.argv[3]) if len(sys.argv) > 3 else 0.005
    size: dict[tuple[int, str], float] = {}
    wall: dict[tuple[int, str, str], dict[int, float]] = {}
    cpu: dict[tuple[int, str, str], dict[int, float]] = {}
    for line in open(results):
        rnd, case, rule, side, ms, cms, *out = line.split()
        if out and float(out[0]) > 0:
            size[(int(case), side)] = float(out[0])
        wall.setdefault((int(case), rule, side), {})[int(rnd)] = float(ms)
        cpu.setdefault((int(case), rule, side), {})[int(rnd)] = float(cms)
    cases = [line.rstrip("\n").split("|") for line in sys.stdin if line.strip()]
    rules = [r for r in ("new", "kept") if any(k[1] == r for k in wall)]
    before = any(k[2] == "before" for k in wall)

    def ratio(t, i, rule, a, b):
        x, y = t.get((i, rule, a), {}), t.get((i, rule, b), {})
        rounds = sorted(set(x) & set(y))
        return statistics.median(x[r] / y[r] for r in rounds) if rounds else None

    print(f"threads: 1, or all cores = {cores}; ms: median wall time of the rounds; "
          f"ratio: median of the per-round ratios ours / peer, wall (processor time)")
    print("new: a new image each pass, each side's own allocator; kept: the target kept on both sides")
    head = f"{'work':58} {'peer':13}"
    for rule in rules:
        head += f" | {rule + ' ours ms':>13} {'peer ms':>9} {'ours/peer':>15}"
    if len(rules) > 1:
        head += " | worse"
    print(head + (f" | {'before ms':>10} {'before/peer':>11}" if before else "") + " | check")
    failed = False
    for i, (label, peer, *_rest) in enumerate(cases):
        row, worst = f"{label:58} {peer:13}", None
        for rule in rules:
            r = ratio(wall, i, rule, "ours", "peer")
            if r is None:
                row += f" | {'(not run)':>13} {'':9} {'':15}"
                continue
            c = ratio(cpu, i, rule, "ours", "peer")
            worst = r if worst is None else max(worst, r)
            row += (f" | {statistics.median(wall[(i, rule, 'ours')].values()):13.2f}"
                    f" {statistics.median(wall[(i, rule, 'peer')].values()):9.2f} {r:8.2f} ({c:.2f})")
        if len(rules) > 1:
            row += f" | {worst:5.2f}" if worst is not None else " |"
        b = ratio(wall, i, "kept", "before", "peer")
        if before and b is not None:
            row += f" | {statistics.median(wall[(i, 'kept', 'before')].values()):10.2f} {b:11.2f}"
        mine, theirs = size.get((i, "ours")), size.get((i, "peer"))
        if mine and theirs:
            ok = abs(theirs / mine - 1) <= tol
            failed |= not ok
            row += f" | {'ok' if ok else 'FAILED'}: output {mine:.0f} / {theirs:.0f} bytes"
        print(row)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
