#!/usr/bin/env python3
"""The table of the peer scripts that time several benchmarks per round.

Reads the results file (lines "round name milliseconds"; a name
"<rule>:<benchmark>" is a wall time under a target rule, "cpu:<rule>:
<benchmark>" the whole process's processor time of the same run; a name
"load" holds the load average taken before the round) and the rows on
standard input (label|ours name|peer name, "{k}" in a name standing for the
rule's argument: 1 under "kept", 0 under any other rule). For each row and rule prints
the median time of each side over the rounds and the median over the rounds
of the per-round ratio ours / peer (below 1: ours is faster), by wall time
and by processor time, and the worse of the two rules' wall ratios.
Usage: bench_round_ratio.py <results> [rules...]
"""
import statistics
import sys


def main() -> None:
    times: dict[str, dict[int, float]] = {}
    for line in open(sys.argv[1]):
        rnd, name, ms = line.split()
        times.setdefault(name, {})[int(rnd)] = float(ms)
    rules = sys.argv[2:] or ["new", "kept"]
    load = list(times.pop("load", {}).values())
    if load:
        print(f"load average (1 min) before the rounds: {min(load):.1f} .. {max(load):.1f} on {len(load)} rounds")
    print("ms: median of the rounds; ratio: median of the per-round ratios ours / peer, wall (processor time)")
    legend = {"new": "new: a new image each pass, each side's own allocator",
              "kept": "kept: the target kept on both sides",
              "view": "view: both sides draw into their kept view image, nothing allocated per pass"}
    print("; ".join(legend.get(rule, rule) for rule in rules))
    head = f"{'work':44}"
    for rule in rules:
        head += f" | {rule + ' ours ms':>13} {'peer ms':>9} {'ours/peer':>15}"
    print(head + (" | worse" if len(rules) > 1 else ""))

    def ratio(a: dict[int, float], b: dict[int, float]):
        rounds = sorted(set(a) & set(b))
        return statistics.median(a[r] / b[r] for r in rounds) if rounds else None

    for line in sys.stdin:
        if not line.strip():
            continue
        label, ours_name, peer_name = line.rstrip("\n").split("|")
        row, worst = f"{label:44}", None
        for rule in rules:
            k = "1" if rule == "kept" else "0"
            o, p = ours_name.replace("{k}", k), peer_name.replace("{k}", k)
            ours, peer = times.get(f"{rule}:{o}", {}), times.get(f"{rule}:{p}", {})
            r, c = ratio(ours, peer), ratio(times.get(f"cpu:{rule}:{o}", {}), times.get(f"cpu:{rule}:{p}", {}))
            if r is None:
                row += f" | {'(not run)':>13} {'':9} {'':15}"
                continue
            worst = r if worst is None else max(worst, r)
            cpu = f"({c:.2f})" if c is not None else ""
            row += (f" | {statistics.median(ours.values()):13.2f} {statistics.median(peer.values()):9.2f}"
                    f" {r:8.2f} {cpu:>6}")
        if len(rules) > 1 and worst is not None:
            row += f" | {worst:5.2f}"
        print(row)


if __name__ == "__main__":
    main()
