"""mkbootstrap from end to end: a product folder made here, with the demo
second stage of the Windows build, built into a real bootstrap executable
from the Windows build's stub.

BuildSet.test_build makes the set (a CTest fixture); the other classes use
what it left in MKB_WORK/set and each run as a CTest test of their own.
"""

import os
import re
import shutil
import struct
import subprocess
import time
import unittest

import mkbtest

# A fixed signing time within the validity of the test certificates, which
# are made at test time and valid from then on: a whole minute an hour ahead.
SIGNING_TIME_SECONDS = (int(time.time()) // 60 + 60) * 60
SIGNING_TIME = str(SIGNING_TIME_SECONDS)
SIGNING_TIME_TEXT = "{} {:2d} {} GMT".format(  # as osslsigncode shows it
    time.strftime("%b", time.gmtime(SIGNING_TIME_SECONDS)), time.gmtime(SIGNING_TIME_SECONDS).tm_mday,
    time.strftime("%H:%M:%S %Y", time.gmtime(SIGNING_TIME_SECONDS)))
ROW_LINE = re.compile(r"^\[\s*(\d+)/16\] (\S+)\s+(\S+)\s+<- (\S+)\s+")
IDENTITY_TYPES = ("#3", "#14", "#16")  # icon, icon group, version


def set_dir():
    return os.path.join(mkbtest.setting("MKB_WORK"), "set")


def built():
    """(product folder, the executable BuildSet made)."""
    folder = set_dir()
    exe = os.path.join(folder, "out", "Setup_Fennimor.exe")
    if not os.path.isfile(exe):
        raise AssertionError(f"{exe} missing: the mkbootstrap.build_set test has not passed")
    return os.path.join(folder, "product"), exe


def read(path):
    with open(path, "rb") as f:
        return f.read()


class BuildSet(unittest.TestCase):
    def test_build(self):
        folder = mkbtest.fresh_dir(set_dir())
        product = os.path.join(folder, "product")
        files = mkbtest.make_product(product, read(mkbtest.second_stage_path()))
        out = mkbtest.fresh_dir(os.path.join(folder, "out"))
        exe = os.path.join(out, "Setup_Fennimor.exe")
        r = mkbtest.build(product, exe)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertEqual(mkbtest.listing(out), ["Setup_Fennimor.exe"])

        # One progress line per row, naming the file it came from; the rows
        # compressed here come as they are done.
        rows = [ROW_LINE.match(line) for line in r.stdout.splitlines() if line.startswith("[")]
        self.assertTrue(all(rows), r.stdout)
        rows.sort(key=lambda m: int(m.group(1)))
        self.assertEqual([m.group(3) for m in rows], [row.staged for row in mkbtest.ROWS])
        sources = {m.group(3): m.group(4) for m in rows}
        for staged, raw in mkbtest.RAW_NAMES.items():
            self.assertEqual(sources[staged], raw or staged)
        compressed_here = [line for line in r.stdout.splitlines() if re.search(r"% saved \(-9\), \d+\.\d\d s$", line)]
        self.assertEqual(len(compressed_here),
                         sum(1 for raw in mkbtest.RAW_NAMES.values() if raw), r.stdout)
        self.assertIn("16 rows: 5 compressed here, 11 taken as is", r.stdout)
        self.assertIn("all 16 rows verified", r.stdout)
        self.assertRegex(r.stdout, r"sha256 [0-9a-f]{64}")
        self.assertEqual(r.stderr, "")

        # The resources are the staged files: checked here without the tool.
        everything = mkbtest.resources(exe)
        resources = mkbtest.file_resources(exe)
        self.assertEqual(sorted(resources), sorted(row.stored_name for row in mkbtest.ROWS))
        for row in mkbtest.ROWS:
            (entry,) = resources[row.stored_name]
            self.assertEqual((entry.lang, entry.sublang), (0, 0))
            raw = mkbtest.RAW_NAMES.get(row.staged)
            if raw:
                self.assertEqual(entry.data[:4], b"!HZL")
                self.assertEqual(int.from_bytes(entry.data[4:8], "little"), len(files[raw]))
            else:
                self.assertEqual(entry.data, files[row.staged], row.staged)
        # The stub's own resources came along; no icon or version was asked for.
        self.assertIn(("#24", "#1"), everything)
        self.assertIn("#6", {rtype for rtype, _ in everything})
        self.assertEqual([key for key in everything if key[0] in IDENTITY_TYPES], [])


class Reproducible(unittest.TestCase):
    def test_same_bytes_from_another_build_and_product_folder(self):
        product, exe = built()
        work = mkbtest.work_dir("reproducible")
        moved = os.path.join(work, "elsewhere", "product")
        shutil.copytree(product, moved)
        again = os.path.join(work, "again.exe")
        # Another folder, another working folder, one thread instead of all.
        r = mkbtest.run_tool(os.path.relpath(moved, work), "-o", "again.exe", "--stub",
                             mkbtest.stub_path(), "--jobs", "1", cwd=work)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        a, b = read(exe), read(again)
        self.assertEqual(len(a), len(b))
        if a != b:
            at = next(i for i in range(len(a)) if a[i] != b[i])
            self.fail(f"two builds of the same set differ at byte {at:#x}")

    def test_no_time_stamps(self):
        _, exe = built()
        pefile = mkbtest.import_pefile()
        pe = pefile.PE(exe)
        self.assertEqual(pe.FILE_HEADER.TimeDateStamp, 0)
        stamps = []

        def walk(directory):
            stamps.append(directory.struct.TimeDateStamp)
            for entry in directory.entries:
                if hasattr(entry, "directory"):
                    walk(entry.directory)
        walk(pe.DIRECTORY_ENTRY_RESOURCE)
        self.assertGreater(len(stamps), 16)
        self.assertEqual(set(stamps), {0})
        for d in getattr(pe, "DIRECTORY_ENTRY_DEBUG", []):
            self.assertEqual(d.struct.TimeDateStamp, 0)


class VerifyBuilt(unittest.TestCase):
    def setUp(self):
        self.product, self.exe = built()
        self.work = mkbtest.work_dir("verify_built")

    def verify(self, exe, product=None):
        return mkbtest.verify(exe, product or self.product)

    def test_built_set_verifies(self):
        r = self.verify(self.exe)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("16 of 16 rows match", r.stdout)

    def test_altered_resources(self):
        resources = mkbtest.file_resources(self.exe)
        # name: (resource, byte to flip counted from the resource's start)
        cases = {"stored text": ("TEST4", 10), "compressed second stage": ("TEST15", 200),
                 "last byte of the list": ("TEST16", -1)}
        for name, (res, at) in cases.items():
            with self.subTest(name):
                entry = resources[res][0]
                data = bytearray(read(self.exe))
                pos = entry.offset + (at if at >= 0 else len(entry.data) + at)
                data[pos] ^= 0x20
                path = os.path.join(self.work, name.replace(" ", "_") + ".exe")
                mkbtest.write_file(path, data)
                r = self.verify(path)
                self.assertEqual(r.returncode, 1, r.stdout)
                mismatched = [line for line in r.stdout.splitlines()
                              if line.startswith("[") and "MISMATCH" in line]
                self.assertEqual(len(mismatched), 1, r.stdout)
                self.assertIn(f" {res} ", mismatched[0])

    def test_other_product_folder(self):
        other = os.path.join(self.work, "product")
        shutil.copytree(self.product, other)
        with open(os.path.join(other, "Fennimor.exe"), "r+b") as f:
            f.seek(1000)
            byte = f.read(1)
            f.seek(1000)
            f.write(bytes([byte[0] ^ 1]))
        r = self.verify(self.exe, other)
        self.assertEqual(r.returncode, 1)
        self.assertIn("differs from Fennimor.exe at byte 1,000", r.stdout)


class Signed(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.product, cls.exe = built()
        cls.work = mkbtest.work_dir("signed")
        cls.cert = os.path.join(cls.work, "cert.pem")
        key = os.path.join(cls.work, "key.pem")
        cls.password = os.path.join(cls.work, "password")
        cls.p12 = os.path.join(cls.work, "release.p12")
        mkbtest.write_file(cls.password, "geheim\n")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes",
                        "-keyout", key, "-out", cls.cert, "-days", "30",
                        "-subj", "/CN=mkbootstrap test signing",
                        "-addext", "extendedKeyUsage=codeSigning"],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["openssl", "pkcs12", "-export", "-inkey", key, "-in", cls.cert,
                        "-out", cls.p12, "-passout", f"file:{cls.password}"], check=True)
        cls.signed = os.path.join(cls.work, "signed.exe")
        cls.result = cls.sign(cls.signed)

    @classmethod
    def sign(cls, target, password=None):
        return mkbtest.build(cls.product, target, "--sign", cls.p12,
                             "--password-file", password or cls.password,
                             "--signing-time", SIGNING_TIME)

    def osslsigncode_verify(self, path):
        return subprocess.run(["osslsigncode", "verify", "-CAfile", self.cert, "-in", path],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)

    def test_signature_verifies(self):
        self.assertEqual(self.result.returncode, 0, self.result.stdout + self.result.stderr)
        self.assertIn("signed with", self.result.stdout)
        r = self.osslsigncode_verify(self.signed)
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertIn("Signature verification: ok", r.stdout)
        self.assertIn("mkbootstrap test signing", r.stdout)
        self.assertIn(f"Signing time: {SIGNING_TIME_TEXT}", r.stdout)
        # The same check refuses the unsigned build.
        self.assertNotEqual(self.osslsigncode_verify(self.exe).returncode, 0)

    def test_resources_still_verify(self):
        self.assertEqual(self.result.returncode, 0, self.result.stderr)
        r = mkbtest.verify(self.signed, self.product)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)

    def test_only_the_signature_is_added(self):
        self.assertEqual(self.result.returncode, 0, self.result.stderr)
        unsigned, signed = read(self.exe), read(self.signed)
        self.assertIsNone(mkbtest.differs_beyond_signature(unsigned, signed))
        self.assertGreater(len(signed), len(unsigned))

    def test_signing_with_a_fixed_time_is_reproducible(self):
        self.assertEqual(self.result.returncode, 0, self.result.stderr)
        again = os.path.join(self.work, "again.exe")
        r = self.sign(again)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(read(again), read(self.signed))

    def test_wrong_password_writes_nothing(self):
        wrong = os.path.join(self.work, "wrong")
        mkbtest.write_file(wrong, "falsch\n")
        out = mkbtest.fresh_dir(os.path.join(self.work, "wrong-out"))
        r = self.sign(os.path.join(out, "x.exe"), password=wrong)
        self.assertEqual(r.returncode, 1, r.stdout)
        self.assertIn("password", r.stderr)
        self.assertEqual(mkbtest.listing(out), [])
        # Refused before the first row was looked at, let alone compressed.
        self.assertNotIn("[", r.stdout)


