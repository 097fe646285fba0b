#!/usr/bin/env python3
"""Prints where the bytes of a Windows executable go: each section's size in
the image and in the file, the headers, and, for an executable that carries
an installation set, the payload (its "FILE" resources) and the rest, the
stub that is our own code and the runtime linked into it.

    size-report.py EXE... [--budget BYTES]

The figures are for reading, not for failing a build: the bootstrap's build
prints them after every link so that a change that makes the stub larger is
seen where it is made. The budget, when given, is printed beside the stub's
size with how much is left (or how far over it is); the exit status is 0
either way, as long as the file could be read."""

import argparse
import sys

try:
    import pefile
except ImportError:  # the Debian package is python3-pefile
    sys.exit("size-report: needs the Python module pefile (python3-pefile)")

# The resource type under which the installation set is stored.
PAYLOAD_TYPE = "FILE"


def payload_bytes(pe):
    """Count and total size of the data of every resource of type FILE."""
    count, total = 0, 0
    directory = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    if directory is None:
        return count, total
    for type_entry in directory.entries:
        if type_entry.name is None or str(type_entry.name) != PAYLOAD_TYPE:
            continue
        for name_entry in type_entry.directory.entries:
            for lang_entry in name_entry.directory.entries:
                count += 1
                total += lang_entry.data.struct.Size
    return count, total


def kib(size):
    return f"{size / 1024:8.1f} KB"


def report(path, budget):
    pe = pefile.PE(path, fast_load=True)
    pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
    with open(path, "rb") as f:
        file_size = len(f.read())

    print(path)
    print(f"  {'section':<10}{'in memory':>12}{'in file':>12}")
    in_sections = 0
    for section in pe.sections:
        name = section.Name.rstrip(b"\0").decode("ascii", "replace")
        print(f"  {name:<10}{section.Misc_VirtualSize:>12}{section.SizeOfRawData:>12}  {kib(section.SizeOfRawData)}")
        in_sections += section.SizeOfRawData
    headers = pe.OPTIONAL_HEADER.SizeOfHeaders
    print(f"  {'headers':<10}{'':>12}{headers:>12}")
    trailing = file_size - headers - in_sections
    if trailing > 0:  # a certificate table or anything else after the last section
        print(f"  {'after':<10}{'':>12}{trailing:>12}")
    print(f"  {'file':<10}{'':>12}{file_size:>12}  {kib(file_size)}")

    count, payload = payload_bytes(pe)
    if count:
        stub = file_size - payload
        print(f"  payload: {count} {PAYLOAD_TYPE} resources, {payload} bytes")
        line = f"  stub (file without payload): {stub} bytes = {stub / 1024:.1f} KB"
        if budget:
            left = budget - stub
            line += f"; budget {budget} bytes, {abs(left)} {'left' if left >= 0 else 'OVER'}"
        print(line)
    elif budget:
        left = budget - file_size
        print(f"  budget {budget} bytes, {abs(left)} {'left' if left >= 0 else 'OVER'}")


def main():
    parser = argparse.ArgumentParser(description="Section sizes of Windows executables")
    parser.add_argument("files", nargs="+", metavar="EXE")
    parser.add_argument("--budget", type=int, default=0, metavar="BYTES",
                        help="size the stub should stay within (printed, never enforced)")
    args = parser.parse_args()
    for path in args.files:
        try:
            report(path, args.budget)
        except (OSError, pefile.PEFormatError) as e:
            sys.exit(f"size-report: {path}: {e}")


if __name__ == "__main__":
    main()
