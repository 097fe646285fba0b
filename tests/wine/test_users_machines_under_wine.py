"""The real bootstrap.exe under 32-bit Wine in the conditions it meets on
users' machines: started twice at once, started again while the second
stage of an earlier run still runs, files held open by another program, a
temporary directory whose path the ANSI code page cannot hold, a folder
under a staged file's name, a temporary directory too long for the staged
paths.

The whole session runs under the de_DE.UTF-8 locale, from which Wine takes
the ANSI code page 1252. The temporary directory of a run is set by
wine_helper's launcher (Wine takes TEMP from its registry, not from the Unix
environment); the demo second stage is kept running, and its starts are
counted, through its HZL_DEMO_HOLD and HZL_DEMO_RUNS variables, which Wine
hands on from the Unix environment to the bootstrap and from there to the
second stage.

Each test method is one CTest test (see CMakeLists.txt); they share the Wine
prefix of the other Wine tests and run one at a time.
"""

import os
import unittest

import test_bootstrap_under_wine as base
import winelab

STAGED_NAMES = base.PAYLOAD_NAMES + [base.SECOND_STAGE]
# Exit code of a start that finds another run of the set under way.
EXIT_OTHER_RUN = 2
# The locale the session runs under, and so code page 1252.
LOCALE = "de_DE.UTF-8"
# What a staged path adds to the temporary directory: "Inst-Setup_Fennimor",
# a backslash and the longest staged name; the ANSI calls take 259 characters.
LONGEST_STAGED_NAME = max(len(name) for name in STAGED_NAMES)
LONGEST_TEMP = 259 - len(base.STAGING_NAME) - 1 - LONGEST_STAGED_NAME
# A held file is let go this long after the bootstrap has begun to clear its
# folder: longer than the bootstrap needs to reach it, shorter than it waits.
HOLD_AFTER_START_MS = 1000


def snapshot(folder):
    """Every file under folder, by its relative path: bytes and change time."""
    found = {}
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            st = os.stat(path)
            with open(path, "rb") as f:
                found[os.path.relpath(path, folder)] = (f.read(), st.st_mtime_ns, st.st_ino)
    return found