def with_checksum(data):
    """data with its PE checksum made right, so that only what else was
    changed can be found."""
    pefile = mkbtest.import_pefile()
    pe = pefile.PE(data=bytes(data), fast_load=True)
    checksum = pe.generate_checksum()
    offset = pe.OPTIONAL_HEADER.get_file_offset() + 64
    pe.close()
    out = bytearray(data)
    struct.pack_into("<I", out, offset, checksum)
    return bytes(out)


def section_offset(data, name):
    pefile = mkbtest.import_pefile()
    pe = pefile.PE(data=bytes(data), fast_load=True)
    try:
        for s in pe.sections:
            if s.Name.rstrip(b"\0") == name:
                return s.PointerToRawData
    finally:
        pe.close()
    raise AssertionError(f"no section {name!r}")


def flipped(data, at):
    out = bytearray(data)
    out[at] ^= 0x01
    return bytes(out)


def with_signature_of(unsigned, signed):
    """unsigned carrying the certificate table of signed, as a signer would
    put it there: padded to 8 bytes, the directory entry pointing at it."""
    _, offset, size, _ = mkbtest.security_directory(signed)
    out = bytearray(unsigned) + bytes(-len(unsigned) % 8)
    entry, _, _, _ = mkbtest.security_directory(unsigned)
    struct.pack_into("<II", out, entry, len(out), size)
    return with_checksum(out + signed[offset:offset + size])


