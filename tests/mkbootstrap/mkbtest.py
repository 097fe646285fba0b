"""Shared pieces of the mkbootstrap tests: settings from CTest, a product
folder made from scratch, and running the tool.

Settings (environment, set by CMakeLists.txt):
  MKB_TOOL           the native mkbootstrap
  MKB_HZL            the native hzl tool (to make staged "!HZL" files)
  MKB_TABLE_PRINTER  prints the bootstrap's PayloadTable as compiled
  MKB_WORK           a folder of the test's own, emptied by the test
  MKB_WINDOWS_BUILD  the mingw build tree (its bootstrap stub, demo second
                     stage and mkbootstrap.exe)
A missing setting or prerequisite fails the test.
"""

import os
import random
import re
import shutil
import struct
import subprocess
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from ctest_setting import setting  # noqa: E402,F401  (the drivers call it as this module's)
from pe_signature import differs_beyond_signature, security_directory  # noqa: E402,F401

SOURCE_DIR = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))

sys.dont_write_bytecode = True


class Row:
    """One payload row as the bootstrap compiles it."""

    def __init__(self, number, resource, rtype, staged):
        self.number = number
        self.resource = resource
        self.rtype = rtype
        self.staged = staged

    @property
    def compressed(self):
        return self.staged.endswith("_")

    @property
    def stored_name(self):
        return self.resource.upper()

    @property
    def raw_pattern(self):
        return self.staged[:-1] + "?"

    def label(self):
        return f"row {self.number} ({self.resource}, {self.staged})"


def fresh_dir(path):
    if os.path.lexists(path):
        if os.path.isdir(path) and not os.path.islink(path):
            shutil.rmtree(path)
        else:
            os.remove(path)
    os.makedirs(path)
    return path


def work_dir(name):
    return fresh_dir(os.path.join(setting("MKB_WORK"), name))


def compiled_rows():
    """The rows from the bootstrap's own table, as the C++ compiler sees it."""
    out = subprocess.run([setting("MKB_TABLE_PRINTER")], stdout=subprocess.PIPE, text=True,
                         check=True).stdout
    rows = []
    for line in out.splitlines():
        number, resource, rtype, staged = line.split("\t")
        rows.append(Row(int(number), resource, rtype, staged))
    return rows


ROWS = compiled_rows()
ROW_BY_NAME = {r.staged: r for r in ROWS}


def listed_rows(rows=None):
    """The rows the installer list names: all but the list and the second stage."""
    return [r for r in (rows or ROWS) if r.staged not in ("Setup.ex_", "Setup.lst")]


def tool_path():
    path = setting("MKB_TOOL")
    if not os.access(path, os.X_OK):
        raise AssertionError(f"mkbootstrap not built: {path}")
    return path


def windows_build_file(*parts):
    """A file of the mingw build; the test fails without it."""
    path = os.path.join(setting("MKB_WINDOWS_BUILD"), *parts)
    if not os.path.isfile(path):
        raise AssertionError(f"{path} missing: build the windows preset first")
    return path


def stub_path():
    """The bootstrap stub of the mingw build."""
    return windows_build_file("bootstrap", "bootstrap-stub.exe")


def hzl_path():
    path = setting("MKB_HZL")
    if not os.access(path, os.X_OK):
        raise AssertionError(f"hzl not built: {path}")
    return path


def second_stage_path():
    """The demo second stage of the mingw build."""
    return windows_build_file("demo_second_stage", "Setup.exe")


# -- contents ---------------------------------------------------------------

def tiny_pe(machine=0x014C, subsystem=2, characteristics=0x0102, pe32plus=False):
    """A PE image of headers and one empty section: enough for the checks
    that ask what kind of program a file is."""
    opt_size = 240 if pe32plus else 224
    b = bytearray(0x400)
    b[0:2] = b"MZ"
    struct.pack_into("<I", b, 0x3C, 0x40)
    struct.pack_into("<4sHHIIIHH", b, 0x40, b"PE\0\0", machine, 1, 0, 0, 0, opt_size,
                     characteristics)
    opt = 0x58
    struct.pack_into("<H", b, opt, 0x20B if pe32plus else 0x10B)
    struct.pack_into("<II", b, opt + 32, 0x1000, 0x200)      # section and file alignment
    struct.pack_into("<II", b, opt + 56, 0x2000, 0x200)      # size of image, of headers
    struct.pack_into("<H", b, opt + 68, subsystem)
    struct.pack_into("<I", b, opt + (108 if pe32plus else 92), 16)
    sec = opt + opt_size
    struct.pack_into("<8sIIIIIIHHI", b, sec, b".text", 0x200, 0x1000, 0x200, 0x200, 0, 0, 0, 0,
                     0x60000020)
    return bytes(b)


