"""mkbootstrap's command line: folders, stubs and outputs it refuses, and
that a refused or interrupted build leaves nothing behind."""

import os
import shutil
import signal
import subprocess
import time
import unittest

import mkbtest


def remove(name):
    def change(folder):
        os.remove(os.path.join(folder, name))
    return change


def write(name, data):
    def change(folder):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    return change


def folder_instead(name):
    """A folder in place of a file: unreadable as a file for root too."""
    def change(folder):
        os.remove(os.path.join(folder, name))
        os.mkdir(os.path.join(folder, name))
    return change


def dangling_link(name):
    def change(folder):
        os.remove(os.path.join(folder, name))
        os.symlink(os.path.join(folder, "gone"), os.path.join(folder, name))
    return change


def compressed(name, data):
    def change(folder):
        mkbtest.compress(data, os.path.join(folder, name))
    return change


def cut_compressed(folder, name, data):
    path = os.path.join(folder, name)
    mkbtest.compress(data, path)
    with open(path, "r+b") as f:
        f.truncate(os.path.getsize(path) - 40)


def both(*changes):
    def change(folder):
        for c in changes:
            c(folder)
    return change


def damaged_staged(name, data, how):
    """A staged "!HZL" file made from data, then damaged: cut to half, or
    with a declared size beyond what its stream holds."""
    def change(folder):
        path = os.path.join(folder, name)
        mkbtest.compress(data, path)
        with open(path, "r+b") as f:
            packed = bytearray(f.read())
            if how == "half":
                packed = packed[:len(packed) // 2]
            else:
                size = int.from_bytes(packed[4:8], "little")
                packed[4:8] = (size + 1000).to_bytes(4, "little")
            f.seek(0)
            f.truncate()
            f.write(packed)
    return change


# name: (change to the product folder, texts the error must hold)
REFUSED = {
    "missing stored row": (remove("Vertrag.txt"),
                           ["row 4 (Test4, Vertrag.txt)", "holds no such file"]),
    "missing compressed row": (remove("KV-Standard.wk"),
                               ["row 7 (Test7, KV-Standard.w_)", "KV-Standard.w?"]),
    "two candidates": (write("Setup.exf", mkbtest.tiny_pe()),
                       ["row 15 (Test15, Setup.ex_)", "Setup.exe, Setup.exf"]),
    "folder in place of a stored file": (folder_instead("Beispiel.dbfnm"),
                                         ["row 14 (Test14, Beispiel.dbfnm)",
                                          "Beispiel.dbfnm is a folder"]),
    "dangling link for a raw file": (dangling_link("Fennimor.exe"),
                                     ["row 1 (Test1, Fennimor.ex_)", "Fennimor.exe",
                                      "cannot read"]),
    "second stage is no program": (write("Setup.exe", b"echo setup\r\n" * 20),
                                   ["Setup.exe is not a Windows executable"]),
    "compressed second stage is no program": (
        both(remove("Setup.exe"), compressed("Setup.ex_", b"no program here\r\n" * 50)),
        ["Setup.exe (expanded from Setup.ex_) is not a Windows executable"]),
    "second stage is a DLL": (write("Setup.exe", mkbtest.tiny_pe(characteristics=0x2102)),
                              ["Setup.exe is a DLL", "32-bit x86 Windows program"]),
    "second stage is 64-bit": (write("Setup.exe", mkbtest.tiny_pe(machine=0x8664, pe32plus=True,
                                                                characteristics=0x0022)),
                               ["Setup.exe is a 64-bit"]),
    "second stage is for ARM": (write("Setup.exe", mkbtest.tiny_pe(machine=0x01C4)),
                                ["Setup.exe is ", "ARM"]),
    "staged second stage cut short": (
        both(remove("Setup.exe"), lambda f: cut_compressed(f, "Setup.ex_", mkbtest.tiny_pe())),
        ["Setup.ex_", "Unexpected end"]),
    "staged second stage without head": (both(remove("Setup.exe"), write("Setup.ex_", b"MZ" * 40)),
                                         ["Setup.ex_ is no \"!HZL\" file"]),
    "staged compressed row without head": (write("Fennimor.ch_", b"<html>" * 40),
                                           ["row 2 (Test2, Fennimor.ch_)", "no \"!HZL\" file"]),
    "staged compressed row cut to half": (
        damaged_staged("Fennimor.ch_", mkbtest.crlf_text(2, 700), "half"),
        ["row 2 (Test2, Fennimor.ch_)", "Fennimor.ch_"]),
    "staged compressed row declaring more than it holds": (
        both(remove("EZTW32.DLL"), damaged_staged("eztw32.DL_", mkbtest.binary(5, 30_000), "size")),
        ["row 5 (Test5, eztw32.DL_)", "eztw32.DL_"]),
    "installer list without [General]": (write("Setup.lst", b"[Files]\r\nFile1=Liesmich.txt\r\n"),
                                         ["Setup.lst line 1", "first section is [Files]"]),
}


class Refused(unittest.TestCase):
    def setUp(self):
        self.base = mkbtest.work_dir("cli")
        self.stub = mkbtest.stub_path()
        self.template = os.path.join(self.base, "template")
        mkbtest.make_product(self.template, mkbtest.tiny_pe())

    def product(self, name, change=None):
        folder = os.path.join(self.base, name.replace(" ", "_"))
        shutil.copytree(self.template, folder, symlinks=True)
        if change:
            change(folder)
        return folder

    def out_dir(self, name):
        return mkbtest.fresh_dir(os.path.join(self.base, "out-" + name.replace(" ", "_")))

    def test_usable_folder_passes_the_checks(self):
        # The template itself is fine: the refusals below come from the changes.
        r = mkbtest.run_tool("--check", self.product("fine"))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr, "")
        self.assertIn("makes a set of 16 rows", r.stdout)

    def test_refused_folders(self):
        for name, (change, texts) in REFUSED.items():
            with self.subTest(name):
                folder = self.product(name, change)
                check = mkbtest.run_tool("--check", folder)
                self.assertEqual(check.returncode, 1, check.stdout + check.stderr)
                out = self.out_dir(name)
                target = os.path.join(out, "Setup_Fennimor.exe")
                r = mkbtest.build(folder, target)
                self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
                for text in texts:
                    self.assertIn(text, r.stderr)
                    self.assertIn(text, check.stderr)
                self.assertEqual(mkbtest.listing(out), [], "a refused build wrote something")

    def test_refused_build_keeps_an_earlier_output(self):
        folder = self.product("earlier", remove("Setup.lst"))
        out = self.out_dir("earlier")
        target = os.path.join(out, "Setup_Fennimor.exe")
        with open(target, "wb") as f:
            f.write(b"earlier build")
        r = mkbtest.build(folder, target)
        self.assertEqual(r.returncode, 1)
        self.assertIn("row 16 (Test16, Setup.lst)", r.stderr)
        self.assertEqual(mkbtest.listing(out), ["Setup_Fennimor.exe"])
        with open(target, "rb") as f:
            self.assertEqual(f.read(), b"earlier build")

    def test_every_problem_in_one_run(self):
        folder = self.product("several", both(remove("Vertrag.txt"), folder_instead("Ubuntu2.vsf"),
                                              write("Setup.exf", b"x")))
        r = mkbtest.run_tool("--check", folder)
        self.assertEqual(r.returncode, 1)
        for text in ("row 4 (Test4", "row 8 (Test8", "row 15 (Test15"):
            self.assertIn(text, r.stderr)

    def test_setup_refused_before_building(self):
        folder = self.product("signing")
        out = self.out_dir("signing")
        target = os.path.join(out, "x.exe")
        password = os.path.join(self.base, "password")
        with open(password, "w") as f:
            f.write("secret\n")
        cases = {
            "output folder missing": ([folder, "-o", os.path.join(out, "no", "x.exe")],
                                      "does not exist"),
            "output is a folder": ([folder, "-o", out], "is a folder"),
            "product folder missing": ([os.path.join(self.base, "absent"), "-o", target],
                                       "cannot list the product folder"),
            "certificate missing": ([folder, "-o", target, "--sign", os.path.join(out, "no.p12"),
                                     "--password-file", password], "no.p12\" does not exist"),
            "certificate is no PKCS#12 file": ([folder, "-o", target, "--sign", password,
                                                "--password-file", password],
                                               "is not a PKCS#12 file"),
            "signing without password": ([folder, "-o", target, "--sign", password],
                                         "--sign needs --password-file"),
            "signing time not a number": ([folder, "-o", target, "--sign", password,
                                           "--password-file", password, "--signing-time",
                                           "today"], "seconds since 1970"),
            "stub missing": ([folder, "-o", target, "--stub", os.path.join(out, "nostub.exe")],
                             "nostub.exe"),
            "stub is a folder": ([folder, "-o", target, "--stub", out], "is a folder"),
            "stub is another program": ([folder, "-o", target, "--stub", self.second_stage()],
                                        "not our bootstrap stub"),
            "stub cut short": ([folder, "-o", target, "--stub", self.damaged_stub("cut", None)],
                               "refused the bootstrap stub"),
            "stub with a changed byte": ([folder, "-o", target, "--stub",
                                          self.damaged_stub("flipped", 0x400)],
                                         "refused the bootstrap stub"),
            "stub that is a built set": ([folder, "-o", target, "--stub", self.built_set()],
                                         "not our bootstrap stub"),
            "icon that is no icon": ([folder, "-o", target, "--icon", password], "icon"),
            "version that is no version": ([folder, "-o", target, "--file-version", "1.x"],
                                           "1.x"),
        }
        for name, (args, text) in cases.items():
            with self.subTest(name):
                if "--stub" not in args:
                    args = args + ["--stub", self.stub]
                start = time.monotonic()
                r = mkbtest.run_tool(*args)
                self.assertLess(time.monotonic() - start, 30)
                self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
                self.assertIn(text, r.stderr)
                self.assertEqual(mkbtest.listing(out), [])

    def test_unwritable_output_folder_is_found_before_compression(self):
        # /proc takes no new file, not even from root: the probe (the lock
        # beside OUT) fails before a row is compressed.
        r = mkbtest.build(self.product("unwritable"), "/proc/mkbootstrap-test.exe")
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        self.assertIn("cannot write in the folder of /proc/mkbootstrap-test.exe", r.stderr)
        self.assertNotIn("->", r.stdout, "a row was compressed first")

    def test_warnings_do_not_stop(self):
        folder = self.product("warnings", both(
            write("Liesmich.txt", b"erste Zeile\nzweite Zeile\n"),
            write("Setup.lst", mkbtest.installer_list(
                [r.staged for r in mkbtest.ROWS[:13]] + ["Fennimor.exe"]))))
        r = mkbtest.run_tool("--check", folder)
        self.assertEqual(r.returncode, 0, r.stderr)
        warnings = [line for line in r.stderr.splitlines() if "warning:" in line]
        self.assertEqual(len(warnings), 3, r.stderr)
        self.assertIn("Liesmich.txt: 2 line(s) end in LF alone", r.stderr)
        self.assertIn("names Fennimor.exe", r.stderr)
        self.assertIn("does not name Beispiel.dbfnm", r.stderr)

    def test_bytes_after_a_staged_row_are_a_warning(self):
        # The bootstrap ignores them on every row alike; a build goes on.
        cases = [("Setup.ex_", "Setup.exe", mkbtest.tiny_pe()),
                 ("Fennimor.ch_", None, mkbtest.crlf_text(2, 700)),
                 ("eztw32.DL_", "EZTW32.DLL", mkbtest.binary(5, 30_000))]
        for staged, raw, data in cases:
            with self.subTest(staged):
                def padded(folder):
                    path = os.path.join(folder, staged)
                    mkbtest.compress(data, path)
                    with open(path, "ab") as f:
                        f.write(b"\0\0")
                    if raw:
                        os.remove(os.path.join(folder, raw))
                folder = self.product("padded " + staged, padded)
                text = f"warning: {staged}: 2 bytes after the end of the compressed data"
                r = mkbtest.run_tool("--check", folder)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertIn(text, r.stderr)
                out = self.out_dir("padded " + staged)
                b = mkbtest.build(folder, os.path.join(out, "x.exe"))
                self.assertEqual(b.returncode, 0, b.stderr)
                self.assertIn(text, b.stderr)

    def test_console_second_stage_is_a_warning(self):
        folder = self.product("console", write("Setup.exe", mkbtest.tiny_pe(subsystem=3)))
        r = mkbtest.run_tool("--check", folder)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("warning: Setup.exe is a console program", r.stderr)

    # -- what the refusals above use --------------------------------------
    def second_stage(self):
        return mkbtest.second_stage_path()

    def damaged_stub(self, name, flip_at):
        with open(self.stub, "rb") as f:
            data = bytearray(f.read())
        if flip_at is None:
            data = data[:len(data) // 2]
        else:
            data[flip_at] ^= 0x01
        path = os.path.join(self.base, f"stub-{name}.exe")
        with open(path, "wb") as f:
            f.write(data)
        return path

    def built_set(self):
        path = os.path.join(self.base, "built.exe")
        r = mkbtest.build(self.product("for-stub"), path)
        self.assertEqual(r.returncode, 0, r.stderr)
        return path

    # -- outputs that cannot be written, interrupts -----------------------
    def test_full_disk(self):
        r = mkbtest.build(self.product("full"), "/dev/full")
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        self.assertIn("/dev/full", r.stderr)
        self.assertTrue(os.path.exists("/dev/full") and not os.path.isfile("/dev/full"))

    def test_standard_output_full(self):
        # What a mode prints is its result: cut short, it is no success.
        for args in (["--version"], ["--help"], ["--print-table"], ["--list", self.built_set()]):
            with self.subTest(args=args[0]):
                with open("/dev/full", "w") as full:
                    r = subprocess.run([mkbtest.tool_path(), *args], stdout=full, stderr=subprocess.PIPE, text=True,
                                       timeout=120)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn("standard output: write error", r.stderr)

    def test_device_written_in_place(self):
        # The run's own files go to the temporary folder, never into the
        # folder it was started in, where a user's file may bear the name.
        here = mkbtest.fresh_dir(os.path.join(self.base, "started-here"))
        mkbtest.write_file(os.path.join(here, ".row0.0"), b"the user's")
        r = mkbtest.build(os.path.abspath(self.product("null")), "/dev/null", cwd=here)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertFalse(os.path.isfile("/dev/null"))
        self.assertEqual(mkbtest.listing(here), [".row0.0"])
        with open(os.path.join(here, ".row0.0"), "rb") as f:
            self.assertEqual(f.read(), b"the user's")

    def test_interrupt_leaves_nothing(self):
        # A large raw row keeps the build busy long enough to be interrupted
        # at every stage: compressing, writing, verifying.
        folder = self.product("interrupt", write("Fennimor.exe", mkbtest.binary(99, 6_000_000)))
        for delay in (0.3, 1.0, 2.0):
            with self.subTest(delay=delay):
                out = self.out_dir(f"interrupt-{delay}")
                proc = subprocess.Popen([mkbtest.tool_path(), folder, "-o",
                                         os.path.join(out, "x.exe"), "--stub", self.stub],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                time.sleep(delay)
                proc.send_signal(signal.SIGINT)
                rc = proc.wait(timeout=120)
                if rc != 0:
                    self.assertEqual(rc, -signal.SIGINT)
                # OUT appears only by the rename of a finished, verified file,
                # so whatever the signal's moment (even between that rename
                # and the exit), OUT is either absent or whole, and nothing
                # else is left.
                listing = mkbtest.listing(out)
                self.assertIn(listing, ([], ["x.exe"]))
                if rc == 0:
                    self.assertEqual(listing, ["x.exe"])
                if listing:
                    v = mkbtest.verify(os.path.join(out, "x.exe"), folder)
                    self.assertEqual(v.returncode, 0, v.stdout + v.stderr)
        # While the compressed rows are written beside OUT: those files go
        # too. They lose their names as soon as they are open, so the run
        # is caught with one open (its descriptors name it).
        out = self.out_dir("interrupt-spilling")
        proc = subprocess.Popen([mkbtest.tool_path(), folder, "-o", os.path.join(out, "x.exe"), "--stub", self.stub],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        def spilling():
            fds = f"/proc/{proc.pid}/fd"
            try:
                return any(".tmp.row" in os.readlink(os.path.join(fds, fd)) for fd in os.listdir(fds))
            except OSError:
                return False

        deadline = time.monotonic() + 60
        while not spilling() and time.monotonic() < deadline:
            time.sleep(0.01)
        self.assertTrue(spilling(), "no compressed row was written beside OUT")
        proc.send_signal(signal.SIGINT)
        self.assertEqual(proc.wait(timeout=120), -signal.SIGINT)
        self.assertEqual(mkbtest.listing(out), [])


class RunsOnOneOutput(unittest.TestCase):
    """One run at a time writes OUT, and the next run clears what a killed
    one left beside it."""

    def setUp(self):
        self.base = mkbtest.work_dir("cli-runs")
        self.stub = mkbtest.stub_path()
        self.folder = os.path.join(self.base, "product")
        mkbtest.make_product(self.folder, mkbtest.tiny_pe())

    def test_a_second_run_is_refused_while_the_first_writes(self):
        # A large raw row keeps the first run busy.
        with open(os.path.join(self.folder, "Fennimor.exe"), "wb") as f:
            f.write(mkbtest.binary(98, 6_000_000))
        out = mkbtest.fresh_dir(os.path.join(self.base, "out-twice"))
        target = os.path.join(out, "x.exe")
        first = subprocess.Popen([mkbtest.tool_path(), self.folder, "-o", target, "--stub", self.stub],
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            deadline = time.monotonic() + 30
            while ".x.exe.lock" not in os.listdir(out) and time.monotonic() < deadline:
                time.sleep(0.02)
            self.assertIn(".x.exe.lock", os.listdir(out), "the first run took no lock")
            second = mkbtest.build(self.folder, target)
            self.assertEqual(second.returncode, 1, second.stdout + second.stderr)
            self.assertIn(f"another mkbootstrap (process {first.pid}) is writing {target}", second.stderr)
            self.assertNotIn("wrote", second.stdout)
        finally:
            stdout, stderr = first.communicate(timeout=300)
        self.assertEqual(first.returncode, 0, stdout + stderr)
        self.assertEqual(mkbtest.listing(out), ["x.exe"])
        v = mkbtest.verify(target, self.folder)
        self.assertEqual(v.returncode, 0, v.stdout + v.stderr)

    def test_work_files_of_killed_runs_are_removed(self):
        out = mkbtest.fresh_dir(os.path.join(self.base, "out-stale"))
        left = {".x.exe.4000000.tmp": b"half a set", ".x.exe.4000000.tmp.signed": b"signed half",
                ".x.exe.4000000.tmp.row3.1": b"a compressed row", ".x.exe.lock": b"4000000"}
        kept = {".x.exe.notes.tmp": b"not ours", ".y.exe.4000000.tmp": b"another OUT's",
                ".x.exe.4000000.tmp.rows": b"not a row's", ".x.exe.4000000.tmp.row3.": b"not a row's either"}
        for name, data in {**left, **kept}.items():
            with open(os.path.join(out, name), "wb") as f:
                f.write(data)
        r = mkbtest.build(self.folder, os.path.join(out, "x.exe"))
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertEqual(mkbtest.listing(out), sorted(list(kept) + ["x.exe"]))


class SizeLimits(unittest.TestCase):
    """Rows beyond what a "!HZL" head or a 32-bit image can hold are refused
    by their sizes, before anything is compressed (sparse files here: the
    refusals read none of them)."""

    def test_refused_by_size(self):
        base = mkbtest.work_dir("cli-sizes")
        # name: ({file: size}, texts of the error)
        cases = {
            "raw row beyond the declared size": (
                {"Fennimor.exe": 2_147_483_648},
                ["row 1 (Test1, Fennimor.ex_)", "Fennimor.exe has 2,147,483,648 bytes",
                 "more than the 2,147,483,647"]),
            "row beyond the image": (
                {"Beispiel.dbfnm": 1_073_741_825},
                ["row 14 (Test14, Beispiel.dbfnm)", "more than the 1,073,741,824 (1 GiB)"]),
            "rows taken as is beyond the image together": (
                {"Beispiel.dbfnm": 600_000_000, "Ubuntu2.vsf": 600_000_000},
                ["the rows taken as is with the stub would take", "more than the 1,073,741,824"]),
        }
        for name, (sizes, texts) in cases.items():
            with self.subTest(name):
                folder = os.path.join(base, name.replace(" ", "_"))
                mkbtest.make_product(folder, mkbtest.tiny_pe())
                for file, size in sizes.items():
                    with open(os.path.join(folder, file), "r+b") as f:
                        f.truncate(size)
                out = mkbtest.fresh_dir(os.path.join(base, "out-" + name.replace(" ", "_")))
                r = mkbtest.run_tool(folder, "-o", os.path.join(out, "x.exe"), "--stub", self.stub(),
                                     timeout=120)
                self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
                for text in texts:
                    self.assertIn(text, r.stderr)
                self.assertNotIn("->", r.stdout, "a row was compressed")
                self.assertEqual(mkbtest.listing(out), [])
                shutil.rmtree(folder)

    def stub(self):
        return mkbtest.stub_path()


class Messages(unittest.TestCase):
    def setUp(self):
        self.base = mkbtest.work_dir("cli-messages")
        self.stub = mkbtest.stub_path()

    def test_many_files_left_out_are_counted_and_cut(self):
        folder = os.path.join(self.base, "crowded")
        mkbtest.make_product(folder, mkbtest.tiny_pe())
        for i in range(300):
            with open(os.path.join(folder, f"Anhang{i:04}.pdf"), "wb") as f:
                f.write(b"%PDF")
        r = mkbtest.run_tool("--check", folder)
        self.assertEqual(r.returncode, 0, r.stderr)
        (line,) = [l for l in (r.stdout + r.stderr).splitlines() if "not part of the set" in l]
        self.assertIn("300 files not part of the set, left out: Anhang0000.pdf, ", line)
        self.assertIn(" and 290 more", line)
        self.assertLess(len(line), 400)

    def test_a_set_of_staged_rows_says_nothing_was_compressed(self):
        folder = os.path.join(self.base, "staged")
        mkbtest.make_product(folder, mkbtest.tiny_pe(), raw_names={k: None for k in mkbtest.RAW_NAMES})
        out = mkbtest.fresh_dir(os.path.join(self.base, "out-staged"))
        r = mkbtest.build(folder, os.path.join(out, "x.exe"))
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("0 compressed here, 16 taken as is", r.stdout)
        self.assertIn("(nothing compressed)", r.stdout)
        self.assertNotIn("thread", r.stdout)

    def test_no_phrase_said_twice(self):
        """Each message names a file once: the row's label names its staged
        file, so what follows does not name it again."""
        def damaged(folder):
            path = os.path.join(folder, "Fennimor.ch_")
            mkbtest.compress(mkbtest.binary(3, 20_000), path)
            with open(path, "r+b") as f:
                f.truncate(os.path.getsize(path) // 2)

        def sparse(name, size):
            def change(folder):
                with open(os.path.join(folder, name), "r+b") as f:
                    f.truncate(size)
            return change

        stub_copy = os.path.join(self.base, "stub.exe")
        shutil.copyfile(self.stub, stub_copy)
        # name: (change of the folder, arguments after the folder, text the messages hold)
        cases = {
            "damaged staged row": (damaged, [], "row 2 (Test2, Fennimor.ch_): LZH"),
            "staged row no HZL file": (write("Fennimor.ch_", b"plain text"), [],
                                       "row 2 (Test2, Fennimor.ch_) is no \"!HZL\" file"),
            "file missing": (remove("Vertrag.txt"), [], "holds no such file"),
            "compressed row missing": (both(remove("KV-Standard.wk")), [],
                                       "holds neither that file nor a raw file KV-Standard.w?"),
            "two raw files": (write("Setup.exf", mkbtest.tiny_pe()), [],
                              "keep one (or put the compressed file there)"),
            "console second stage": (write("Setup.exe", mkbtest.tiny_pe(subsystem=3)), [],
                                     "is a console program"),
            "list lacks a row": (write("Setup.lst", mkbtest.installer_list([r.staged for r in mkbtest.ROWS[:13]])),
                                 [], "does not name Beispiel.dbfnm (row 14, Test14)"),
            "staged row too large": (sparse("Beispiel.dbfnm", 1_073_741_825), [],
                                     "row 14 (Test14, Beispiel.dbfnm): the file has 1,073,741,825 bytes"),
            "output is the stub": (None, ["-o", stub_copy, "--stub", stub_copy],
                                   "is the bootstrap stub, which the build reads"),
        }
        for name, (change, args, text) in cases.items():
            with self.subTest(name):
                folder = mkbtest.fresh_dir(os.path.join(self.base, "twice-" + name.replace(" ", "_")))
                mkbtest.make_product(folder, mkbtest.tiny_pe())
                if change:
                    change(folder)
                out = mkbtest.fresh_dir(os.path.join(self.base, "twice-out-" + name.replace(" ", "_")))
                r = mkbtest.run_tool(folder, *(args or ["-o", os.path.join(out, "x.exe"), "--stub", self.stub]))
                self.assertIn(text, r.stderr)
                for line in r.stderr.splitlines():
                    self.assertEqual(mkbtest.repeated_phrases(line), [], line)

    def test_errors_name_out_not_the_work_file(self):
        folder = os.path.join(self.base, "product")
        mkbtest.make_product(folder, mkbtest.tiny_pe())
        out = mkbtest.fresh_dir(os.path.join(self.base, "out-unsigned"))
        target = os.path.join(out, "x.exe")
        # A signer that ends well but signs nothing.
        r = mkbtest.build(folder, target, "--sign-command", "true {file}")
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        self.assertIn(f"but \"{target}\" is not signed", r.stderr)
        self.assertNotIn(".tmp", r.stderr)
        self.assertEqual(mkbtest.listing(out), [])


# name: (arguments, text the one-line error must hold)
USAGE = {
    "nothing": ([], "give one PRODUCT_DIR"),
    "no output": (["folder"], "-o OUT.exe is needed"),
    "two folders": (["a", "b", "-o", "x.exe"], "give one PRODUCT_DIR"),
    "verify with three paths": (["--verify", "x.exe", "dir", "y"], "--verify needs OUT.exe and, if at hand, PRODUCT_DIR"),
    "verify without a path": (["--verify"], "--verify needs OUT.exe and, if at hand, PRODUCT_DIR"),
    "verify with an output": (["--verify", "x.exe", "folder", "-o", "y.exe"], "--output"),
    "check with signing": (["--check", "folder", "--sign", "c.p12"], "--sign"),
    "table with a path": (["--print-table", "folder"], "--print-table takes no path"),
    "two modes": (["--verify", "--check", "a", "b"], "choose one of"),
    "password without signing": (["folder", "-o", "x.exe", "--password-file", "pw"],
                                 "--password-file goes with --sign"),
    "no jobs": (["folder", "-o", "x.exe", "--jobs", "0"], "--jobs"),
    "unknown option": (["folder", "-o", "x.exe", "--hzl", "hzl"], "unknown option --hzl"),
    # What a script passes when its variable is unset: never "not given".
    "empty sign command": (["folder", "-o", "x.exe", "--sign-command", ""], "--sign-command"),
    "empty time stamp": (["folder", "-o", "x.exe", "--sign", "c.p12", "--password-file", "pw",
                          "--timestamp", ""], "--timestamp"),
    "empty stub": (["folder", "-o", "x.exe", "--stub", ""], "--stub"),
    "empty icon": (["folder", "-o", "x.exe", "--icon", ""], "--icon"),
    "empty file version": (["folder", "-o", "x.exe", "--file-version="], "--file-version"),
    "empty signing time": (["folder", "-o", "x.exe", "--sign", "c.p12", "--password-file", "pw",
                            "--signing-time", ""], "--signing-time"),
    "empty output": (["folder", "-o", ""], "--output"),
    "empty certificate": (["folder", "-o", "x.exe", "--sign", "", "--password-file", "pw"], "--sign"),
}


class Usage(unittest.TestCase):
    def test_cases(self):
        for name, (args, text) in USAGE.items():
            with self.subTest(name):
                r = mkbtest.run_tool(*args)
                self.assertEqual(r.returncode, 2, r.stdout + r.stderr)
                # One line naming the fault, one saying where to look.
                lines = r.stderr.splitlines()
                self.assertEqual(len(lines), 2, r.stderr)
                self.assertTrue(lines[0].startswith("mkbootstrap: error: "), r.stderr)
                self.assertIn(text, lines[0])
                self.assertEqual(lines[1], "Try 'mkbootstrap --help' for more information.")
                self.assertEqual(r.stdout, "")


class OutputAmongInputs(unittest.TestCase):
    """OUT may not be a file the build reads, by whatever name it is given,
    nor lie in the product folder; the refusal leaves every file as it was."""

    def setUp(self):
        self.base = mkbtest.work_dir("cli-inputs")
        self.folder = os.path.join(self.base, "product")
        mkbtest.make_product(self.folder, mkbtest.tiny_pe())
        self.stub = os.path.join(self.base, "stub.exe")
        shutil.copyfile(mkbtest.stub_path(), self.stub)
        self.icon = os.path.join(self.base, "product.ico")
        with open(self.icon, "wb") as f:
            f.write(mkbtest.icon_file())
        self.elsewhere = mkbtest.fresh_dir(os.path.join(self.base, "elsewhere"))
        os.link(os.path.join(self.folder, "Vertrag.txt"), os.path.join(self.elsewhere, "hard.exe"))
        os.symlink(self.stub, os.path.join(self.elsewhere, "stub-link.exe"))

    def snapshot(self):
        files = {}
        for top in (self.base,):
            for root, _, names in os.walk(top):
                for n in names:
                    path = os.path.join(root, n)
                    with open(path, "rb") as f:
                        files[os.path.relpath(path, self.base)] = f.read()
        return files

    def test_refused(self):
        # name: (OUT, texts the error must hold)
        cases = {
            # A file of the product folder is refused as lying there, before
            # anything is made beside it; a row's file elsewhere (the hard
            # link below) by its identity.
            "raw file of a row": (os.path.join(self.folder, "Fennimor.exe"),
                                  ["lies in the product folder"]),
            "installer list": (os.path.join(self.folder, "Setup.lst"), ["lies in the product folder"]),
            "hard link to a row outside the folder": (os.path.join(self.elsewhere, "hard.exe"),
                                                      ["row 4 (Test4, Vertrag.txt)"]),
            "the stub": (self.stub, ["the bootstrap stub"]),
            "a link to the stub": (os.path.join(self.elsewhere, "stub-link.exe"),
                                   ["the bootstrap stub"]),
            "the icon": (self.icon, ["the icon"]),
            "the stub by another spelling": (os.path.join(self.base, "elsewhere", "..", "stub.exe"),
                                             ["the bootstrap stub"]),
            "a new file in the product folder": (os.path.join(self.folder, "Setup_Fennimor.exe"),
                                                 ["lies in the product folder"]),
        }
        for name, (out, texts) in cases.items():
            with self.subTest(name):
                before = self.snapshot()
                r = mkbtest.run_tool(self.folder, "-o", out, "--stub", self.stub, "--icon", self.icon)
                self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
                self.assertIn(out, r.stderr)
                for text in texts:
                    self.assertIn(text, r.stderr)
                self.assertEqual(self.snapshot(), before, "a refused build changed a file")
                self.assertNotIn("wrote", r.stdout)
                # Refused before its lock or work file was made beside OUT,
                # where the folder's listing would have shown them.
                self.assertNotIn(".tmp", r.stdout + r.stderr)
                self.assertNotIn(".lock", r.stdout + r.stderr)

    def test_a_file_beside_the_inputs_is_written(self):
        # The refusals above come from identity, not from the folder being
        # near the inputs.
        out = os.path.join(self.elsewhere, "Setup_Fennimor.exe")
        r = mkbtest.run_tool(self.folder, "-o", out, "--stub", self.stub, "--icon", self.icon)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertTrue(os.path.isfile(out))


if __name__ == "__main__":
    unittest.main()
