"""mkbootstrap --list: what a built set holds, read from the file alone and
compared here with the file's resources as pefile reads them; and the
files that are no set, each refused with what is wrong, never listed."""

import hashlib
import json
import os
import struct
import subprocess
import unittest

import mkbtest
import test_built

HEAD_SIZE = 8  # "!HZL" and the declared size


def expected_rows(exe):
    """The rows as the file holds them: (row, resource, staged, stored size,
    expanded size or None, sha256 of the stored bytes)."""
    resources = mkbtest.file_resources(exe)
    rows = []
    for row in mkbtest.ROWS:
        (entry,) = resources[row.stored_name]
        expanded = struct.unpack_from("<i", entry.data, 4)[0] if row.compressed else None
        rows.append((row.number, row.resource, row.staged, len(entry.data), expanded,
                     hashlib.sha256(entry.data).hexdigest()))
    return rows


def list_set(path, *args):
    return mkbtest.run_tool("--list", path, *args)


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)
    return path


def replaced_once(data, old, new):
    at = data.find(old)
    if at < 0 or data.find(old, at + 1) >= 0:
        raise AssertionError(f"{old!r} is not in the file exactly once")
    return data[:at] + new + data[at + len(old):]


class ListBuilt(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.product, cls.exe = test_built.built()
        cls.work = mkbtest.work_dir("list")

    def test_formats_give_the_files_rows_in_order(self):
        want = expected_rows(self.exe)
        data = test_built.read(self.exe)

        r = list_set(self.exe, "--format", "json", "--stub", mkbtest.stub_path())
        self.assertEqual(r.returncode, 0, r.stderr)
        doc = json.loads(r.stdout)
        self.assertEqual(doc["format"], 1)
        self.assertEqual((doc["size"], doc["sha256"]), (len(data), hashlib.sha256(data).hexdigest()))
        got = [(x["row"], x["resource"], x["staged"], x["stored_size"], x["expanded_size"], x["sha256"])
               for x in doc["rows"]]
        self.assertEqual(got, want)
        self.assertEqual(doc["stub"]["state"], "ours")
        self.assertEqual(doc["checksum"]["ok"], True)
        self.assertEqual(doc["checksum"]["stored"], doc["checksum"]["computed"])
        self.assertIsNone(doc["signature"])
        self.assertEqual(doc["version"], {"file": None, "product": None})
        self.assertEqual((doc["level"], doc["level_recorded"]), (9, False))

        r = list_set(self.exe, "--format", "tsv", "--stub", mkbtest.stub_path())
        self.assertEqual(r.returncode, 0, r.stderr)
        records = [line.split("\t") for line in r.stdout.splitlines()]
        got = [(int(f[1]), f[2], f[3], int(f[4]), None if f[5] == "-" else int(f[5]), f[6])
               for f in records if f[0] == "row"]
        self.assertEqual(got, want)
        kinds = {f[0]: f[1:] for f in records if f[0] != "row"}
        self.assertEqual(kinds["stub"][0], "ours")
        self.assertEqual(kinds["checksum"][0], "ok")
        self.assertEqual(kinds["signature"], ["none"])

        r = list_set(self.exe, "--stub", mkbtest.stub_path())
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = [line.split() for line in r.stdout.splitlines()]
        got = [(int(f[0]), f[1], f[2], int(f[3].replace(",", "")),
                None if f[4] == "-" else int(f[4].replace(",", "")), f[5])
               for f in lines if f and f[0].isdigit()]
        self.assertEqual(got, want)
        self.assertIn("stub: ours:", r.stdout)
        self.assertIn("signature: none", r.stdout)

    def test_what_the_file_says_of_itself(self):
        """A changed code byte: the rows still list, but the stub and the
        checksum say so; a stub not given is told as unchecked, and one
        named that cannot be read is an error."""
        data = test_built.read(self.exe)
        text = test_built.section_offset(data, b".text") + 0x40
        changed = write(os.path.join(self.work, "changed.exe"), test_built.flipped(data, text))
        r = list_set(changed, "--format", "json", "--stub", mkbtest.stub_path())
        self.assertEqual(r.returncode, 0, r.stderr)
        doc = json.loads(r.stdout)
        self.assertEqual(len(doc["rows"]), len(mkbtest.ROWS))
        self.assertEqual(doc["stub"]["state"], "not-ours")
        self.assertFalse(doc["checksum"]["ok"])
        self.assertNotEqual(doc["checksum"]["stored"], doc["checksum"]["computed"])

        fixed = write(os.path.join(self.work, "fixed.exe"), test_built.with_checksum(test_built.read(changed)))
        doc = json.loads(list_set(fixed, "--format", "json", "--stub", mkbtest.stub_path()).stdout)
        self.assertTrue(doc["checksum"]["ok"])
        self.assertEqual(doc["stub"]["state"], "not-ours")
        self.assertIn("section .text", doc["stub"]["text"])

        # The native tool has no stub beside it.
        doc = json.loads(list_set(self.exe, "--format", "json").stdout)
        self.assertEqual(doc["stub"]["state"], "unchecked")

        r = list_set(self.exe, "--stub", os.path.join(self.work, "no-such-stub.exe"))
        self.assertEqual(r.returncode, 1, r.stdout)
        self.assertEqual(r.stdout, "")

    def test_version_of_the_set(self):
        out = os.path.join(self.work, "versioned.exe")
        r = mkbtest.build(self.product, out, "--file-version", "1.2.3.4", "--product-version", "5.6")
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        doc = json.loads(list_set(out, "--format", "json").stdout)
        self.assertEqual(doc["version"], {"file": "1.2.3.4", "product": "5.6.0.0"})
        self.assertIn("version: file 1.2.3.4, product 5.6.0.0", list_set(out).stdout)

    def test_files_that_are_no_set(self):
        data = test_built.read(self.exe)
        resources = mkbtest.file_resources(self.exe)
        first = resources[mkbtest.ROWS[0].stored_name][0]
        setup = resources["TEST15"][0]
        name3 = "TEST3".encode("utf-16-le")
        # name: (bytes, what the error must say)
        cases = {
            "text": (b"[General]\r\nProduct=Fennimor\r\n", "not a Windows executable"),
            "empty": (b"", "not a Windows executable"),
            "DLL": (mkbtest.tiny_pe(characteristics=0x2102), "a DLL"),
            "64-bit image": (mkbtest.tiny_pe(machine=0x8664, pe32plus=True), "64-bit"),
            "another program": (test_built.read(mkbtest.second_stage_path()),
                                "a Windows program with none of the set's FILE resources"),
            "the stub": (test_built.read(mkbtest.stub_path()), "the bootstrap stub without rows"),
            "cut short": (data[:len(data) // 2], "cut short"),
            "cut inside the headers": (data[:300], "not a Windows executable"),
            "a row missing": (replaced_once(data, b"\x05\x00" + name3, b"\x05\x00" + "XEST3".encode("utf-16-le")),
                              "rows missing: row 3 (Test3, Liesmich.txt)"),
            "a compressed row's head damaged": (
                data[:first.offset] + b"!HZX" + data[first.offset + 4:],
                "damaged heads: row 1 (Test1, Fennimor.ex_): it does not begin with \"!HZL\""),
            "a negative declared size": (
                data[:setup.offset + 4] + struct.pack("<i", -5) + data[setup.offset + HEAD_SIZE:],
                "row 15 (Test15, Setup.ex_): its head declares a negative size"),
        }
        for name, (content, fault) in cases.items():
            with self.subTest(name):
                path = write(os.path.join(self.work, name.replace(" ", "_") + ".exe"), content)
                for fmt in ("text", "json"):
                    r = list_set(path, "--format", fmt)
                    self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
                    self.assertEqual(r.stdout, "")
                    self.assertIn(f"mkbootstrap: error: {path} is ", r.stderr)
                    self.assertIn(fault, r.stderr)

    def test_missing_file(self):
        r = list_set(os.path.join(self.work, "absent.exe"))
        self.assertEqual(r.returncode, 1)
        self.assertIn("absent.exe", r.stderr)


class ListUsage(unittest.TestCase):
    CASES = [
        (["--list"], "--list needs one SET.exe"),
        (["--list", "a.exe", "b.exe"], "--list needs one SET.exe"),
        (["--list", "a.exe", "--format", "markdown"], "--format takes text, tsv or json with --list"),
        (["--check", "dir", "--format", "json"], "--format goes with --list and --print-table"),
        (["--list", "a.exe", "--verify"], "choose one of"),
        (["--list", "a.exe", "-o", "x.exe"], "--output go(es) with building only"),
    ]

    def test_usage_errors(self):
        for args, message in self.CASES:
            with self.subTest(args):
                r = mkbtest.run_tool(*args)
                self.assertEqual(r.returncode, 2, r.stdout + r.stderr)
                self.assertIn(message, r.stderr)


if __name__ == "__main__":
    unittest.main()


class VerifyAlone(unittest.TestCase):
    """--verify SET.exe without its product folder: every compressed row
    must expand to its declared size, and the file must be the stub's with
    a right checksum and a signature whose digest is the file's."""

    @classmethod
    def setUpClass(cls):
        cls.product, cls.exe = test_built.built()
        cls.work = mkbtest.work_dir("verify_alone")
        key, cert = os.path.join(cls.work, "key.pem"), os.path.join(cls.work, "cert.pem")
        password, p12 = os.path.join(cls.work, "password"), os.path.join(cls.work, "c.p12")
        with open(password, "w") as f:
            f.write("geheim\n")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                        "-out", cert, "-days", "30", "-subj", "/CN=mkbootstrap verify alone",
                        "-addext", "extendedKeyUsage=codeSigning"],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["openssl", "pkcs12", "-export", "-inkey", key, "-in", cert,
                        "-out", p12, "-passout", f"file:{password}"], check=True)
        cls.signed = os.path.join(cls.work, "signed.exe")
        r = mkbtest.build(cls.product, cls.signed, "--sign", p12, "--password-file", password,
                          "--signing-time", test_built.SIGNING_TIME)
        if r.returncode != 0:
            raise AssertionError(r.stdout + r.stderr)

    def verify(self, path):
        return mkbtest.run_tool("--verify", path, "--stub", mkbtest.stub_path())

    def test_sets_as_built_verify(self):
        for exe in (self.exe, self.signed):
            with self.subTest(exe):
                r = self.verify(exe)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                self.assertIn("16 of 16 rows sound", r.stdout)
                self.assertIn("image: ok", r.stdout)
        self.assertIn("signature: ok", self.verify(self.signed).stdout)

    def test_damaged_sets_are_refused(self):
        unsigned, signed = test_built.read(self.exe), test_built.read(self.signed)
        text = test_built.section_offset(unsigned, b".text") + 0x40
        setup = mkbtest.file_resources(self.exe)["TEST15"][0]
        declared = struct.unpack_from("<i", unsigned, setup.offset + 4)[0]
        liesmich = mkbtest.file_resources(self.signed)["TEST3"][0].offset
        # name: (bytes, rows sound, text of the fault)
        cases = {
            "declared size one more than the stream gives, checksum made right": (
                test_built.with_checksum(unsigned[:setup.offset + 4] + struct.pack("<i", declared + 1) +
                                         unsigned[setup.offset + HEAD_SIZE:]),
                15, "[15/16] TEST15  Setup.ex_                MISMATCH: resource TEST15"),
            "code byte flipped, checksum made right": (
                test_built.with_checksum(test_built.flipped(unsigned, text)), 16, "in section .text"),
            "code byte flipped": (test_built.flipped(unsigned, text), 16, "PE checksum does not match"),
            "byte appended, checksum made right": (
                test_built.with_checksum(unsigned + b"\0"), 16, "follow the image"),
            "signed, then a row's byte flipped, checksum made right": (
                test_built.with_checksum(test_built.flipped(signed, liesmich)), 16,
                "signature: MISMATCH: osslsigncode verify refuses"),
        }
        for name, (data, sound, fault) in cases.items():
            with self.subTest(name):
                path = write(os.path.join(self.work, name.replace(" ", "_").replace(",", "") + ".exe"), data)
                r = self.verify(path)
                self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
                self.assertIn(f"{sound} of 16 rows sound", r.stdout)
                self.assertIn(fault, r.stdout)

    def test_a_file_that_is_no_set(self):
        r = self.verify(mkbtest.stub_path())
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        self.assertIn("is not a set: it is the bootstrap stub without rows", r.stderr)


class Extract(unittest.TestCase):
    """--extract SET.exe DIR: the rows under their staged names, byte for
    byte; all or nothing; never over a name already in DIR without -f, and
    never through a link."""

    @classmethod
    def setUpClass(cls):
        cls.product, cls.exe = test_built.built()
        cls.work = mkbtest.work_dir("extract")
        cls.stored = {row.staged: mkbtest.file_resources(cls.exe)[row.stored_name][0].data
                      for row in mkbtest.ROWS}

    def extract(self, target, *args, exe=None):
        return mkbtest.run_tool("--extract", exe or self.exe, target, *args)

    def assert_rows_written(self, target, expand):
        want = dict(self.stored)
        if expand:
            want["Setup.exe"] = test_built.read(os.path.join(self.product, "Setup.exe"))
        self.assertEqual(sorted(os.listdir(target)), sorted(want))
        for name, data in want.items():
            self.assertEqual(test_built.read(os.path.join(target, name)), data, name)

    def test_rows_under_their_staged_names(self):
        for expand in (False, True):
            with self.subTest(expand=expand):
                target = os.path.join(self.work, f"new-{expand}")
                r = self.extract(target, *(["--expand"] if expand else []))
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                self.assert_rows_written(target, expand)
                self.assertIn(f"wrote {len(self.stored) + expand} files", r.stdout)

    def test_names_taken_in_dir(self):
        outside = os.path.join(self.work, "outside.txt")

        def file(name, data=b"eigene Datei\r\n"):
            return lambda d: write(os.path.join(d, name), data)

        def folder(name):
            return lambda d: os.mkdir(os.path.join(d, name))

        def link(name):
            return lambda d: os.symlink(outside, os.path.join(d, name))

        # name: (what is in DIR first, -f given, exit status expected)
        cases = {
            "a file of a row's name": (file("Setup.lst"), False, 1),
            "a file of a row's name, -f": (file("Setup.lst"), True, 0),
            "Setup.exe with --expand": (file("Setup.exe"), False, 1),
            "a name differing in case, -f": (file("setup.LST"), True, 1),
            "a folder of a row's name, -f": (folder("Setup.ex_"), True, 1),
            "a link of a row's name": (link("Liesmich.txt"), False, 1),
            "a link of a row's name, -f": (link("Liesmich.txt"), True, 0),
            "a dangling link": (lambda d: os.symlink(os.path.join(d, "nirgends"),
                                                     os.path.join(d, "Vertrag.txt")), False, 1),
            "another file only": (file("Notiz.txt"), False, 0),
        }
        for name, (prepare, force, status) in cases.items():
            with self.subTest(name):
                write(outside, b"ausserhalb\r\n")
                target = mkbtest.fresh_dir(os.path.join(self.work, "taken"))
                prepare(target)
                before = {n: (os.path.islink(os.path.join(target, n)),
                              None if os.path.isdir(os.path.join(target, n)) or
                              not os.path.exists(os.path.join(target, n))
                              else test_built.read(os.path.join(target, n)))
                          for n in os.listdir(target)}
                r = self.extract(target, "--expand", *(["-f"] if force else []))
                self.assertEqual(r.returncode, status, r.stdout + r.stderr)
                self.assertEqual(test_built.read(outside), b"ausserhalb\r\n")
                names = set(os.listdir(target))
                if status:
                    # Nothing written: DIR as it was.
                    self.assertEqual(names, set(before))
                    for n, (was_link, data) in before.items():
                        self.assertEqual(os.path.islink(os.path.join(target, n)), was_link)
                        if data is not None:
                            self.assertEqual(test_built.read(os.path.join(target, n)), data)
                    continue
                kept = set(before) - set(self.stored) - {"Setup.exe"}
                self.assertEqual(names, set(self.stored) | {"Setup.exe"} | kept)
                for n in self.stored:
                    self.assertFalse(os.path.islink(os.path.join(target, n)), n)
                    self.assertEqual(test_built.read(os.path.join(target, n)), self.stored[n], n)

    def test_failures_leave_nothing(self):
        data = test_built.read(self.exe)
        setup = mkbtest.file_resources(self.exe)["TEST15"][0]
        declared = struct.unpack_from("<i", data, setup.offset + 4)[0]
        damaged = write(os.path.join(self.work, "damaged.exe"),
                        data[:setup.offset + 4] + struct.pack("<i", declared + 1) +
                        data[setup.offset + HEAD_SIZE:])
        # name: (set, extra arguments, text of the error)
        cases = {
            "Setup.ex_ does not expand": (damaged, ["--expand"], "Setup.ex_"),
            "no set": (mkbtest.stub_path(), [], "the bootstrap stub without rows"),
        }
        for name, (exe, args, fault) in cases.items():
            for exists in (False, True):
                with self.subTest(name, exists=exists):
                    target = os.path.join(self.work, "failed")
                    if os.path.lexists(target):
                        mkbtest.fresh_dir(target)
                        os.rmdir(target)
                    if exists:
                        os.mkdir(target)
                    r = self.extract(target, *args, exe=exe)
                    self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
                    self.assertIn(fault, r.stderr)
                    if exists:
                        self.assertEqual(os.listdir(target), [])
                    else:
                        self.assertFalse(os.path.lexists(target))
        # A damaged Setup.ex_ is staged as is, as the bootstrap would.
        target = os.path.join(self.work, "damaged-rows")
        r = self.extract(target, exe=damaged)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertEqual(test_built.read(os.path.join(target, "Setup.ex_"))[4:8], struct.pack("<i", declared + 1))

    def test_usage(self):
        for args, message in [(["--extract", self.exe], "--extract needs SET.exe and DIR"),
                              (["--list", self.exe, "--expand"], "--expand and -f go with --extract"),
                              (["--verify", self.exe, "-f"], "--expand and -f go with --extract")]:
            with self.subTest(args):
                r = mkbtest.run_tool(*args)
                self.assertEqual(r.returncode, 2, r.stdout + r.stderr)
                self.assertIn(message, r.stderr)


class Level(unittest.TestCase):
    """--level N: a quick build records its level, which --list shows; the
    best level records nothing, so its bytes are the default build's."""

    @classmethod
    def setUpClass(cls):
        cls.product, cls.exe = test_built.built()
        cls.work = mkbtest.work_dir("level")

    def test_best_level_gives_the_default_builds_bytes(self):
        out = os.path.join(self.work, "level9.exe")
        r = mkbtest.build(self.product, out, "--level", "9")
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertEqual(test_built.read(out), test_built.read(self.exe))

    def test_quick_build_is_told_in_the_listing(self):
        out = os.path.join(self.work, "level1.exe")
        r = mkbtest.build(self.product, out, "--level", "1")
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("saved (-1),", r.stdout)
        quick, best = expected_rows(out), expected_rows(self.exe)
        # Compressed here at level 1: other bytes than the best level's.
        self.assertNotEqual([q[5] for q in quick if q[4] is not None], [b[5] for b in best if b[4] is not None])
        doc = json.loads(list_set(out, "--format", "json").stdout)
        self.assertEqual((doc["level"], doc["level_recorded"]), (1, True))
        self.assertIn("level: 1 (a quick build below the best level 9: not for shipping)", list_set(out).stdout)
        self.assertIn("level\t1\trecorded", list_set(out, "--format", "tsv").stdout)
        # The set is whole and its rows are the product's.
        for args in ([out, self.product], [out]):
            with self.subTest(args):
                r = mkbtest.run_tool("--verify", *args, "--stub", mkbtest.stub_path())
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)

    def test_usage(self):
        for args, message in [
                (["dir", "-o", "x.exe", "--level", "0"], "--level needs a number from 1 to 9"),
                (["dir", "-o", "x.exe", "--level", "10"], "--level needs a number from 1 to 9"),
                (["dir", "-o", "x.exe", "--level", "fast"], "--level needs a number from 1 to 9"),
                (["--check", "dir", "--level", "1"], "--level go(es) with building only")]:
            with self.subTest(args):
                r = mkbtest.run_tool(*args)
                self.assertEqual(r.returncode, 2, r.stdout + r.stderr)
                self.assertIn(message, r.stderr)