def binary(seed, size):
    """Code-like bytes: runs, repeats and noise, so they compress somewhat."""
    rng = random.Random(seed)
    out = bytearray(b"MZ" + bytes(62))
    while len(out) < size:
        kind = rng.randrange(3)
        if kind == 0:
            out += rng.randbytes(rng.randrange(8, 64))
        elif kind == 1:
            out += bytes([rng.randrange(256)]) * rng.randrange(4, 40)
        else:
            start = rng.randrange(len(out))
            out += out[start:start + rng.randrange(3, 60)]
    return bytes(out[:size])


def crlf_text(seed, lines, words=("Änderung", "Prüfung", "Größe", "Straße", "Vertrag",
                                  "Programm", "Hinweis", "Übersicht")):
    rng = random.Random(seed)
    body = [" ".join(rng.choice(words) for _ in range(rng.randrange(3, 12)))
            for _ in range(lines)]
    return ("\r\n".join(body) + "\r\n").encode("cp1252")


def style(seed):
    rng = random.Random(seed)
    text = "\n".join(f"Element{i}.Farbe={rng.randrange(1 << 24):06X}" for i in range(200))
    return b"VCL_STYLE 2.0" + zlib.compress(text.encode("ascii"), 9)


def installer_list(names=None, first_section="General"):
    names = names if names is not None else [r.staged for r in listed_rows()]
    lines = [f"[{first_section}]", "Product=Fennimor", "Version=1.0", "", "[Files]",
             f"Count={len(names)}"]
    lines += [f"File{i}={n}" for i, n in enumerate(names, start=1)]
    return ("\r\n".join(lines) + "\r\n").encode("cp1252")


def raw_contents(second_stage):
    """The uncompressed content of every row, by staged name."""
    return {
        "Fennimor.ex_": binary(1, 90_000),
        "Fennimor.ch_": crlf_text(2, 700),
        "Liesmich.txt": crlf_text(3, 60),
        "Vertrag.txt": crlf_text(4, 80),
        "eztw32.DL_": binary(5, 30_000),
        "openthesaurus.tx_": crlf_text(6, 900).replace(b" ", b";"),
        "KV-Standard.w_": crlf_text(7, 1200),
        "Ubuntu2.vsf": style(8),
        "GainsboroSkyLight2.vsf": style(9),
        "WedgewoodLight2.vsf": style(10),
        "SlateClassico.vsf": style(11),
        "SapphireKamri.vsf": style(12),
        "AmethystKamri.vsf": style(13),
        "Beispiel.dbfnm": crlf_text(14, 40, words=("1", "Objekt", "Garage", "42,50")),
        "Setup.ex_": second_stage,
        "Setup.lst": installer_list(),
    }


# How the compressed rows come in the usual test folder: a raw file (by the
# name given, which need not have the table's case) or, for None, the staged
# "!HZL" file made beforehand.
RAW_NAMES = {
    "Fennimor.ex_": "Fennimor.exe",
    "Fennimor.ch_": None,
    "eztw32.DL_": "EZTW32.DLL",
    "openthesaurus.tx_": "openthesaurus.txt",
    "KV-Standard.w_": "KV-Standard.wk",
    "Setup.ex_": "Setup.exe",
}


def compress(data, target, hzl=None):
    src = target + ".src"
    with open(src, "wb") as f:
        f.write(data)
    subprocess.run([hzl or hzl_path(), "-9", "-f", src, "-o", target], check=True)
    os.remove(src)


