"""The PE library on the real stub, read back by an independent reader
(python3-pefile): the stub's checksum and resources, and an image made of it
with sixteen payload files, a version resource and an icon group.

Needs the Windows build (HZL_WINDOWS_BUILD_DIR) for bootstrap-stub.exe;
without it the test says so and exits 77, which CTest counts as skipped."""

import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

try:
    import pefile
except ImportError:
    sys.path.append("/usr/lib/python3/dist-packages")
    import pefile

SKIPPED = 77
PROBE = os.environ.get("HZL_PE_PROBE", "")
BUILD = os.environ.get("HZL_WINDOWS_BUILD_DIR", "")
STUB = os.path.join(BUILD, "bootstrap", "bootstrap-stub.exe")
FULL = os.path.join(BUILD, "bootstrap", "bootstrap.exe")

RT_ICON, RT_STRING, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 6, 14, 16, 24
LANG_GERMAN = 0x0407
DYNAMIC_BASE, NX_COMPAT = 0x0040, 0x0100
VERSION_FIELDS = {
    b"CompanyName": "Brindlework GmbH",
    b"ProductName": "Fennimor",
    b"FileDescription": "Fennimor Setup",
    b"LegalCopyright": "\u00a9 2026 Brindlework",
    b"FileVersion": "1.2.3.4",
    b"ProductVersion": "5.6.7.8",
}


def probe(*args):
    r = subprocess.run([PROBE, *args], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, check=False)
    return r.returncode, r.stdout.decode("utf-8", "replace").strip()


def align(value, to):
    return (value + to - 1) // to * to


def png_1x1():
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    ihdr = struct.pack(">IIBBBBB", 1, 1, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(b"\0\x10\x20\x30\xff"))
            + chunk(b"IEND", b""))


def icon_file():
    """A 16x16 32-bit bitmap and a 1x1 PNG in one .ico."""
    bmp = struct.pack("<IiiHHIIiiII", 40, 16, 32, 1, 32, 0, 16 * 16 * 4, 0, 0, 0, 0)
    bmp += bytes(range(256)) * 4 + b"\0" * (16 * 4)
    png = png_1x1()
    first = 6 + 2 * 16
    head = struct.pack("<HHH", 0, 1, 2)
    head += struct.pack("<BBBBHHII", 16, 16, 0, 0, 1, 32, len(bmp), first)
    head += struct.pack("<BBBBHHII", 1, 1, 0, 0, 1, 32, len(png), first + len(bmp))
    return head + bmp + png, [bmp, png]


def resources(pe):
    """{(type, name, lang): (data, codepage, rva)}; names as str, ids as int."""
    found = {}
    for t in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        tkey = str(t.name) if t.name is not None else t.id
        for n in t.directory.entries:
            nkey = str(n.name) if n.name is not None else n.id
            for lang in n.directory.entries:
                s = lang.data.struct
                found[(tkey, nkey, lang.id)] = (pe.get_data(s.OffsetToData, s.Size), s.CodePage, s.OffsetToData)
    return found


def sort_key(entry):
    """The directory's order: names first, by UTF-16 code units; then ids."""
    if entry.name is not None:
        return (0, str(entry.name).encode("utf-16-be"))
    return (1, entry.id)