def run_with_terminal(args):
    """Runs mkbootstrap with standard error on a pseudo terminal: (exit
    status, standard output, what the terminal got)."""
    import pty
    master, slave = pty.openpty()
    proc = subprocess.Popen([mkbtest.tool_path(), *args], stdout=subprocess.PIPE, stderr=slave)
    os.close(slave)
    terminal = b""
    while True:
        try:
            data = os.read(master, 65536)
        except OSError:  # the terminal's other side closed
            break
        if not data:
            break
        terminal += data
    out = proc.stdout.read()
    proc.stdout.close()
    os.close(master)
    return proc.wait(), out.decode(), terminal.decode()


class Progress(unittest.TestCase):
    """The live line while rows compress: on a terminal only, erased before
    each row's line and at the end; nothing of it in a pipe; -q shows only
    errors."""

    @classmethod
    def setUpClass(cls):
        cls.product, cls.exe = test_built.built()
        cls.work = mkbtest.work_dir("progress")
        # Rows held raw in the folder, which the build compresses.
        staged = {n.lower() for n in os.listdir(cls.product)}
        cls.compressed = sum(1 for r in mkbtest.ROWS if r.compressed and r.staged.lower() not in staged)

    def args(self, name, *more):
        return [self.product, "-o", os.path.join(self.work, name), "--stub", mkbtest.stub_path(), *more]

    def test_live_line_on_a_terminal(self):
        status, out, terminal = run_with_terminal(self.args("terminal.exe"))
        self.assertEqual(status, 0, out + terminal)
        self.assertGreater(self.compressed, 0)
        n = self.compressed
        self.assertIn(f"compressing: 0/{n} rows, 0.0 of ", terminal)
        self.assertIn(f"compressing: {n}/{n} rows, ", terminal)
        self.assertIn("100%", terminal)
        # Erased at the end: after the last line drawn only blanks and "\r".
        self.assertEqual(terminal[terminal.rindex("compressing:"):].split("\r", 1)[1].strip(), "")
        self.assertEqual(out.count(" saved (-9), "), n)
        self.assertEqual(test_built.read(os.path.join(self.work, "terminal.exe")), test_built.read(self.exe))
        # Standard error in a pipe (a CI log): no live line at all.
        r = mkbtest.run_tool(*self.args("pipe.exe"))
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertEqual(r.stderr, "")


    def test_quiet(self):
        status, out, terminal = run_with_terminal(self.args("quiet.exe", "-q"))
        self.assertEqual((status, out, terminal), (0, "", ""))
        self.assertEqual(test_built.read(os.path.join(self.work, "quiet.exe")), test_built.read(self.exe))
        # Errors still show.
        status, out, terminal = run_with_terminal(["-q", "--list", mkbtest.stub_path()])
        self.assertEqual(status, 1)
        self.assertIn("the bootstrap stub without rows", terminal)
