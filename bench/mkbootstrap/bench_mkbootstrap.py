#!/usr/bin/env python3
"""Benchmark of mkbootstrap on a set with the payload table's sizes.

Generates a product folder whose raw files have the expanded sizes of the
current set (about 17 MB; the program row about 12 MB), then prints:
  - mkbootstrap's wall time for the whole build (rows in parallel);
  - the sum of single-threaded `hzl -9` times over the same raw rows;
  - `mkbootstrap --verify` time, and the times of --list, --verify without
    the folder and --extract --expand of the built set;
  - the stub's size by section;
  - the peak resident memory of each mkbootstrap run;
and, with --large BYTES, the build and --verify of the same set with a
further row of that size taken as is (sparse zeros: about 1 GB shows how
memory grows with the set, without an hour of compression); with
--large-rows N, a set whose first N raw rows are grown to --large-row BYTES
each (sparse zeros after their content, compressed at --large-level, 1 by
default, so that several large rows take seconds, not an hour), built and
verified, so that the memory of a set with several large rows shows; and
the two ratios against their goals (build <= 0.8 x the hzl sum,
--verify <= 0.2 x the build). Each time is the best of --runs runs. Not a
test: it prints figures and fails only when a program fails.

    bench_mkbootstrap.py [--mkbootstrap PATH] [--hzl PATH] [--stub PATH]
                         [--second-stage PATH] [--work DIR] [--runs N]
                         [--large BYTES]
                         [--large-rows N [--large-row BYTES] [--large-level L]]
"""

import argparse
import os
import resource
import shutil
import struct
import subprocess
import sys
import tempfile
import time

SOURCE_DIR = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(SOURCE_DIR, "sample_set"))
import make_sample_set as sample  # noqa: E402  (the sample set's content generators)

# The second stage's expanded size and the stored sizes of the plain rows, as
# the current installation set has them (the product's rows: the sample set's
# REAL_ROW_SIZES).
SETUP_SIZE = 556_008
STYLE_SIZES = {
    "Ubuntu2.vsf": 61_220,
    "GainsboroSkyLight2.vsf": 60_024,
    "WedgewoodLight2.vsf": 72_091,
    "SlateClassico.vsf": 79_775,
    "SapphireKamri.vsf": 83_101,
    "AmethystKamri.vsf": 82_990,
}
DATA_SIZE = 50_026  # Beispiel.dbfnm


