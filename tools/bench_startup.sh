#!/usr/bin/env bash
# Times the program's start: from process start to the end of the first paint
# of its main window, beside a trivial Qt Widgets program that shows one
# window (bench/startup/trivial_window.cpp), in alternating rounds, headless
# (QT_QPA_PLATFORM=offscreen). Both print the time when started with
# IE_EXIT_AFTER_FIRST_PAINT=1, counted from IE_START_MONOTONIC_NS, the
# monotonic clock read just before the launch. Prints the median of each
# side, the median of the per-round differences (program - trivial) and
# ratios, the time in the dynamic loader (LD_DEBUG=statistics, median over
# the rounds), the shared libraries each side maps (ldd) and the page faults
# of a run (minor faults, median; they do not depend on the machine's load,
# and each costs microseconds on a virtual machine).
#
# Usage: tools/bench_startup.sh [label=program ...]
#   default: program=build/release/app/hairsalon; the peer is
#   build/release/bench/startup/startup_trivial_window (TRIVIAL=... to change).
#   Build both: cmake --preset release &&
#     cmake --build --preset release --target hairsalon startup_trivial_window
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
ROUNDS=${ROUNDS:-21}
TRIVIAL=${TRIVIAL:-$ROOT/build/release/bench/startup/startup_trivial_window}
if [ $# -eq 0 ]; then set -- "program=$ROOT/build/release/app/hairsalon"; fi
for bin in "$TRIVIAL" "${@#*=}"; do
  [ -x "$bin" ] || { echo "missing $bin (see the usage in $0)" >&2; exit 1; }
done

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 - "$ROUNDS" "$TRIVIAL" "$@" <<'PY'
import os, re, statistics, subprocess, sys, tempfile, time

rounds, trivial, specs = int(sys.argv[1]), sys.argv[2], sys.argv[3:]
sides = [("trivial", trivial)] + [tuple(s.split("=", 1)) for s in specs]
data = tempfile.mkdtemp(prefix="ie-startup-")
env = dict(os.environ, QT_QPA_PLATFORM="offscreen", IE_EXIT_AFTER_FIRST_PAINT="1",
           HAIR_DATA_ROOT=os.path.join(data, "hair"), HOME=data, XDG_CONFIG_HOME=os.path.join(data, "config"))

def first_paint(binary):
    """Milliseconds to the end of the first paint, the page faults the run
    took and its processor time (every thread, to its exit after the paint)."""
    e = dict(env, IE_START_MONOTONIC_NS=str(time.monotonic_ns()))
    p = subprocess.Popen([binary], env=e, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    out = p.stdout.read()
    _, _, usage = os.wait4(p.pid, 0)
    m = re.search(r"first-paint-ms ([0-9.]+)", out)
    if not m:
        sys.exit(f"{binary} printed no first-paint time: {out!r}")
    return float(m.group(1)), usage.ru_minflt, (usage.ru_utime + usage.ru_stime) * 1000

def loader_cycles(binary):
    r = subprocess.run([binary], env=dict(env, LD_DEBUG="statistics"), capture_output=True, text=True, timeout=60)
    m = re.search(r"total startup time in dynamic loader:\s*([0-9,]+)", r.stderr)
    return int(m.group(1).replace(",", "")) if m else 0

for _, b in sides:  # warm the page cache
    first_paint(b)
times = {name: [] for name, _ in sides}
faults = {name: [] for name, _ in sides}
cpus = {name: [] for name, _ in sides}
cycles = {name: [] for name, _ in sides}
for r in range(rounds):
    order = sides if r % 2 == 0 else list(reversed(sides))
    for name, b in order:
        ms, flt, cpu = first_paint(b)
        times[name].append(ms)
        faults[name].append(flt)
        cpus[name].append(cpu)
        cycles[name].append(loader_cycles(b))

def libs(binary):
    return len([l for l in subprocess.run(["ldd", binary], capture_output=True, text=True).stdout.splitlines() if l.strip()])

print(f"{rounds} alternating rounds, offscreen; start to first paint, median ms; processor time of the run to its exit")
print(f"{'side':12} {'ms':>8} {'minus trivial':>14} {'ratio':>7} {'cpu ms':>8} {'cpu ratio':>10} "
      f"{'loader Mcycles':>15} {'ldd lines':>10} {'page faults':>12}")
for name, b in sides:
    t, c = times[name], cpus[name]
    diff = statistics.median(a - p for a, p in zip(t, times["trivial"]))
    ratio = statistics.median(a / p for a, p in zip(t, times["trivial"]))
    cratio = statistics.median(a / p for a, p in zip(c, cpus["trivial"]) if p > 0)
    print(f"{name:12} {statistics.median(t):8.1f} {diff:14.1f} {ratio:7.2f} {statistics.median(c):8.1f} {cratio:10.2f} "
          f"{statistics.median(cycles[name]) / 1e6:15.1f} {libs(b):10d} {statistics.median(faults[name]):12.0f}")
PY
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
