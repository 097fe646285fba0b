#!/usr/bin/env python3
"""Builds an installation set with the sizes of the real one, to time the
bootstrap on: the sixteen staged files with the table's sizes (about 17 MB
expanded), and a second stage that expands to about 12 MB, so that the run
writes and expands as much as a real one does.

    make_large_set.py --hzl HZL --second-stage SETUP_EXE --out PAYLOAD_DIR --work WORK_DIR

The second stage is the given program with placeholder bytes appended (an
executable runs with data after its image), so it still starts, writes its
log and ends. Every byte is a function of this script and its inputs."""

import argparse
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "sample_set"))
import make_sample_set as sample  # noqa: E402

# The second stage expands to about what the product's program does.
SECOND_STAGE_SIZE = sample.REAL_ROW_SIZES["Fennimor.ex_"]
STYLE_ENTRIES = {  # style files of 60 to 83 KB
    "Ubuntu2.vsf": 1150, "GainsboroSkyLight2.vsf": 1130, "WedgewoodLight2.vsf": 1360,
    "SlateClassico.vsf": 1500, "SapphireKamri.vsf": 1560, "AmethystKamri.vsf": 1560,
}


def sized_text(lines_of, size):
    """Text lines repeated and cut to size bytes."""
    text = lines_of
    while len(text) < size:
        text += lines_of
    return text[:size]


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--hzl", required=True, help="the hzl compressor (host build)")
    ap.add_argument("--second-stage", required=True, help="the second-stage program to carry")
    ap.add_argument("--out", required=True, help="folder for the sixteen staged files")
    ap.add_argument("--work", required=True, help="folder for the uncompressed placeholders")
    args = ap.parse_args()
    os.makedirs(args.out, exist_ok=True)
    os.makedirs(args.work, exist_ok=True)

    with open(args.second_stage, "rb") as f:
        second_stage = f.read()
    second_stage += sample.program_image(15, SECOND_STAGE_SIZE - len(second_stage))

    compressed = sample.real_size_rows()
    compressed["Setup.ex_"] = second_stage
    plain = {
        "Liesmich.txt": sized_text(sample.readme(), 5_641),
        "Vertrag.txt": sized_text(sample.licence(), 6_111),
        "Beispiel.dbfnm": sized_text(sample.sample_data(), 50_026),
        "Setup.lst": sample.installer_list(),
    }
    for i, (name, entries) in enumerate(STYLE_ENTRIES.items()):
        plain[name] = sample.style_file(8 + i, entries)
    assert set(compressed) | set(plain) == set(sample.STAGED_NAMES)

    for name, data in plain.items():
        sample.write(os.path.join(args.out, name), data)
    for name, data in compressed.items():
        raw = os.path.join(args.work, name + ".raw")
        sample.write(raw, data)
        sample.compress(args.hzl, raw, os.path.join(args.out, name))
    total = sum(os.path.getsize(os.path.join(args.out, n)) for n in sample.STAGED_NAMES)
    expanded = sum(len(d) for d in compressed.values()) + sum(len(d) for d in plain.values())
    print(f"{args.out}: 16 files, {total:,} bytes stored, {expanded:,} bytes expanded")


if __name__ == "__main__":
    main()
