#!/usr/bin/env python3
"""Side-by-side timing of commands on a shared machine, in rounds: each round
runs every command once, the order rotated by one every round, so that a
change of load and the place in the round fall on all of them alike.

The timed commands run under the real-time priority `chrt -f 1` where the
system allows it, and the time is then the wall time; elsewhere the time is
the CPU time (user + system) the child used, from wait4, which another
program's load moves least. Every command's time is divided by the
reference's time of the same round; the figure is the median of these
per-round ratios with a 95 % bootstrap interval (the rounds drawn again
with replacement, 2000 times, a fixed seed). With --compare NAME the
candidate (the first command) is also divided by the command NAME, another
build timed in the same rounds.

Usage: bench_rounds.py [options] NAME=COMMAND ...
  --rounds N        counted rounds (one warm-up round is not counted)
  --reference NAME  the command every other is divided by (default: last)
  --compare NAME    also print first command / NAME per round
  --output PATH     the file the commands write
  --replace         PATH exists before every run (a replaced output);
                    otherwise it is removed before every run (a new output)
  --prepare CMD     a shell command run, untimed, before every run
  --title TEXT      the heading
A COMMAND is a shell-quoted word list. Exit status 1 when a command fails."""
import argparse
import os
import random
import shlex
import statistics
import subprocess
import sys
import time

CHRT = ["chrt", "-f", "1"]


def priority_allowed():
    try:
        return subprocess.run(CHRT + ["true"], stderr=subprocess.DEVNULL).returncode == 0
    except FileNotFoundError:
        return False


class Runner:
    def __init__(self, output, replace, prepare):
        self.output, self.replace, self.prepare = output, replace, prepare
        self.realtime = priority_allowed()

    def ready(self):
        """Before every run, timed or not: a new output is removed first,
        and the prepare command runs."""
        if self.output and not self.replace:
            try:
                os.remove(self.output)
            except FileNotFoundError:
                pass
        if self.prepare:
            subprocess.run(self.prepare, shell=True, check=True)

    def run(self, argv):
        self.ready()
        prefix = CHRT if self.realtime else []
        start = time.perf_counter()
        child = subprocess.Popen(prefix + argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        _, status, usage = os.wait4(child.pid, 0)
        wall = time.perf_counter() - start
        error = child.stderr.read().decode(errors="replace")
        child.stderr.close()
        code = os.waitstatus_to_exitcode(status)
        if code != 0:
            sys.exit(f"bench: {shlex.join(argv)} exited {code}: {error.strip()}")
        cpu = usage.ru_utime + usage.ru_stime
        return {"time": wall if self.realtime else cpu, "wall": wall, "cpu": cpu,
                "user": usage.ru_utime, "system": usage.ru_stime}

    def peak(self, argv):
        """The peak memory in MiB of one untimed run, from GNU time: a child
        forked from Python would count Python's pages as its own."""
        self.ready()
        done = subprocess.run(["/usr/bin/time", "-f", "%M"] + argv, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, text=True)
        return int(done.stderr.strip().splitlines()[-1]) / 1024


def median_interval(values, draws=2000, seed=1):
    """The median and its 95 % bootstrap interval."""
    rng = random.Random(seed)
    medians = sorted(statistics.median(rng.choices(values, k=len(values))) for _ in range(draws))
    return statistics.median(values), medians[int(0.025 * draws)], medians[int(0.975 * draws) - 1]


def ratio_text(ratios):
    middle, low, high = median_interval(ratios)
    return f"{middle:.3f} [{low:.3f}, {high:.3f}]"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=21)
    parser.add_argument("--reference")
    parser.add_argument("--compare")
    parser.add_argument("--output")
    parser.add_argument("--replace", action="store_true")
    parser.add_argument("--prepare")
    parser.add_argument("--title", default="")
    parser.add_argument("commands", nargs="+")
    args = parser.parse_args()
    commands = [c.split("=", 1) for c in args.commands]
    names = [name for name, _ in commands]
    argvs = [shlex.split(command) for _, command in commands]
    reference = args.reference or names[-1]
    runner = Runner(args.output, args.replace, args.prepare)

    for argv in argvs:
        runner.run(argv)
    results = {name: [] for name in names}
    n = len(names)
    for r in range(args.rounds):
        for k in range(n):
            i = (r + k) % n
            results[names[i]].append(runner.run(argvs[i]))
    peaks = {name: runner.peak(argv) for name, argv in zip(names, argvs)}
    if args.output and not args.replace:
        try:
            os.remove(args.output)
        except FileNotFoundError:
            pass

    measure = "wall time under chrt -f 1" if runner.realtime else "CPU time (wait4)"
    load = " ".join(f"{x:.2f}" for x in os.getloadavg())
    mode = "replaced output" if args.replace else "new output"
    print(f"== {args.title} ({mode}): {args.rounds} rounds, {measure}, load {load}")
    for name in names:
        runs = results[name]
        times = [x["time"] for x in runs]
        line = (f"  {name:22s} {statistics.median(times) * 1000:8.1f} ms "
                f"(IQR {statistics.quantiles(times, n=4)[0] * 1000:.0f}-"
                f"{statistics.quantiles(times, n=4)[2] * 1000:.0f}), "
                f"user {statistics.median(x['user'] for x in runs) * 1000:6.1f}, "
                f"system {statistics.median(x['system'] for x in runs) * 1000:6.1f}, "
                f"peak {peaks[name]:6.1f} MiB")
        if name != reference:
            ratios = [a["time"] / b["time"] for a, b in zip(runs, results[reference])]
            line += f", / {reference} {ratio_text(ratios)}"
        print(line)
    if args.compare:
        ratios = [a["time"] / b["time"] for a, b in zip(results[names[0]], results[args.compare])]
        print(f"  {names[0]} / {args.compare}: {ratio_text(ratios)} (median of the rounds, 95 % interval)")


if __name__ == "__main__":
    main()
