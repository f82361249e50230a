#!/usr/bin/env python3
"""The table of tools/bench_inproc_peers.sh.

Reads the results file (lines "round case side milliseconds", side being
ours, peer or before) and the cases on standard input (label|peer|binary|
ours|peer, in case order). For each case prints the median time of each
side and the median over the rounds of the per-round ratio ours / peer
(below 1: ours is faster), and the same for an older build when it ran.
Usage: bench_ratio.py <results> <cores>
"""
import statistics
import sys


def main() -> None:
    results, cores = sys.argv[1], sys.argv[2]
    times: dict[tuple[int, str], dict[int, float]] = {}
    for line in open(results):
        rnd, case, side, ms = line.split()
        times.setdefault((int(case), side), {})[int(rnd)] = float(ms)
    cases = [line.rstrip("\n").split("|") for line in sys.stdin if line.strip()]
    before = any(side == "before" for _, side in times)
    print(f"threads: 1, or all cores = {cores}; time: median ms of the rounds; "
          f"ratio: median of the per-round ratios ours / peer")
    head = f"{'work':40} {'peer':12} {'ours ms':>9} {'peer ms':>9} {'ours/peer':>10}"
    print(head + (f" {'before ms':>10} {'before/peer':>12}" if before else ""))
    for i, (label, peer, *_rest) in enumerate(cases):
        ours, other = times.get((i, "ours"), {}), times.get((i, "peer"), {})
        rounds = sorted(set(ours) & set(other))
        if not rounds:
            print(f"{label:40} {peer:12} {'(not run)':>9}")
            continue
        ratio = statistics.median(ours[r] / other[r] for r in rounds)
        row = (f"{label:40} {peer:12} {statistics.median(ours.values()):9.2f} "
               f"{statistics.median(other.values()):9.2f} {ratio:10.2f}")
        old = times.get((i, "before"), {})
        both = sorted(set(old) & set(other))
        if before and both:
            row += (f" {statistics.median(old.values()):10.2f} "
                    f"{statistics.median(old[r] / other[r] for r in both):12.2f}")
        print(row)


if __name__ == "__main__":
    main()
