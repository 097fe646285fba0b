"""hzl.exe, the Windows build of the tool, under 32-bit Wine: the same
behaviour as the native tool where Windows has the same things (files,
pipes, standard streams), plus what only Windows has: binary standard
streams despite the C runtime's text mode, paths with drive letters and
backslashes, and wildcards that the program expands itself.

Each compressed file is compared with what the native hzl writes for the
same input and level, so the two builds are held to one output.

Each test method is one CTest test (see CMakeLists.txt); they share the Wine
prefix of the other Wine tests and run one at a time.
"""

import glob
import os
import signal
import subprocess
import time
import unittest

import winelab

# Bytes the C runtime's text mode would change: LF (to CR LF on the way out),
# CR, and 1A (the end of a text file on the way in), among others.
def sample_bytes(size):
    pattern = bytes(range(256)) + b"\r\n\x1a\n\n\x1a\x00" * 40 + b"hzl under Wine\n" * 50
    return (pattern * (size // len(pattern) + 1))[:size]


class HzlUnderWine(unittest.TestCase):
    maxDiff = None

    def setUp(self):
        build_dir = winelab.setting("HZL_WINDOWS_BUILD_DIR")
        self.hzl_exe = os.path.join(build_dir, "tools", "hzl", "hzl.exe")
        if not os.path.exists(self.hzl_exe):
            self.fail(f"{self.hzl_exe} missing (build the windows preset first)")
        self.native = winelab.setting("HZL_NATIVE_TOOL")
        self.prefix = winelab.setting("HZL_WINE_PREFIX")
        self.workdir = os.path.join(winelab.setting("HZL_WINE_ARTIFACTS"), self.id().rpartition(".")[2])
        winelab.remove_path(self.workdir)
        os.makedirs(self.workdir)
        self.wine = winelab.WineSession(self.prefix).__enter__()
        self.addCleanup(self.wine.__exit__, None, None, None)
        self.workdir_win = self.windows_path(self.workdir)

    # -- helpers ----------------------------------------------------------
    def windows_path(self, unix_path):
        return self.wine.run(["winepath", "-w", unix_path]).stdout.decode().strip()

    def hzl(self, *args, stdin=b""):
        """Runs hzl.exe with args in the work folder; (status, stdout, stderr)."""
        r = subprocess.run(["wine", self.hzl_exe, *args], env=self.wine.env, cwd=self.workdir,
                           input=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=240)
        return r.returncode, r.stdout, r.stderr.decode(errors="replace")

    def native_compressed(self, data, level=6):
        return subprocess.run([self.native, f"-{level}", "-c"], input=data, stdout=subprocess.PIPE,
                              check=True, timeout=120).stdout

    def put(self, name, data):
        with open(os.path.join(self.workdir, name), "wb") as f:
            f.write(data)

    def get(self, name):
        with open(os.path.join(self.workdir, name), "rb") as f:
            return f.read()

    # -- tests ------------------------------------------------------------
    def test_standard_streams_are_binary(self):
        data = sample_bytes(300_000)
        status, packed, err = self.hzl("-1", stdin=data)
        self.assertEqual(status, 0, err)
        self.assertEqual(packed, self.native_compressed(data, 1))
        status, expanded, err = self.hzl("-d", stdin=packed)
        self.assertEqual(status, 0, err)
        self.assertEqual(expanded, data)
        status, expanded, err = self.hzl("-d", "-", "-o", "-", stdin=packed)
        self.assertEqual(status, 0, err)
        self.assertEqual(expanded, data)

    def test_windows_paths(self):
        data = sample_bytes(100_000)
        self.put("Setup.exe", data)
        source = self.workdir_win + "\\Setup.exe"
        status, _, err = self.hzl(source)
        self.assertEqual(status, 0, err)
        self.assertEqual(self.get("Setup.ex_"), self.native_compressed(data))
        status, _, err = self.hzl("-d", self.workdir_win + "\\Setup.ex_", "-o", self.workdir_win + "\\back.exe")
        self.assertEqual(status, 0, err)
        self.assertEqual(self.get("back.exe"), data)
        # Replacing needs -f, and then the new file takes the old one's place.
        self.put("back.exe", b"old")
        status, _, err = self.hzl("-d", "Setup.ex_", "-o", "back.exe")
        self.assertEqual(status, 1)
        self.assertIn("back.exe: already exists (use -f", err)
        self.assertEqual(self.get("back.exe"), b"old")
        status, _, err = self.hzl("-f", "-d", "Setup.ex_", "-o", "back.exe")
        self.assertEqual(status, 0, err)
        self.assertEqual(self.get("back.exe"), data)
        self.assertEqual(sorted(os.listdir(self.workdir)), ["Setup.ex_", "Setup.exe", "back.exe"])

    def test_wildcards_are_expanded(self):
        names = ["a.ex_", "b.ex_", "c.ex_"]
        for k, name in enumerate(names):
            self.put(name, self.native_compressed(sample_bytes(1000 * (k + 1))))
        self.put("other.txt", b"not compressed")
        status, _, err = self.hzl("-tv", "*.ex_")
        self.assertEqual(status, 0, err)
        for name in names:
            self.assertIn(f"{name}: OK", err)
        self.assertNotIn("other.txt", err)

    def test_statuses_and_messages(self):
        packed = self.native_compressed(sample_bytes(50_000))
        self.put("good.ex_", packed)
        self.put("trailing.ex_", packed + b"x")
        self.put("cut.ex_", packed[:-50])
        self.put("plain.txt", b"plain text")
        cases = [
            (["-t", "good.ex_"], 0, ""),
            (["-t", "trailing.ex_"], 1, "hzl: trailing.ex_: data after the end of the compressed stream"),
            (["-dc", "trailing.ex_"], 2, "hzl: trailing.ex_: data after the compressed stream ignored"),
            (["-t", "cut.ex_"], 1, "hzl: cut.ex_: cut short (stream ends before the declared size)"),
            (["-dc", "plain.txt"], 1, "hzl: plain.txt: not a compressed file"),
            (["-c", "good.ex_"], 1, "hzl: good.ex_: already compressed (use -f)"),
            (["missing.txt"], 1, "hzl: missing.txt: not found"),
            (["--bogus"], 1, "Try 'hzl --help' for more information."),
        ]
        for args, expected_status, message in cases:
            with self.subTest(args=args):
                status, _, err = self.hzl(*args)
                self.assertEqual(status, expected_status, err)
                self.assertIn(message, err)

    def test_output_keeps_the_input_time(self):
        data = sample_bytes(20_000)
        self.put("old.txt", data)
        past = 1_500_000_000
        os.utime(os.path.join(self.workdir, "old.txt"), (past, past))
        status, _, err = self.hzl("old.txt")
        self.assertEqual(status, 0, err)
        self.assertEqual(int(os.stat(os.path.join(self.workdir, "old.tx_")).st_mtime), past)

    def test_largest_input_compresses(self):
        # The largest size a head can declare, as a sparse file (zeros cost
        # no disk): the 32-bit program streams it through a few megabytes and
        # writes what the native build writes; one byte more is refused
        # before anything is written.
        largest = 2_147_483_647
        cases = [("largest.bin", largest, 0, ""), ("over.bin", largest + 1, 1, "too large")]
        for name, size, expected_status, message in cases:
            with self.subTest(size=size):
                path = os.path.join(self.workdir, name)
                with open(path, "wb") as f:
                    f.truncate(size)
                status, _, err = self.hzl("-1", "-o", "out.hzl", name)
                self.assertEqual(status, expected_status, err)
                self.assertIn(message, err)
                if expected_status == 0:
                    with open(path, "rb") as f:
                        native = subprocess.run([self.native, "-1", "-c"], stdin=f, stdout=subprocess.PIPE,
                                                check=True, timeout=240).stdout
                    self.assertEqual(self.get("out.hzl"), native)
                    os.remove(os.path.join(self.workdir, "out.hzl"))
                else:
                    self.assertFalse(os.path.exists(os.path.join(self.workdir, "out.hzl")))
                os.remove(path)


    def start_hzl(self, *args):
        """Starts hzl.exe with args in the work folder, standard input a pipe."""
        return subprocess.Popen(["wine", self.hzl_exe, *args], env=self.wine.env, cwd=self.workdir,
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def work_files(self):
        return glob.glob(os.path.join(self.workdir, "*.part"))

    def test_never_replaces_a_file_made_meanwhile(self):
        # Data that does not compress, so either way far more than a pipe
        # holds goes in: the first half is taken only once hzl.exe is past
        # its checks, and the file appears after that.
        data = os.urandom(3_000_000)
        packed = self.native_compressed(data, 1)
        cases = [
            (["-1", "-", "-o", "new.out"], data, packed, False),
            (["-1", "-f", "-", "-o", "new.out"], data, packed, True),
            (["-d", "-", "-o", "new.out"], packed, data, False),
            (["-d", "-f", "-", "-o", "new.out"], packed, data, True),
        ]
        for args, fed, result, force in cases:
            with self.subTest(args=args):
                p = self.start_hzl(*args)
                half = len(fed) // 2
                p.stdin.write(fed[:half])
                p.stdin.flush()
                self.put("new.out", b"other")
                p.stdin.write(fed[half:])
                p.stdin.close()
                err = p.stderr.read().decode(errors="replace")
                status = p.wait(timeout=120)
                p.stdout.close()
                p.stderr.close()
                if force:
                    self.assertEqual(status, 0, err)
                    self.assertEqual(self.get("new.out"), result)
                else:
                    self.assertEqual(status, 1, err)
                    self.assertIn("new.out: already exists (use -f", err)
                    self.assertEqual(self.get("new.out"), b"other")
                self.assertEqual(sorted(os.listdir(self.workdir)), ["new.out"])
                os.remove(os.path.join(self.workdir, "new.out"))

    def test_ctrl_c_removes_the_work_file(self):
        # Wine hands a SIGINT to the program as Ctrl-C, through its console
        # control handlers.
        packed = self.native_compressed(os.urandom(3_000_000), 1)
        p = self.start_hzl("-d", "-", "-o", "out.bin")
        try:
            p.stdin.write(packed[: len(packed) // 2])
            p.stdin.flush()
            self.assertTrue(winelab.wait_for(self.work_files, 60), "no work file appeared")
            p.send_signal(signal.SIGINT)
            status = p.wait(timeout=60)
        finally:
            p.kill()
            for stream in (p.stdin, p.stdout, p.stderr):
                try:
                    stream.close()
                except OSError:
                    pass
        self.wine.wait_idle()
        self.assertEqual(os.listdir(self.workdir), [])
        self.assertNotEqual(status, 0, "an interrupted run claimed success")

    def test_long_names_and_the_systems_reason(self):
        data = sample_bytes(10_000)
        stem = "n" * 250  # with ".txt", the longest name a component may have
        self.put(stem + ".txt", data)
        status, _, err = self.hzl(stem + ".txt")
        self.assertEqual(status, 0, err)
        self.assertEqual(self.get(stem + ".tx_"), self.native_compressed(data))
        status, _, err = self.hzl(stem + ".txt", "-o", "missing\\out.tx_")
        self.assertEqual(status, 1)
        self.assertRegex(err, r"hzl: missing\\out\.tx_: cannot be created: \S")


if __name__ == "__main__":
    unittest.main()
