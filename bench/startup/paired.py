#!/usr/bin/env python3
"""Whole-process wall time of several commands run in turn, round after round
(A B C A B C ...), so that the machine's drift hits them alike. The first
command is the yardstick: each other one gets the median of its per-round
ratios to it, unless its label names another command's as its yardstick
('label~yardstick label=command line': a new build's row against an old
build's). Also printed: how many shared objects each run loads, those
opened later with dlopen included (the loader's own count, LD_DEBUG=files).

    paired.py RUNS 'label=command line' 'label[~yardstick]=command line' ...
"""
import os, shlex, statistics, subprocess, sys, time

runs = int(sys.argv[1])
commands = []
yardstick = {}
for spec in sys.argv[2:]:
    label, _, line = spec.partition("=")
    label, _, against = label.partition("~")
    commands.append((label, shlex.split(line)))
    if against:
        yardstick[label] = against


def once(argv):
    t = time.perf_counter()
    subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return (time.perf_counter() - t) * 1000


def objects(argv):
    env = dict(os.environ, LD_DEBUG="files")
    err = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                         env=env).stderr
    return err.decode(errors="replace").count("generating link map")


loaded = {label: objects(argv) for label, argv in commands}
for _, argv in commands:  # warm the page cache
    once(argv)
times = {label: [] for label, _ in commands}
for _ in range(runs):
    for label, argv in commands:
        times[label].append(once(argv))

base = commands[0][0]
width = max(len(label) for label in times)
print(f"{runs} rounds, wall time per run in ms; ratio: median of the per-round ratios to {base}"
      + (" (or to the row named after 'against')" if yardstick else ""))
print(f"  {'':{width}} {'min':>7} {'median':>7} {'max':>7} {'ratio':>7} {'objects':>8}")
for label, t in times.items():
    against = yardstick.get(label, base)
    ratio = statistics.median(a / b for a, b in zip(t, times[against]))
    note = f"  against {against}" if label in yardstick else ""
    print(f"  {label:{width}} {min(t):7.2f} {statistics.median(t):7.2f} {max(t):7.2f} {ratio:6.2f}x {loaded[label]:8d}"
          + note)
