#!/usr/bin/env python3
"""Expansion speed against gzip -dc on one file, as the wall-time ratio.

  bench/expand_vs_gzip.py [--runs N] [--hzl PATH]... [--i686 EXE]... FILE

FILE (by default the program image shell32.dll that the Wine package
installs) is compressed once with `hzl -9` and once with `gzip -6` into a
scratch folder. Then, N times (default 9) in alternation:

  x86-64  `hzl -d -f X.hzl -o OUT`, file to file, as a process;
  gzip    `gzip -dc X.gz`, its standard output a file;
  i686    with --i686: bench/expansion_i686's expansion_i686.exe --file
          X.hzl under Wine: ExpandFile of the 32-bit build on the same
          container, timed inside the process (Wine's start-up is no part of
          the expansion), one run per start.

Printed: the median wall time of each, and the speed of each over gzip's
(gzip's median time over its median time; 0.60 means 60 % of gzip's speed).
Alternating the runs spreads a burst of load elsewhere over all of them.
Several --hzl and --i686 (an older build beside a newer one) take their
turns in the same rounds; the first --hzl makes the -9 file.
Every expanded output is compared with FILE before anything is printed.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

DEFAULT_INPUT = "/usr/lib/i386-linux-gnu/wine/i386-windows/shell32.dll"
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def timed(argv, stdout=subprocess.DEVNULL, env=None):
    start = time.perf_counter()
    subprocess.run(argv, stdout=stdout, env=env, check=True)
    return time.perf_counter() - start


def same_bytes(a, b):
    with open(a, "rb") as fa, open(b, "rb") as fb:
        return fa.read() == fb.read()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("file", nargs="?", default=DEFAULT_INPUT)
    parser.add_argument("--runs", type=int, default=9)
    parser.add_argument("--hzl", action="append", help="hzl to run (default: build/linux's); repeatable")
    parser.add_argument("--i686", metavar="EXE", action="append", default=[],
                        help="expansion_i686.exe of the windows build, run under wine; repeatable")
    args = parser.parse_args()
    args.hzl = args.hzl or [os.path.join(ROOT, "build/linux/tools/hzl/hzl")]

    scratch = tempfile.mkdtemp(prefix="hzl-vs-gzip-")
    try:
        packed = os.path.join(scratch, "input.hzl")
        gzipped = os.path.join(scratch, "input.gz")
        out = os.path.join(scratch, "out")
        subprocess.run([args.hzl[0], "-9", "-c", args.file], stdout=open(packed, "wb"), check=True)
        subprocess.run(["gzip", "-6", "-c", args.file], stdout=open(gzipped, "wb"), check=True)

        env = dict(os.environ, WINEPREFIX=os.path.join(scratch, "prefix"), WINEDEBUG="-all")
        if args.i686:
            # A new prefix keeps Wine busy for a while after its first start.
            subprocess.run(["wineboot", "-i"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            subprocess.run(["wineserver", "-w"], env=env)

        times = {"gzip": []}
        for _ in range(args.runs):
            for n, hzl in enumerate(args.hzl):
                times.setdefault(f"x86-64 #{n + 1}", []).append(timed([hzl, "-d", "-f", packed, "-o", out]))
                if not same_bytes(out, args.file):
                    sys.exit(f"{hzl} -d: output differs from the input")
            with open(out, "wb") as sink:
                times["gzip"].append(timed(["gzip", "-dc", gzipped], stdout=sink))
            for n, exe in enumerate(args.i686):
                # Wine names the Unix root Z:; the program prints its seconds.
                result = subprocess.run(["wine", exe, "--file", "Z:" + packed, "--out", "Z:" + out],
                                        env=env, capture_output=True, text=True, check=True)
                times.setdefault(f"i686 #{n + 1}", []).append(float(result.stdout.split()[-1]))
                if not same_bytes(out, args.file):
                    sys.exit(f"{exe}: output differs from the input")
        if args.i686:
            subprocess.run(["wineserver", "-k"], env=env, stderr=subprocess.DEVNULL)

        size = os.path.getsize(args.file)
        gzip_median = statistics.median(times["gzip"])
        print(f"{args.file}: {size} bytes, hzl -9 {os.path.getsize(packed)}, gzip -6 {os.path.getsize(gzipped)}; "
              f"median of {args.runs} alternated runs, wall time")
        for n, path in enumerate(args.hzl):
            print(f"x86-64 #{n + 1}: {path}")
        for n, path in enumerate(args.i686):
            print(f"i686 #{n + 1}: {path}")
        for name, runs in times.items():
            median = statistics.median(runs)
            print(f"{name:10s} {median:8.4f} s  {size / median / 1e6:7.1f} MB/s  {gzip_median / median:5.2f}x gzip -dc")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
