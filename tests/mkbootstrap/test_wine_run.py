"""Under Wine: the set mkbootstrap built must run (the staging folder holds
the product folder's files, the second stage started there); mkbootstrap.exe
must make the same bytes as the native mkbootstrap; and Windows must read
the version mkbootstrap wrote.

Uses the Wine harness of tests/wine (its shared prefix, one session at a
time) and the set of the mkbootstrap.build_set test.
"""

import glob
import os
import shutil
import signal
import subprocess
import sys
import unittest

import mkbtest
import test_built

sys.path.insert(0, os.path.join(mkbtest.SOURCE_DIR, "tests", "wine"))
import winelab  # noqa: E402

STAGING_NAME = "Inst-Setup_Fennimor"
LOG = winelab.SECOND_STAGE_LOG
RUN_TIMEOUT = 120     # the bootstrap, and the second stage after it


def parse_log(data):
    """The demo second stage's log: key=value lines, "file NAME STATE" lines."""
    log = {"files": {}}
    for line in data.decode("cp1252").splitlines():
        if line.startswith("file "):
            name, _, state = line[5:].rpartition(" ")
            log["files"][name] = state
        else:
            key, _, value = line.partition("=")
            log[key] = value
    return log


class WineRun(unittest.TestCase):
    def test_staged_files_are_the_product_folder(self):
        product, exe = test_built.built()
        hzl = mkbtest.hzl_path()
        prefix = winelab.setting("HZL_WINE_PREFIX")
        info = winelab.load_prefix_info(prefix)
        staging = os.path.join(info["temp_unix"], STAGING_NAME)
        staging_win = info["temp"] + "\\" + STAGING_NAME
        work = mkbtest.work_dir("wine_run")

        with winelab.WineSession(prefix) as wine:
            self.assertEqual(winelab.run_set(wine, exe, staging, RUN_TIMEOUT), 0, "exit code of the bootstrap")
            log = winelab.second_stage_log(staging, parse_log, lambda log: "end" in log, RUN_TIMEOUT)
            self.assertIsNotNone(log, f"the second stage wrote no {LOG}")
            wine.wait_idle()

        expected = sorted([r.staged for r in mkbtest.ROWS] + ["Setup.exe", LOG])
        self.assertEqual(sorted(os.listdir(staging)), expected)

        names = {n.lower(): n for n in os.listdir(product)}
        for row in mkbtest.ROWS:
            with self.subTest(row.staged):
                staged = test_built.read(os.path.join(staging, row.staged))
                if row.staged.lower() in names:
                    source = os.path.join(product, names[row.staged.lower()])
                    self.assertEqual(staged, test_built.read(source))
                    continue
                raw = mkbtest.RAW_NAMES[row.staged]
                expanded = os.path.join(work, raw)
                winelab.remove_path(expanded)
                subprocess.run([hzl, "-d", os.path.join(staging, row.staged), "-o", expanded],
                               check=True)
                self.assertEqual(test_built.read(expanded),
                                 test_built.read(os.path.join(product, raw)))
        # The bootstrap's own expansion of the second stage.
        self.assertEqual(test_built.read(os.path.join(staging, "Setup.exe")),
                         test_built.read(os.path.join(product, "Setup.exe")))

        self.assertEqual(log["cwd"], staging_win)
        self.assertEqual(log["list"], "present")
        listed = [r.staged for r in mkbtest.listed_rows()]
        self.assertEqual(log["files"], {name: "present" for name in listed})

        # --extract --expand writes what the bootstrap staged, byte for byte
        # (the second stage's log aside).
        extracted = os.path.join(work, "extracted")
        r = mkbtest.run_tool("--extract", exe, extracted, "--expand")
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        staged_names = sorted(n for n in os.listdir(staging) if n != LOG)
        self.assertEqual(sorted(os.listdir(extracted)), staged_names)
        for name in staged_names:
            with self.subTest(extracted=name):
                self.assertEqual(test_built.read(os.path.join(extracted, name)),
                                 test_built.read(os.path.join(staging, name)))
        winelab.remove_path(staging)


