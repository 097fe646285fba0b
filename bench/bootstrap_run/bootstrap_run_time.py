#!/usr/bin/env python3
"""Times bootstrap executables under 32-bit Wine, headless: the wall time of
the bootstrap's own process, from the start of `wine EXE` to its end (the
sixteen files written, the second stage expanded and started), and the CPU
time (user and system) that process used, which a busy machine disturbs
less than the wall time. The Wine
server is kept running between runs, so its start is not counted, and each
run waits for the launched second stage to finish before the next starts.

    bootstrap_run_time.py --prefix PREFIX [--runs N] EXE...

Several executables are run in turns (A B A B ...), so that a slower moment
of the machine falls on all of them alike. Prints the median, lowest and
highest time of each; it asserts nothing about them. The prefix is created
(wineboot, about a minute) when it does not exist yet."""

import argparse
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "wine"))
import winelab  # noqa: E402

STAGING_NAME = "Inst-Setup_Fennimor"
SECOND_STAGE_LOG = "SecondStage.log"


def staging_folder(wine):
    _, temp_unix = wine.temp_dir()
    return os.path.join(os.path.realpath(temp_unix), STAGING_NAME)


def one_run(wine, exe, staging):
    log = os.path.join(staging, SECOND_STAGE_LOG)
    if os.path.exists(log):
        os.remove(log)
    start = time.monotonic()
    process = subprocess.Popen(["wine", exe], env=wine.env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    elapsed = time.monotonic() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        sys.exit(f"{exe} ended with exit code {process.returncode}")
    # The second stage runs on its own; the next run starts when it is done.
    if not winelab.wait_for(lambda: os.path.exists(log), timeout=120):
        sys.exit(f"{exe}: the second stage wrote no {SECOND_STAGE_LOG}")
    time.sleep(0.5)
    return elapsed, usage.ru_utime + usage.ru_stime


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--prefix", required=True, help="Wine prefix (created if missing)")
    ap.add_argument("--runs", type=int, default=7, help="timed runs of each executable")
    ap.add_argument("exes", nargs="+", metavar="EXE")
    args = ap.parse_args()
    exes = [os.path.abspath(e) for e in args.exes]

    times = {exe: [] for exe in exes}
    cpu = {exe: [] for exe in exes}
    with winelab.WineSession(args.prefix) as wine:
        if not os.path.exists(os.path.join(args.prefix, "system.reg")):
            wine.run(["wineboot", "-i"], timeout=600)
            wine.wait_idle(timeout=300)
        # Asked first: the Wine processes that start with a server hold the
        # pipes of this call until the server ends.
        staging = staging_folder(wine)
        wine.wait_idle()
        # A persistent server: its start and end are not part of any run.
        subprocess.run(["wineserver", "-p"], env=wine.env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for exe in exes:  # one untimed run each: caches, first-run folder creation
            one_run(wine, exe, staging)
        for _ in range(args.runs):
            for exe in exes:
                wall, used = one_run(wine, exe, staging)
                times[exe].append(wall)
                cpu[exe].append(used)

    for exe in exes:
        t, c = times[exe], cpu[exe]
        print(f"{exe}: wall median {statistics.median(t):.3f} s (lowest {min(t):.3f}, "
              f"highest {max(t):.3f}); CPU median {statistics.median(c):.3f} s "
              f"(lowest {min(c):.3f}, highest {max(c):.3f}); {len(t)} runs")


if __name__ == "__main__":
    main()