class UsersMachinesUnderWine(base.BootstrapUnderWine):
    """Reuses the harness of the normal runs; only the tests below belong
    to this class (see load_tests)."""

    def setUp(self):
        super().setUp()
        # The session the harness opened goes; one under the German locale
        # takes its place.
        self.wine.__exit__(None, None, None)
        os.environ["LANG"] = LOCALE
        os.environ["LC_ALL"] = LOCALE
        self.wine = winelab.WineSession(self.prefix).__enter__()
        self.addCleanup(self.wine.__exit__, None, None, None)
        self.addCleanup(os.environ.pop, "LANG", None)
        self.addCleanup(os.environ.pop, "LC_ALL", None)
        self.drive_c = os.path.join(self.prefix, "drive_c")

    # -- helpers ----------------------------------------------------------
    def outside_path(self, name):
        """A path beside the staging folder (Windows, Unix), removed after."""
        unix = os.path.join(self.temp_unix, name)
        winelab.remove_path(unix)
        self.addCleanup(winelab.remove_path, unix)
        return self.temp_win + "\\" + name, unix

    def start(self, exe=None, env=None):
        saved = dict(self.wine.env)
        self.wine.env.update(env or {})
        try:
            return self.wine.start(exe or self.build.bootstrap)
        finally:
            self.wine.env = saved

    def start_with_temp(self, temp_win):
        hexpath = temp_win.encode("utf-8").hex()
        return self.wine.start(winelab.setting("HZL_WINE_HELPER"), "run-with-temp", hexpath,
                               self.build.bootstrap)

    def assert_staged(self, staging):
        self.assertEqual(sorted(os.listdir(staging)), sorted(STAGED_NAMES + [base.SECOND_STAGE_LOG]))
        for name in base.PAYLOAD_NAMES:
            with open(os.path.join(staging, name), "rb") as f:
                self.assertEqual(f.read(), self.build.payload(name), f"{name} differs from the payload")
        with open(os.path.join(staging, base.SECOND_STAGE), "rb") as f, \
                open(self.build.second_stage, "rb") as g:
            self.assertEqual(f.read(), g.read(), "Setup.exe is not the expanded second stage")

    def expect_box(self, proc, exception, message):
        """The failure report's box: its text, then exit code 1 once closed."""
        self.expect_failure_box(proc, os.path.basename(self.build.bootstrap), exception, message,
                                os.path.join(self.workdir, "box.png"))

    def users_folders(self):
        return sorted(os.listdir(os.path.join(self.drive_c, "users")))

    # -- 1. one run at a time ------------------------------------------------
    def test_two_starts_at_once(self):
        """Two starts at the same moment: one run stages and starts the second
        stage once, the other ends at once with exit code 2 and shows
        nothing."""
        runs_win, runs_unix = self.outside_path("Zweitstufe-Starts.txt")
        env = {"HZL_DEMO_RUNS": runs_win}
        first = self.start(env=env)
        second = self.start(env=env)
        codes = sorted([self.wait_exit(first, base.RUN_TIMEOUT), self.wait_exit(second, base.RUN_TIMEOUT)])
        self.assertEqual(codes, [0, EXIT_OTHER_RUN], "exit codes of the two starts")
        self.wait_log(self.staging)
        self.wine.wait_idle()
        with open(runs_unix, "rb") as f:
            self.assertEqual(f.read(), b"start\r\n", "the second stage ran other than once")
        self.assert_staged(self.staging)

    def test_second_stage_still_running(self):
        """A start while the second stage of an earlier run runs from the
        staging folder: the box says so, and nothing in the folder is removed
        or rewritten, not even a file the running installer wrote there."""
        hold_win, hold_unix = self.outside_path("Zweitstufe-laeuft")
        with open(hold_unix, "wb") as f:
            f.write(b"")
        first = self.start(env={"HZL_DEMO_HOLD": hold_win})
        self.assertEqual(self.wait_exit(first, base.RUN_TIMEOUT), 0)
        self.wait_log(self.staging)
        with open(os.path.join(self.staging, "Installer.dat"), "wb") as f:
            f.write(b"vom laufenden Installer geschrieben\r\n")
        before = snapshot(self.staging)

        again = self.start()
        self.expect_box(again, "EProgramRunning",
                        f"{self.staging_win}\\{base.SECOND_STAGE} l\u00e4uft noch und wird nicht ersetzt.")
        self.assertEqual(snapshot(self.staging), before, "the running installer's folder was changed")

        os.remove(hold_unix)
        self.wine.wait_idle()

    # -- 2. files held open by another program ------------------------------
    def test_held_files_are_waited_for(self):
        """A file of an earlier run held open by a scanner, sharing all (the
        removal only marks it) or read only (the removal is refused), for a
        second after the run begins to clear the folder: the run waits and
        ends normally."""
        cases = [(base.SECOND_STAGE, "all"), ("Fennimor.ex_", "read"), ("Setup.lst", "read")]
        for name, share in cases:
            with self.subTest(name=name, share=share):
                winelab.remove_path(self.staging)
                base.leave_earlier_run(self.staging, self.build)
                held = os.path.join(self.staging, name)
                # The bootstrap removes this first of all, as it is none of its own.
                watch = os.path.join(self.staging, "Notiz.txt")
                holder = self.wine.start(winelab.setting("HZL_WINE_HELPER"), "hold-file",
                                         self.staging_win + "\\" + name, share,
                                         self.staging_win + "\\Notiz.txt", str(HOLD_AFTER_START_MS))
                self.assertEqual(holder.stdout.readline(), b"held\n")
                self.assertTrue(os.path.exists(watch) and os.path.exists(held))

                proc = self.start()
                self.assertEqual(self.wait_exit(proc, base.RUN_TIMEOUT), 0, "exit code")
                self.wait_log(self.staging)
                self.assertEqual(holder.stdout.readline(), b"released\n")
                holder.wait(timeout=60)
                self.wine.wait_idle()
                self.assert_staged(self.staging)

    # -- 3. a temporary directory outside the ANSI code page ---------------
    def test_temp_outside_the_code_page(self):
        """TEMP under a user name that code page 1252 cannot hold: the run
        stages in that very folder (through its short form) and creates no
        folder the user does not have."""
        for user in ["\u0141ukasz", "\u042e\u043b\u0438\u044f"]:
            with self.subTest(user=user):
                home = os.path.join(self.drive_c, "users", user)
                temp_unix = os.path.join(home, "Temp")
                winelab.remove_path(home)
                os.makedirs(temp_unix)
                self.addCleanup(winelab.remove_path, home)
                folders_before = self.users_folders()

                proc = self.start_with_temp(f"C:\\users\\{user}\\Temp")
                self.assertEqual(self.wait_exit(proc, base.RUN_TIMEOUT), 0, "exit code")
                staging = os.path.join(temp_unix, base.STAGING_NAME)
                log = self.wait_log(staging)
                self.wine.wait_idle()

                self.assertEqual(self.users_folders(), folders_before, "a folder the user does not have")
                self.assertEqual(os.listdir(temp_unix), [base.STAGING_NAME])
                self.assert_staged(staging)
                # The second stage ran in that folder, named in a form the
                # code page holds.
                self.assertTrue(log["cwd"].endswith("\\" + base.STAGING_NAME), log["cwd"])
                self.assertEqual(log["files"], {name: "present" for name in base.LISTED_NAMES})
                cwd_unix = self.wine.run(["winepath", "-u", log["cwd"]]).stdout.decode().strip()
                self.assertEqual(os.path.realpath(cwd_unix), os.path.realpath(staging))

    # -- 4. a folder under a staged name ------------------------------------
    def test_folder_under_a_staged_name(self):
        """Folders, one with files and a folder in it, under the names of
        staged files: they go with all they hold, and the run ends normally."""
        for name in ("Setup.lst", base.SECOND_STAGE, "Fennimor.ex_"):
            os.makedirs(os.path.join(self.staging, name, "tief"))
        with open(os.path.join(self.staging, "Setup.lst", "alt.txt"), "wb") as f:
            f.write(b"alt")
        with open(os.path.join(self.staging, "Setup.lst", "tief", "mehr.dll"), "wb") as f:
            f.write(b"MZ")

        proc = self.start()
        self.assertEqual(self.wait_exit(proc, base.RUN_TIMEOUT), 0, "exit code")
        self.wait_log(self.staging)
        self.wine.wait_idle()
        self.assert_staged(self.staging)

    # -- 5. a long temporary directory --------------------------------------
    def test_long_temp(self):
        """A temporary directory too long for the longest staged path: the
        box says so before anything is created. The longest that fits works."""
        for length in (LONGEST_TEMP + 1, 240, 253, LONGEST_TEMP):
            with self.subTest(length=length):
                temp_win = self.long_temp(length)
                temp_unix = self.wine.run(["winepath", "-u", temp_win]).stdout.decode().strip()
                os.makedirs(temp_unix)
                proc = self.start_with_temp(temp_win.rstrip("\\"))
                if length <= LONGEST_TEMP:
                    self.assertEqual(self.wait_exit(proc, base.RUN_TIMEOUT), 0, "exit code")
                    staging = os.path.join(temp_unix, base.STAGING_NAME)
                    self.wait_log(staging)
                    self.wine.wait_idle()
                    self.assert_staged(staging)
                else:
                    self.expect_box(proc, "ETempDirectoryError",
                                    f"Pfad des TEMP-Verzeichnisses zu lang ({length + 1} Zeichen, "
                                    f"erlaubt sind {LONGEST_TEMP + 1}).")
                    self.wine.wait_idle()
                    self.assertEqual(os.listdir(temp_unix), [], "something was created")

    def long_temp(self, length):
        """A folder path of exactly length characters with its trailing
        backslash, under C:\\lang, made of parts of at most 60 characters."""
        root = "C:\\lang\\"
        winelab.remove_path(os.path.join(self.drive_c, "lang"))
        self.addCleanup(winelab.remove_path, os.path.join(self.drive_c, "lang"))
        path = root
        part = 0
        while len(path) < length:
            room = length - len(path) - 1
            size = min(60, room) if room - min(60, room) != 1 else 58
            path += chr(ord("a") + part % 26) * size + "\\"
            part += 1
        self.assertEqual(len(path), length)
        return path


load_tests = base.own_tests_only(UsersMachinesUnderWine)


if __name__ == "__main__":
    unittest.main()
