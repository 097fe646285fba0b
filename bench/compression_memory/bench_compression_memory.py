#!/usr/bin/env python3
"""Compression memory and speed of hzl on generated inputs: a program that
prints figures, never a test.

  bench_compression_memory.py --hzl PATH [--before PATH] [--sizes 1,100]
                              [--large] [--levels 1-9] [--pipe-levels 1,6,9]
                              [--repeat 3] [--work DIR]

1. Peak resident memory (the kernel's maximum resident set of the hzl
   process) and processor time per level and input size, the input named as a
   file; then, for --pipe-levels, the same input through a pipe (spooled).
2. hzl -6 processor time over gzip -6, and hzl -d over gzip -d, on the same
   inputs: the best of --repeat rounds, each round running every program
   in turn, so the machine's other load falls on all of them alike. A small
   input is run several times per round (together some 50 MB) and the times
   added up, since one run takes less than the clock's 10 ms resolution.

--before names a second hzl (an older build): every figure is then taken for
both, interleaved, side by side. Sizes are in MB (10^6 bytes); --large adds
the 1000 MB row. The inputs are generated afresh in --work (default a
temporary folder, removed afterwards): text and record-like binary in turns,
varied all along so no stretch repeats within reach of the format's window.
"""

import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile

MB = 1000 * 1000


def make_base(seed):
    """About 8 MB of text and record-like binary in turns of 64 KB."""
    rng = random.Random(seed)
    vocabulary = [bytes(rng.choice(b"etaoinshrdlucmfwypvbgkjqxz") for _ in range(rng.randint(1, 10)))
                  for _ in range(4000)]
    weights = [1.0 / (rank + 1) for rank in range(len(vocabulary))]
    parts = []
    for turn in range(128):
        if turn % 2 == 0:
            words = rng.choices(vocabulary, weights, k=12000)
            parts.append(b" ".join(words)[:65536])
        else:
            fields = [rng.getrandbits(32).to_bytes(4, "little") for _ in range(64)]
            records = bytearray()
            while len(records) < 65536:
                records += rng.choice(fields) + rng.getrandbits(16).to_bytes(2, "little") + bytes([0, 0])
            parts.append(bytes(records[:65536]))
    return b"".join(parts)


def write_input(path, size):
    base = make_base(size)
    with open(path, "wb") as f:
        written, round_ = 0, 0
        while written < size:
            # Each round of the base is shifted by a different byte offset
            # and flipped in one bit plane: new data to a 4 KB window.
            mask = (round_ * 37 + 1) & 0xFF
            chunk = bytes(b ^ mask for b in base[round_ % 4096:]) if round_ else base
            piece = chunk[: size - written]
            f.write(piece)
            written += len(piece)
            round_ += 1


TIME = "/usr/bin/time"  # GNU time: a small parent, so the peak is the program's own


def run(argv, stdin_path=None, pipe=False, stdout=subprocess.DEVNULL):
    """Runs argv; returns (exit status, peak resident MB, processor seconds).

    The figures come from GNU time rather than from this process's wait4: a
    child forked from Python starts with Python's resident set, and the
    kernel's peak counts it even after the exec."""
    feeder = None
    stdin = subprocess.DEVNULL
    if stdin_path is not None and pipe:
        feeder = subprocess.Popen(["cat", stdin_path], stdout=subprocess.PIPE)
        stdin = feeder.stdout
    elif stdin_path is not None:
        stdin = open(stdin_path, "rb")
    with tempfile.NamedTemporaryFile("r") as report:
        proc = subprocess.Popen([TIME, "-q", "-f", "%x %M %U %S", "-o", report.name] + argv, stdin=stdin,
                                stdout=stdout)
        if feeder is not None:
            feeder.stdout.close()
        elif stdin_path is not None:
            stdin.close()
        proc.wait()
        if feeder is not None:
            feeder.wait()
        fields = report.read().split()
    status, peak_kb, user, system = int(fields[-4]), int(fields[-3]), float(fields[-2]), float(fields[-1])
    return status, peak_kb / 1024.0, user + system