class WholeFile(unittest.TestCase):
    """--verify proves the whole file, not only its rows: every case below
    leaves all sixteen rows matching, and must still fail."""

    @classmethod
    def setUpClass(cls):
        cls.product, cls.exe = built()
        cls.work = mkbtest.work_dir("whole_file")
        key, cls.cert = os.path.join(cls.work, "key.pem"), os.path.join(cls.work, "cert.pem")
        cls.password, cls.p12 = os.path.join(cls.work, "password"), os.path.join(cls.work, "c.p12")
        mkbtest.write_file(cls.password, "geheim\n")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                        "-out", cls.cert, "-days", "30", "-subj", "/CN=mkbootstrap whole file",
                        "-addext", "extendedKeyUsage=codeSigning"],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["openssl", "pkcs12", "-export", "-inkey", key, "-in", cls.cert,
                        "-out", cls.p12, "-passout", f"file:{cls.password}"], check=True)
        cls.signed = os.path.join(cls.work, "signed.exe")
        r = mkbtest.build(cls.product, cls.signed, "--sign", cls.p12, "--password-file",
                          cls.password, "--signing-time", SIGNING_TIME)
        if r.returncode != 0:
            raise AssertionError(r.stdout + r.stderr)
        # Another product, one text changed, built unsigned.
        cls.other = os.path.join(cls.work, "other")
        shutil.copytree(cls.product, cls.other)
        with open(os.path.join(cls.other, "Vertrag.txt"), "ab") as f:
            f.write(b"Nachtrag\r\n")
        cls.other_exe = os.path.join(cls.work, "other.exe")
        r = mkbtest.build(cls.other, cls.other_exe)
        if r.returncode != 0:
            raise AssertionError(r.stdout + r.stderr)

    def test_the_files_as_built_verify(self):
        for exe, product in ((self.exe, self.product), (self.signed, self.product),
                             (self.other_exe, self.other)):
            with self.subTest(exe):
                r = mkbtest.verify(exe, product)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                self.assertIn("image: ok", r.stdout)
        self.assertIn("signature: ok", mkbtest.verify(self.signed, self.product).stdout)

    def test_damaged_files_are_refused(self):
        unsigned, signed = read(self.exe), read(self.signed)
        text = section_offset(unsigned, b".text") + 0x40
        manifest = mkbtest.resources(self.exe)[("#24", "#1")][0].offset + 8
        # name: (the file, its product folder, text of the fault)
        cases = {
            "code byte flipped, checksum made right": (
                with_checksum(flipped(unsigned, text)), self.product, "in section .text"),
            "code byte flipped": (flipped(unsigned, text), self.product, "PE checksum does not match"),
            "byte of the stub's own resource flipped, checksum made right": (
                with_checksum(flipped(unsigned, manifest)), self.product, "the stub's own resource"),
            "byte appended, checksum made right": (
                with_checksum(unsigned + b"\0"), self.product, "follow the image"),
            "signed, then a code byte flipped, checksum made right": (
                with_checksum(flipped(signed, text)), self.product, "in section .text"),
            "signed, then a byte appended": (signed + b"\0", self.product,
                                             "does not end at the end of the file"),
            # Everything but the digest is right here: the image is the
            # stub's, the rows are the other folder's, the checksum and the
            # certificate table are well formed.
            "another file's signature": (with_signature_of(read(self.other_exe), signed), self.other,
                                         "osslsigncode verify refuses"),
        }
        for name, (data, product, fault) in cases.items():
            with self.subTest(name):
                path = os.path.join(self.work, name.replace(" ", "_").replace(",", "") + ".exe")
                mkbtest.write_file(path, data)
                r = mkbtest.verify(path, product)
                self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
                self.assertIn("16 of 16 rows match", r.stdout)
                self.assertIn(fault, r.stdout)