def style_of_size(seed, size):
    """A style file of at least `size` bytes (entries grow it), cut there is
    not possible for a zlib stream, so the nearest larger one is kept."""
    entries = max(1, size // 60)
    data = sample.style_file(seed, entries)
    while len(data) < size:
        entries = entries * size // len(data) + 1
        data = sample.style_file(seed, entries)
    return data


def product_folder(folder, second_stage):
    """The product folder, every compressed row raw."""
    os.makedirs(folder, exist_ok=True)
    with open(second_stage, "rb") as f:
        setup = f.read()
    size = SETUP_SIZE
    # The second stage with data appended up to the table's size: the PE
    # checks read the headers, the compressor sees the whole file.
    setup += sample.program_image(15, max(0, size - len(setup)))
    raw = sample.real_size_rows()
    raw["Setup.ex_"] = setup[:size]
    plain = {
        "Liesmich.txt": sample.readme(),
        "Vertrag.txt": sample.licence(),
        "Beispiel.dbfnm": sample.data_lines(14, DATA_SIZE),
        "Setup.lst": sample.installer_list(),
    }
    for seed, (name, size) in enumerate(STYLE_SIZES.items(), start=8):
        plain[name] = style_of_size(seed, size)
    assert set(raw) | set(plain) == set(sample.STAGED_NAMES)
    files = {}
    for name, data in raw.items():
        files[sample.RAW_NAMES[name]] = data
    files.update(plain)
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    return [os.path.join(folder, sample.RAW_NAMES[n]) for n in raw], sum(map(len, files.values()))


def cpu_seconds():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


# Runs the program given after the figure file's path and writes its own
# peak resident memory (kilobytes) there, then ends as it ended. A process
# started straight from this script would count this script's memory from
# before the exec as its own peak (Linux keeps the larger), so the program
# is started from this small, fresh interpreter instead.
LAUNCHER = """
import os, subprocess, sys
proc = subprocess.Popen(sys.argv[2:])
_, status, usage = os.wait4(proc.pid, 0)
with open(sys.argv[1], "w") as f:
    f.write(str(usage.ru_maxrss))
sys.exit(os.waitstatus_to_exitcode(status) & 0xFF)
"""


def timed(args, runs):
    """Best wall time, best CPU time (user + system) and the largest peak
    resident memory (bytes) of `runs` runs, and the output of the last. On a
    busy machine the wall time grows with the load; the CPU time does not."""
    best_wall = best_cpu = None
    peak = 0
    for _ in range(runs):
        with tempfile.TemporaryFile() as output, tempfile.NamedTemporaryFile("r") as figure:
            start = time.perf_counter()
            proc = subprocess.Popen([sys.executable, "-c", LAUNCHER, figure.name] + args, stdout=output,
                                    stderr=subprocess.STDOUT)
            _, status, usage = os.wait4(proc.pid, 0)
            proc.returncode = os.waitstatus_to_exitcode(status)
            wall = time.perf_counter() - start
            output.seek(0)
            text = output.read().decode(errors="replace")
            peak_kb = int(figure.read() or 0)
        if proc.returncode != 0:
            sys.exit(f"failed ({proc.returncode}): {' '.join(args)}\n{text}")
        cpu = usage.ru_utime + usage.ru_stime
        peak = max(peak, peak_kb * 1024)  # Linux counts kilobytes
        best_wall = wall if best_wall is None else min(best_wall, wall)
        best_cpu = cpu if best_cpu is None else min(best_cpu, cpu)
    return best_wall, best_cpu, peak, text


def mb(n):
    return f"{n / 1e6:,.0f}"


def sections(path):
    """(name, raw size, virtual size) of each section, and the headers' size."""
    with open(path, "rb") as f:
        data = f.read()
    (pe,) = struct.unpack_from("<I", data, 0x3C)
    count, opt_size = struct.unpack_from("<H12xH", data, pe + 6)
    (headers,) = struct.unpack_from("<I", data, pe + 24 + 60)
    table = pe + 24 + opt_size
    rows = []
    for i in range(count):
        name, vsize, _, rsize = struct.unpack_from("<8sIII", data, table + 40 * i)
        rows.append((name.rstrip(b"\0").decode("ascii", "replace"), rsize, vsize))
    return rows, headers, len(data)


def main():
    build = os.path.join(SOURCE_DIR, "build")
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--mkbootstrap", default=os.path.join(build, "linux", "tools", "mkbootstrap", "mkbootstrap"))
    ap.add_argument("--hzl", default=os.path.join(build, "linux", "tools", "hzl", "hzl"))
    ap.add_argument("--stub", default=os.path.join(build, "windows", "bootstrap", "bootstrap-stub.exe"))
    ap.add_argument("--second-stage", default=os.path.join(build, "windows", "demo_second_stage", "Setup.exe"))
    ap.add_argument("--work", default=os.path.join(build, "bench-mkbootstrap"))
    ap.add_argument("--runs", type=int, default=2)
    ap.add_argument("--large", type=int, default=0,
                    help="also a set with a further row of this many bytes taken as is")
    ap.add_argument("--large-rows", type=int, default=0,
                    help="also a set with this many raw rows grown to --large-row bytes each")
    ap.add_argument("--large-row", type=int, default=400_000_000)
    ap.add_argument("--large-level", type=int, default=1)
    args = ap.parse_args()
    for what in ("mkbootstrap", "hzl", "stub", "second_stage"):
        if not os.path.isfile(getattr(args, what)):
            sys.exit(f"--{what.replace('_', '-')} {getattr(args, what)}: no such file")

    shutil.rmtree(args.work, ignore_errors=True)
    product = os.path.join(args.work, "product")
    raw_rows, total = product_folder(product, args.second_stage)
    out = os.path.join(args.work, "Setup_Fennimor.exe")

    load_before = os.getloadavg()[0]
    build_time, build_cpu, build_peak, _ = timed([args.mkbootstrap, product, "-o", out, "--stub", args.stub],
                                                 args.runs)
    verify_time, verify_cpu, verify_peak, _ = timed([args.mkbootstrap, "--verify", out, product, "--stub", args.stub],
                                                    args.runs)
    # The set from its file alone: listed, verified without the folder, and
    # taken apart as the bootstrap stages it (into one folder, replaced).
    alone = []
    extracted = os.path.join(args.work, "extracted")
    for label, command in (
            ("mkbootstrap --list", ["--list", out, "--stub", args.stub]),
            ("mkbootstrap --verify without the folder", ["--verify", out, "--stub", args.stub]),
            ("mkbootstrap --extract --expand", ["--extract", out, extracted, "--expand", "-f"])):
        alone.append((label,) + timed([args.mkbootstrap] + command, args.runs)[:3])
    hzl_sum = hzl_cpu_sum = 0.0
    hzl_rows = []
    for path in raw_rows:
        t, c, _, _ = timed([args.hzl, "-9", "-f", path, "-o", os.path.join(args.work, "row.hzl")], args.runs)
        hzl_rows.append((os.path.basename(path), os.path.getsize(path), t, c))
        hzl_sum += t
        hzl_cpu_sum += c
    load_after = os.getloadavg()[0]

    print(f"product folder: {total:,} bytes in 16 rows, {len(raw_rows)} compressed by mkbootstrap; "
          f"cores: {os.cpu_count()}; best of {args.runs} runs; "
          f"load average {load_before:.1f} before, {load_after:.1f} after")
    print()
    largest = max(os.path.getsize(os.path.join(product, n)) for n in os.listdir(product))
    print("| figure | wall s | CPU s | peak resident MB |")
    print("|---|---:|---:|---:|")
    print(f"| mkbootstrap build (all rows, in parallel) | {build_time:.2f} | {build_cpu:.2f} | {mb(build_peak)} |")
    for name, size, t, c in hzl_rows:
        print(f"| hzl -9 {name} ({size:,} bytes) | {t:.2f} | {c:.2f} | |")
    print(f"| sum of single-threaded hzl -9 | {hzl_sum:.2f} | {hzl_cpu_sum:.2f} | |")
    print(f"| mkbootstrap --verify | {verify_time:.2f} | {verify_cpu:.2f} | {mb(verify_peak)} |")
    for label, t, c, p in alone:
        print(f"| {label} | {t:.2f} | {c:.2f} | {mb(p)} |")
    large = None
    if args.large:
        # The same set with Beispiel.dbfnm grown to --large bytes of zeros,
        # a sparse file: a row taken as is, so no compression time is added.
        big = os.path.join(args.work, "large")
        shutil.copytree(product, big)
        with open(os.path.join(big, "Beispiel.dbfnm"), "r+b") as f:
            f.truncate(args.large)
        big_out = os.path.join(args.work, "Setup_Large.exe")
        large = (timed([args.mkbootstrap, big, "-o", big_out, "--stub", args.stub], 1),
                 timed([args.mkbootstrap, "--verify", big_out, big, "--stub", args.stub], 1))
        (bt, bc, bp, _), (vt, vc, vp, _) = large
        print(f"| mkbootstrap build, a further row of {args.large:,} bytes | {bt:.2f} | {bc:.2f} | {mb(bp)} |")
        print(f"| mkbootstrap --verify of that set | {vt:.2f} | {vc:.2f} | {mb(vp)} |")
        os.remove(big_out)
        shutil.rmtree(big)
    several = None
    if args.large_rows:
        # Several raw rows grown with sparse zeros: each is read and
        # compressed, and their compressions are small, so the image stays
        # within its limit while the folder holds gigabytes.
        big = os.path.join(args.work, "several")
        shutil.copytree(product, big)
        grown = [p for p in raw_rows if not p.endswith("Setup.exe")][:args.large_rows]
        for path in grown:
            with open(os.path.join(big, os.path.basename(path)), "r+b") as f:
                f.truncate(args.large_row)
        big_out = os.path.join(args.work, "Setup_Several.exe")
        several = (timed([args.mkbootstrap, big, "-o", big_out, "--stub", args.stub,
                          "--level", str(args.large_level)], 1),
                   timed([args.mkbootstrap, "--verify", big_out, big, "--stub", args.stub], 1))
        (bt, bc, bp, _), (vt, vc, vp, _) = several
        print(f"| mkbootstrap build --level {args.large_level}, {len(grown)} raw rows of {args.large_row:,} bytes "
              f"| {bt:.2f} | {bc:.2f} | {mb(bp)} |")
        print(f"| mkbootstrap --verify of that set | {vt:.2f} | {vc:.2f} | {mb(vp)} |")
        os.remove(big_out)
        shutil.rmtree(big)
    print()
    goal = largest + 256 * 1000 * 1000
    print(f"memory goal: peak <= the largest row + 256 MB = {mb(goal)} MB for this set: build "
          f"{'met' if build_peak <= goal else 'missed'}, --verify {'met' if verify_peak <= goal else 'missed'}")
    if large:
        big_goal = args.large + 256 * 1000 * 1000
        print(f"memory goal for the large set: <= {mb(big_goal)} MB: build "
              f"{'met' if large[0][2] <= big_goal else 'missed'}, --verify "
              f"{'met' if large[1][2] <= big_goal else 'missed'}")
    if several:
        big_goal = args.large_row + 256 * 1000 * 1000
        print(f"memory goal for the set of several large rows: <= {mb(big_goal)} MB: build "
              f"{'met' if several[0][2] <= big_goal else 'missed'}, --verify "
              f"{'met' if several[1][2] <= big_goal else 'missed'}")
    print()
    # The build's wall time on an idle machine: its CPU time spread over the
    # cores (every row, the largest among them, is split into its three
    # parses, which run on separate threads; the longest parse of the
    # largest row, about 40% of its hzl time, stays below that share on two
    # cores), plus what stays serial: reading the
    # folder, expanding the row that finishes last, writing the executable
    # and reading it back. Those are each no more than what --verify does,
    # so its CPU time bounds them from above.
    cores = os.cpu_count() or 1
    idle_build = build_cpu / cores + verify_cpu * (1 - 1 / cores)
    for label, build_figure, hzl_figure, verify_figure in (
            ("wall", build_time, hzl_sum, verify_time),
            ("estimate for an idle machine, from CPU times (an upper bound)", idle_build, hzl_cpu_sum, verify_cpu)):
        ratio_build = build_figure / hzl_figure
        ratio_verify = verify_figure / build_figure
        print(f"{label}: build / hzl sum = {ratio_build:.2f} "
              f"(goal <= 0.80: {'met' if ratio_build <= 0.8 else 'missed'}); "
              f"verify / build = {ratio_verify:.2f} "
              f"(goal <= 0.20: {'met' if ratio_verify <= 0.2 else 'missed'})")
    print(f"set: {os.path.getsize(out):,} bytes")
    print()
    rows, headers, size = sections(args.stub)
    print(f"stub {os.path.basename(args.stub)}: {size:,} bytes")
    print("| section | file bytes | memory bytes |")
    print("|---|---:|---:|")
    print(f"| (headers) | {headers:,} | |")
    for name, rsize, vsize in rows:
        print(f"| {name} | {rsize:,} | {vsize:,} |")


if __name__ == "__main__":
    main()