def make_product(folder, second_stage, raw_names=None, hzl=None):
    """Fills folder with a product folder and returns {file name: bytes} of
    what it holds."""
    raw_names = RAW_NAMES if raw_names is None else raw_names
    fresh_dir(folder)
    files = {}
    for staged, data in raw_contents(second_stage).items():
        if staged in raw_names and raw_names[staged] is None:
            path = os.path.join(folder, staged)
            compress(data, path, hzl)
            with open(path, "rb") as f:
                files[staged] = f.read()
            continue
        name = raw_names.get(staged, staged)
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
        files[name] = data
    return files


def run_tool(*args, cwd=None, timeout=600):
    return subprocess.run([tool_path(), *args], cwd=cwd, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True, timeout=timeout)


def build(product, out, *args, cwd=None):
    """Builds a set from the mingw tree's stub."""
    return run_tool(product, "-o", out, "--stub", stub_path(), *args, cwd=cwd)


def verify(exe, product, *args):
    """--verify against the mingw tree's stub."""
    return run_tool("--verify", exe, product, "--stub", stub_path(), *args)


def write_file(path, data):
    """Writes `data` (bytes, or text as UTF-8) to `path`, replacing it."""
    with open(path, "wb") as f:
        f.write(data.encode() if isinstance(data, str) else data)
    return path


def repeated_phrases(line):
    """What one message says twice: a file name or path (compared without
    regard to case), or a run of three words. Empty for a good message."""
    words = [w.rstrip(".,") for w in re.findall(r"[^\s:;()\"']+", line)]
    names = [w.lower() for w in words if len(w) > 3 and re.search(r"[A-Za-z]\.[A-Za-z_]|/", w)]
    runs = [" ".join(words[i:i + 3]).lower() for i in range(len(words) - 2)]
    return sorted({n for n in names if names.count(n) > 1} | {r for r in runs if runs.count(r) > 1})


def listing(folder):
    return sorted(os.listdir(folder))


# -- reading a built executable (python3-pefile) -----------------------------

def import_pefile():
    try:
        import pefile
    except ImportError:
        # A Python of its own does not see Debian's packages.
        for path in ("/usr/lib/python3/dist-packages", "/usr/share/python3/dist-packages"):
            if os.path.isdir(path) and path not in sys.path:
                sys.path.append(path)
        import pefile
    return pefile


class Entry:
    def __init__(self, name, lang, sublang, codepage, data, offset):
        self.name = name
        self.lang = lang
        self.sublang = sublang
        self.codepage = codepage
        self.data = data
        self.offset = offset  # file offset of the first byte


def resources(path):
    """{(type, name): [Entry per language]}: types and names as pefile gives
    them, a string in capitals or "#id"."""
    pefile = import_pefile()
    pe = pefile.PE(path)
    found = {}
    try:
        for t in getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None).entries if hasattr(
                pe, "DIRECTORY_ENTRY_RESOURCE") else []:
            tkey = str(t.name).upper() if t.name is not None else f"#{t.id}"
            for e in t.directory.entries:
                nkey = str(e.name).upper() if e.name is not None else f"#{e.id}"
                for lang in e.directory.entries:
                    d = lang.data.struct
                    data = pe.get_data(d.OffsetToData, d.Size)
                    found.setdefault((tkey, nkey), []).append(
                        Entry(nkey, lang.data.lang, lang.data.sublang, d.CodePage, data,
                              pe.get_offset_from_rva(d.OffsetToData)))
    finally:
        pe.close()
    return found


def file_resources(path):
    """{stored name: [Entry per language]} of the "FILE" resources."""
    return {name: entries for (rtype, name), entries in resources(path).items() if rtype == "FILE"}


def icon_file(sizes=(16, 32)):
    """An .ico file of 32-bit bitmap images, one per size."""
    images = []
    for n in sizes:
        header = struct.pack("<IiiHHIIiiII", 40, n, 2 * n, 1, 32, 0, 0, 0, 0, 0, 0)
        pixels = bytes((x * 7 + y * 3) & 0xFF for y in range(n) for x in range(n * 4))
        mask = bytes(((n + 31) // 32) * 4 * n)
        images.append(header + pixels + mask)
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for n, image in zip(sizes, images):
        out += struct.pack("<BBBBHHII", n % 256, n % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    return out + b"".join(images)
