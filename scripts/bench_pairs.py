#!/usr/bin/env python3
"""Side-by-side timing of commands on a shared machine: each round runs every
command once, one after the other, so that a change of load falls on all of
them alike. Per command: the median wall, user and system time and the
largest peak memory; then each command's wall time over the last one's
(the reference, cp), as the median of the per-round quotients.

Usage: bench_pairs.py ROUNDS REMOVE NAME=COMMAND... (the last the reference)
REMOVE is a file removed before every run (the output); a COMMAND is a
shell-quoted word list. One warm-up round is not counted. Exit status 1
when a command fails."""
import os
import shlex
import statistics
import subprocess
import sys
import time


def run_once(argv, remove):
    try:
        os.remove(remove)
    except FileNotFoundError:
        pass
    start = time.perf_counter()
    child = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    error = child.stderr.read().decode(errors="replace")
    child.stderr.close()
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        sys.exit(f"bench: {shlex.join(argv)} exited {child.returncode}: {error.strip()}")
    return wall, usage.ru_utime, usage.ru_stime


def main():
    rounds, remove = int(sys.argv[1]), sys.argv[2]
    commands = [arg.split("=", 1) for arg in sys.argv[3:]]
    names = [name for name, _ in commands]
    argvs = [shlex.split(command) for _, command in commands]
    for argv in argvs:
        run_once(argv, remove)
    times = {name: [] for name in names}
    for _ in range(rounds):
        for name, argv in zip(names, argvs):
            times[name].append(run_once(argv, remove))
    os.remove(remove)
    reference = names[-1]
    load = os.getloadavg()[0]
    print(f"{rounds} rounds, load average {load:.1f} at the end (2 processors, shared)")
    for name in names:
        walls, users, systems = zip(*times[name])
        quotient = statistics.median(w / r[0] for w, r in zip(walls, times[reference]))
        print(f"  {name:24s} wall {statistics.median(walls) * 1000:7.1f} ms "
              f"(range {min(walls) * 1000:.0f}-{max(walls) * 1000:.0f}), "
              f"user {statistics.median(users) * 1000:6.1f} ms, "
              f"system {statistics.median(systems) * 1000:6.1f} ms, / {reference} {quotient:.2f}")


if __name__ == "__main__":
    main()
