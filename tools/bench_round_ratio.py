#!/usr/bin/env python3
"""The table of the peer scripts that time several benchmarks per round.

Reads the results file (lines "round name milliseconds"; a name "load" holds
the load average taken before the round) and the rows on standard input
(label|ours name|peer name). For each row prints the median time of each side
over the rounds and the median over the rounds of the per-round ratio
ours / peer (below 1: ours is faster).
Usage: bench_round_ratio.py <results>
"""
import statistics
import sys


def main() -> None:
    times: dict[str, dict[int, float]] = {}
    for line in open(sys.argv[1]):
        rnd, name, ms = line.split()
        times.setdefault(name, {})[int(rnd)] = float(ms)
    load = list(times.pop("load", {}).values())
    if load:
        print(f"load average (1 min) before the rounds: {min(load):.1f} .. {max(load):.1f} on {len(load)} rounds")
    print("time: median ms of the rounds; ratio: median of the per-round ratios ours / peer")
    print(f"{'work':44} {'ours ms':>9} {'peer ms':>9} {'ours/peer':>10}")
    for line in sys.stdin:
        if not line.strip():
            continue
        label, ours_name, peer_name = line.rstrip("\n").split("|")
        ours, peer = times.get(ours_name, {}), times.get(peer_name, {})
        rounds = sorted(set(ours) & set(peer))
        if not rounds:
            print(f"{label:44} {'(not run)':>9}")
            continue
        ratio = statistics.median(ours[r] / peer[r] for r in rounds)
        print(f"{label:44} {statistics.median(ours.values()):9.2f} {statistics.median(peer.values()):9.2f} {ratio:10.2f}")


if __name__ == "__main__":
    main()