class Stub(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pe = pefile.PE(STUB)

    def test_checksum_as_pefile_computes_it(self):
        for path in (STUB, FULL):
            if not os.path.isfile(path):
                continue
            pe = pefile.PE(path)
            self.assertEqual(pe.OPTIONAL_HEADER.CheckSum, pe.generate_checksum(), path)
            self.assertEqual(probe("checksum", path), (0, f"0x{pe.generate_checksum():08X}"), path)

    def test_recognised_as_ours_and_a_built_set_is_not(self):
        self.assertEqual(probe("check-stub", STUB), (0, "ok"))
        self.assertEqual(probe("inspect", STUB), (0, "a 32-bit x86 Windows GUI program"))
        if os.path.isfile(FULL):
            code, text = probe("check-stub", FULL)
            self.assertEqual(code, 1)
            self.assertIn('already carries 16 "FILE" resources', text)

    def test_the_bootstrap_without_payload(self):
        found = resources(self.pe)
        self.assertEqual(sorted(found, key=str), sorted([(RT_MANIFEST, 1, LANG_GERMAN), (RT_STRING, 4090, LANG_GERMAN)], key=str))
        flags = self.pe.OPTIONAL_HEADER.DllCharacteristics
        self.assertEqual(flags & (DYNAMIC_BASE | NX_COMPAT), DYNAMIC_BASE | NX_COMPAT)
        self.assertIn(b".reloc", [s.Name.rstrip(b"\0") for s in self.pe.sections])
        self.assertEqual(self.pe.FILE_HEADER.PointerToSymbolTable, 0, "not stripped")

    def test_same_code_as_the_bootstrap(self):
        if not os.path.isfile(FULL):
            self.skipTest(f"{FULL} not built")
        full = pefile.PE(FULL)
        for a, b in zip(self.pe.sections, full.sections):
            if a.Name.rstrip(b"\0") in (b".rsrc", b".reloc"):
                continue
            self.assertEqual(a.get_data(), b.get_data(), a.Name)


class BuiltImage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="pe-readback-")
        rng = random.Random(11)
        cls.payload = {}
        args = []
        for row in range(1, 17):
            size = [0, 1, 7, 4096, 70001][row % 5] + row
            data = bytes(rng.getrandbits(8) for _ in range(size))
            path = os.path.join(cls.dir, f"row{row}")
            with open(path, "wb") as f:
                f.write(data)
            cls.payload[f"TEST{row}"] = data
            args += ["--file", f"Test{row}", path]
        ico, cls.icon_images = icon_file()
        ico_path = os.path.join(cls.dir, "set.ico")
        with open(ico_path, "wb") as f:
            f.write(ico)
        args += ["--icon", ico_path, "--version", "1.2.3.4", "5.6.7.8"]
        args += [VERSION_FIELDS[k] for k in (b"CompanyName", b"ProductName", b"FileDescription", b"LegalCopyright")]
        cls.out = os.path.join(cls.dir, "set.exe")
        code, text = probe("build", STUB, cls.out, *args)
        if code != 0:
            raise AssertionError(f"pe_probe build failed: {text}")
        cls.pe = pefile.PE(cls.out)
        cls.stub = pefile.PE(STUB)
        cls.found = resources(cls.pe)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def test_checksum(self):
        self.assertEqual(self.pe.OPTIONAL_HEADER.CheckSum, self.pe.generate_checksum())
        self.assertEqual(probe("checksum", self.out), (0, f"0x{self.pe.generate_checksum():08X}"))

    def test_layout(self):
        sections = self.pe.sections
        names = [s.Name.rstrip(b"\0") for s in sections]
        stub_names = [s.Name.rstrip(b"\0") for s in self.stub.sections]
        self.assertEqual(names[-1], b".rsrc")
        self.assertEqual(sorted(names), sorted(stub_names))
        alignment = self.pe.OPTIONAL_HEADER.SectionAlignment
        for before, after in zip(sections, sections[1:]):
            self.assertEqual(after.VirtualAddress, align(before.VirtualAddress + before.Misc_VirtualSize, alignment),
                             f"{after.Name} does not follow {before.Name}")
        last = sections[-1]
        self.assertEqual(self.pe.OPTIONAL_HEADER.SizeOfImage, align(last.VirtualAddress + last.Misc_VirtualSize, alignment))
        self.assertEqual(last.PointerToRawData + last.SizeOfRawData, len(self.pe.__data__))
        res = self.pe.OPTIONAL_HEADER.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]]
        self.assertEqual((res.VirtualAddress, res.Size), (last.VirtualAddress, last.Misc_VirtualSize))
        reloc = self.pe.OPTIONAL_HEADER.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_BASERELOC"]]
        reloc_section = sections[names.index(b".reloc")]
        self.assertEqual(reloc.VirtualAddress, reloc_section.VirtualAddress)
        # Every section but the resources holds the stub's bytes.
        for s in self.stub.sections:
            if s.Name.rstrip(b"\0") != b".rsrc":
                self.assertEqual(sections[names.index(s.Name.rstrip(b"\0"))].get_data(), s.get_data(), s.Name)
        # pefile reads the moved relocations as the stub's.
        self.assertEqual([(r.struct.VirtualAddress, len(r.entries)) for r in self.pe.DIRECTORY_ENTRY_BASERELOC],
                         [(r.struct.VirtualAddress, len(r.entries)) for r in self.stub.DIRECTORY_ENTRY_BASERELOC])

    def test_payload(self):
        for name, data in self.payload.items():
            self.assertEqual(self.found[("FILE", name, 0)][:2], (data, 0), name)
        self.assertEqual(len([k for k in self.found if k[0] == "FILE"]), 16)

    def test_directory_order_and_data_alignment(self):
        def check(directory, where):
            entries = directory.entries
            self.assertEqual([sort_key(e) for e in entries], sorted(sort_key(e) for e in entries), where)
            named = [e for e in entries if e.name is not None]
            self.assertEqual(directory.struct.NumberOfNamedEntries, len(named), where)
            for e in entries:
                if hasattr(e, "directory"):
                    check(e.directory, f"{where}/{e.name or e.id}")
        check(self.pe.DIRECTORY_ENTRY_RESOURCE, "")
        for key, (_, _, rva) in self.found.items():
            self.assertEqual(rva % 8, 0, key)

    def test_stub_resources_carried(self):
        for key, value in resources(self.stub).items():
            self.assertEqual(self.found[key][0], value[0], key)

    def test_version(self):
        fixed = self.pe.VS_FIXEDFILEINFO[0]
        self.assertEqual((fixed.FileVersionMS, fixed.FileVersionLS), (0x00010002, 0x00030004))
        self.assertEqual((fixed.ProductVersionMS, fixed.ProductVersionLS), (0x00050006, 0x00070008))
        strings = {}
        translations = []
        for info in self.pe.FileInfo[0]:
            if info.Key == b"StringFileInfo":
                for table in info.StringTable:
                    self.assertEqual(table.LangID.upper(), b"040704B0")
                    strings.update(table.entries)
            elif info.Key == b"VarFileInfo":
                for var in info.Var:
                    translations.append(var.entry)
        self.assertEqual({k: v.decode("utf-8") for k, v in strings.items()}, VERSION_FIELDS)
        self.assertEqual(translations, [{b"Translation": "0x0407 0x04b0"}])
        self.assertIn((RT_VERSION, 1, LANG_GERMAN), self.found)

    def test_icons(self):
        for n, image in enumerate(self.icon_images, start=1):
            self.assertEqual(self.found[(RT_ICON, n, LANG_GERMAN)][0], image)
        group = self.found[(RT_GROUP_ICON, 1, LANG_GERMAN)][0]
        self.assertEqual(struct.unpack_from("<HHH", group), (0, 1, 2))
        for n, image in enumerate(self.icon_images):
            entry = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * n)
            self.assertEqual(entry[6], len(image))
            self.assertEqual(entry[7], n + 1)


if __name__ == "__main__":
    missing = [p for p in (STUB,) if not os.path.isfile(p)]
    if not PROBE or missing:
        print(f"skipped: {STUB} is missing; build the windows preset (cmake --preset windows && "
              f"cmake --build --preset windows) to read real images back with pefile")
        sys.exit(SKIPPED)
    unittest.main(verbosity=2)