def windows_path(path):
    """A Unix path as the Windows side sees it through Wine's Z: drive."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


IDENTITY = ["--file-version", "3.1.4.1", "--product-version", "3.1",
            "--company", "Fennimor GmbH", "--product-name", "Fennimor",
            "--description", "Fennimor Einrichtung", "--copyright", "© 2026 Fennimor GmbH"]


class WineBuild(unittest.TestCase):
    def test_same_bytes_as_on_linux_and_version_read_back(self):
        product, _ = test_built.built()
        tool_exe = os.path.join(mkbtest.setting("MKB_WINDOWS_BUILD"), "tools", "mkbootstrap",
                                "mkbootstrap.exe")
        self.assertTrue(os.path.isfile(tool_exe), f"{tool_exe} missing: build the windows preset")
        work = mkbtest.work_dir("wine_build")
        icon = os.path.join(work, "set.ico")
        with open(icon, "wb") as f:
            f.write(mkbtest.icon_file())
        # name: extra arguments for both builds
        cases = {"plain": [], "icon and version": ["--icon", icon] + IDENTITY}
        prefix = winelab.setting("HZL_WINE_PREFIX")
        with winelab.WineSession(prefix) as wine:
            for name, extra in cases.items():
                with self.subTest(name):
                    native = os.path.join(work, name.replace(" ", "_") + "-linux.exe")
                    r = mkbtest.build(product, native, *extra)
                    self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                    under_wine = os.path.join(work, name.replace(" ", "_") + "-wine.exe")
                    windows_extra = [windows_path(a) if a == icon else a for a in extra]
                    r = wine.wine(tool_exe, windows_path(product), "-o", windows_path(under_wine),
                                  "--stub", windows_path(mkbtest.stub_path()), *windows_extra,
                                  timeout=300, check=False)
                    self.assertEqual(r.returncode, 0, (r.stdout + r.stderr).decode(errors="replace"))
                    self.assertEqual(test_built.read(under_wine), test_built.read(native),
                                     "mkbootstrap.exe under Wine and mkbootstrap on Linux differ")
                    # What was written is what was verified, under Wine too.
                    r = wine.wine(tool_exe, "--verify", windows_path(under_wine),
                                  windows_path(product), "--stub", windows_path(mkbtest.stub_path()),
                                  timeout=300, check=False)
                    self.assertEqual(r.returncode, 0, r.stdout.decode(errors="replace"))
            r = wine.wine(winelab.setting("HZL_WINE_HELPER"), "version-info",
                          windows_path(os.path.join(work, "icon_and_version-wine.exe")),
                          check=False)
            wine.wait_idle()
        self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
        fields = dict(line.split("=", 1) for line in r.stdout.decode("utf-8").splitlines())
        self.assertEqual(fields["FileVersion"], "3.1.4.1")
        self.assertEqual(fields["ProductVersion"], "3.1.0.0")
        self.assertEqual(fields["String.CompanyName"], "Fennimor GmbH")
        self.assertEqual(fields["String.ProductName"], "Fennimor")
        self.assertEqual(fields["String.FileDescription"], "Fennimor Einrichtung")
        self.assertEqual(fields["String.LegalCopyright"], "© 2026 Fennimor GmbH")


    def test_output_among_inputs_is_refused(self):
        """The file identity and the lock of mkbootstrap.exe, on Windows'
        own calls: a hard link to the stub is the stub, and OUT may not lie
        in the product folder."""
        product, _ = test_built.built()
        tool_exe = os.path.join(mkbtest.setting("MKB_WINDOWS_BUILD"), "tools", "mkbootstrap",
                                "mkbootstrap.exe")
        work = mkbtest.work_dir("wine_inputs")
        stub = os.path.join(work, "stub.exe")
        shutil.copyfile(mkbtest.stub_path(), stub)
        linked = os.path.join(work, "linked.exe")
        os.link(stub, linked)
        stub_bytes = test_built.read(stub)
        # name: (OUT, text of the error)
        cases = {"a hard link to the stub": (linked, "the bootstrap stub"),
                 "a new file in the product folder": (os.path.join(product, "Neu.exe"),
                                                      "lies in the product folder")}
        prefix = winelab.setting("HZL_WINE_PREFIX")
        with winelab.WineSession(prefix) as wine:
            for name, (out, text) in cases.items():
                with self.subTest(name):
                    r = wine.wine(tool_exe, windows_path(product), "-o", windows_path(out),
                                  "--stub", windows_path(stub), timeout=300, check=False)
                    message = (r.stdout + r.stderr).decode(errors="replace")
                    self.assertEqual(r.returncode, 1, message)
                    self.assertIn(text, message)
                    self.assertEqual(test_built.read(stub), stub_bytes)
                    self.assertFalse(os.path.exists(os.path.join(product, "Neu.exe")))
            wine.wait_idle()
        self.assertEqual(sorted(os.listdir(work)), ["linked.exe", "stub.exe"])

    def test_ctrl_c_leaves_nothing_and_claims_no_success(self):
        # Wine hands a SIGINT to the program as Ctrl-C, through its console
        # control handlers. A large raw row keeps the build busy; the work
        # file and the lock are there from the start.
        tool_exe = os.path.join(mkbtest.setting("MKB_WINDOWS_BUILD"), "tools", "mkbootstrap",
                                "mkbootstrap.exe")
        product, _ = test_built.built()
        work = mkbtest.work_dir("wine_interrupt")
        folder = os.path.join(work, "product")
        shutil.copytree(product, folder, symlinks=True)
        with open(os.path.join(folder, "Fennimor.exe"), "wb") as f:
            f.write(mkbtest.binary(99, 6_000_000))
        out = mkbtest.fresh_dir(os.path.join(work, "out"))
        with winelab.WineSession(winelab.setting("HZL_WINE_PREFIX")) as wine:
            p = wine.start(tool_exe, windows_path(folder), "-o", windows_path(os.path.join(out, "x.exe")),
                           "--stub", windows_path(mkbtest.stub_path()))
            try:
                started = winelab.wait_for(lambda: glob.glob(os.path.join(out, ".x.exe.*.tmp")), 120)
                self.assertTrue(started, "no work file appeared")
                p.send_signal(signal.SIGINT)
                status = p.wait(timeout=120)
            finally:
                p.kill()
                p.communicate()
            wine.wait_idle()
        self.assertNotEqual(status, 0, "an interrupted run claimed success")
        self.assertEqual(os.listdir(out), [])


if __name__ == "__main__":
    unittest.main()