def parse_levels(text):
    if "-" in text:
        low, high = text.split("-")
        return list(range(int(low), int(high) + 1))
    return [int(x) for x in text.split(",") if x]


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--hzl", required=True)
    ap.add_argument("--before")
    ap.add_argument("--sizes", default="1,100")
    ap.add_argument("--large", action="store_true")
    ap.add_argument("--levels", default="1-9")
    ap.add_argument("--pipe-levels", default="1,6,9")
    ap.add_argument("--large-levels", default="1,6,9", help="levels run on the 1000 MB input")
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--work")
    ap.add_argument("--skip-speed", action="store_true")
    ap.add_argument("--skip-memory", action="store_true")
    args = ap.parse_args()
    # The build's target passes only --hzl; the rest may come from there.
    args.before = args.before or os.environ.get("HZL_BENCH_BEFORE")
    args.large = args.large or os.environ.get("HZL_BENCH_LARGE") == "1"
    if not os.access(TIME, os.X_OK):
        print("needs GNU time at %s (Debian package time)" % TIME, file=sys.stderr)
        return 2

    tools = [("after", args.hzl)] + ([("before", args.before)] if args.before else [])
    sizes = [int(s) for s in args.sizes.split(",") if s] + ([1000] if args.large else [])
    levels = parse_levels(args.levels)
    pipe_levels = parse_levels(args.pipe_levels)
    work = args.work or tempfile.mkdtemp(prefix="hzl-memory-")
    os.makedirs(work, exist_ok=True)
    failures = 0
    try:
        inputs = {}
        for size in sizes:
            path = os.path.join(work, "input-%dMB" % size)
            if not os.path.exists(path) or os.path.getsize(path) != size * MB:
                write_input(path, size * MB)
            inputs[size] = path

        if not args.skip_memory:
            names = " ".join("%-24s" % ("%s: peak MB   cpu s" % n) for n, _ in tools)
            print("== Peak resident memory and processor time per level (input named as a file, or piped)")
            print("%8s %5s %5s  %s" % ("size MB", "level", "how", names))
            for size in sizes:
                size_levels = parse_levels(args.large_levels) if size >= 1000 else levels
                runs = [(level, False) for level in size_levels] + [(level, True) for level in pipe_levels
                                                                  if level in size_levels]
                for level, pipe in runs:
                    cells = []
                    for name, tool in tools:
                        if pipe:
                            status, peak, cpu = run([tool, "-%d" % level], inputs[size], pipe=True)
                        else:
                            status, peak, cpu = run([tool, "-%d" % level, "-c", inputs[size]])
                        if status != 0:
                            failures += 1
                            cells.append("%-24s" % ("exit %d" % status))
                        else:
                            cells.append("%-24s" % ("%9.1f %9.2f" % (peak, cpu)))
                    print("%8d %5d %5s  %s" % (size, level, "pipe" if pipe else "file", " ".join(cells)),
                          flush=True)

        if not args.skip_speed:
            print()
            print("== Processor time over gzip's, best of %d interleaved rounds" % args.repeat)
            for size in [s for s in sizes if s < 1000]:
                path = inputs[size]
                packed = {}
                for name, tool in tools:
                    packed[name] = path + "." + name + ".hzl"
                    with open(packed[name], "wb") as out:
                        run([tool, "-6", "-c", path], stdout=out)
                gz = path + ".gz"
                with open(gz, "wb") as out:
                    run(["gzip", "-6", "-c", path], stdout=out)
                runs_per_round = max(1, 50 // size)
                best = {}
                for _ in range(args.repeat):
                    jobs = [("gzip -6", ["gzip", "-6", "-c", path]), ("gzip -d", ["gzip", "-d", "-c", gz])]
                    for name, tool in tools:
                        jobs.append(("%s -6" % name, [tool, "-6", "-c", path]))
                        jobs.append(("%s -d" % name, [tool, "-d", "-c", packed[name]]))
                    for key, argv in jobs:
                        cpu = 0.0
                        for _ in range(runs_per_round):
                            status, _, once = run(argv)
                            cpu += once
                            if status != 0:
                                failures += 1
                        best[key] = min(best.get(key, cpu), cpu)
                for name, _ in tools:
                    print("%5d MB %-6s x%-3d hzl -6 %7.2f s / gzip -6 %7.2f s = %5.2fx   "
                          "hzl -d %6.2f s / gzip -d %6.2f s = %5.2fx" %
                          (size, name, runs_per_round, best["%s -6" % name], best["gzip -6"], best["%s -6" % name] / best["gzip -6"],
                           best["%s -d" % name], best["gzip -d"], best["%s -d" % name] / best["gzip -d"]), flush=True)
    finally:
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)
    if failures:
        print("%d runs failed" % failures, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