class Identity(unittest.TestCase):
    """--icon and the version fields, read back with pefile."""

    @classmethod
    def setUpClass(cls):
        cls.product, cls.plain = built()
        cls.work = mkbtest.work_dir("identity")
        cls.icon = mkbtest.write_file(os.path.join(cls.work, "set.ico"), mkbtest.icon_file())
        cls.exe = os.path.join(cls.work, "Setup_Fennimor.exe")
        cls.result = mkbtest.build(cls.product, cls.exe, "--icon", cls.icon,
                                   "--file-version", "2.5.1.7", "--product-version", "2.5",
                                   "--company", "Fennimor GmbH", "--product-name", "Fennimor",
                                   "--description", "Fennimor Einrichtung",
                                   "--copyright", "© 2026 Fennimor GmbH")

    def test_icon_group_and_images(self):
        self.assertEqual(self.result.returncode, 0, self.result.stderr)
        res = mkbtest.resources(self.exe)
        icons = sorted(name for rtype, name in res if rtype == "#3")
        self.assertEqual(icons, ["#1", "#2"])
        (group,) = res[("#14", "#1")]
        reserved, kind, count = struct.unpack_from("<HHH", group.data)
        self.assertEqual((reserved, kind, count), (0, 1, 2))
        with open(self.icon, "rb") as f:
            ico = f.read()
        first = res[("#3", "#1")][0].data
        self.assertEqual(first, ico[6 + 16 * 2:6 + 16 * 2 + len(first)])

    def test_version_fields(self):
        self.assertEqual(self.result.returncode, 0, self.result.stderr)
        pefile = mkbtest.import_pefile()
        pe = pefile.PE(self.exe)
        fixed = pe.VS_FIXEDFILEINFO[0]
        self.assertEqual((fixed.FileVersionMS, fixed.FileVersionLS), (0x00020005, 0x00010007))
        self.assertEqual((fixed.ProductVersionMS, fixed.ProductVersionLS), (0x00020005, 0))
        strings = {}
        for info in pe.FileInfo[0]:
            for table in getattr(info, "StringTable", []):
                strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
        self.assertEqual(strings.get("CompanyName"), "Fennimor GmbH")
        self.assertEqual(strings.get("ProductName"), "Fennimor")
        self.assertEqual(strings.get("FileDescription"), "Fennimor Einrichtung")
        self.assertEqual(strings.get("LegalCopyright"), "© 2026 Fennimor GmbH")
        self.assertEqual(strings.get("FileVersion"), "2.5.1.7")

    def test_payload_and_checks_unchanged(self):
        self.assertEqual(self.result.returncode, 0, self.result.stderr)
        self.assertEqual(mkbtest.file_resources(self.exe).keys(),
                         mkbtest.file_resources(self.plain).keys())
        r = mkbtest.verify(self.exe, self.product)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        pefile = mkbtest.import_pefile()
        pe = pefile.PE(self.exe)
        self.assertEqual(pe.OPTIONAL_HEADER.CheckSum, pe.generate_checksum())


if __name__ == "__main__":
    unittest.main()
