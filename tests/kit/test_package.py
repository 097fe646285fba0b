"""The Linux release tarball, as a release engineer gets it: made by cpack,
unpacked into an empty folder, and used with nothing but what it holds (no
--stub, no build tree on PATH) to build and verify a set; then that set run
under Wine.

Settings besides kittest's:
  KIT_CPACK_CONFIG  the native tree's CPackConfig.cmake
  KIT_CPACK         the cpack program
  HZL_WINE_PREFIX   the Wine tests' prefix (PackagedSetUnderWine only)
"""

import glob
import os
import re
import shutil
import subprocess
import sys
import tarfile
import unittest

import kittest

LAYOUT = [
    "bin/mkbootstrap",
    "bin/hzl",
    "share/hzl-bootstrap/bootstrap-stub.exe",
    "share/doc/hzl-bootstrap/README.md",
    "share/doc/hzl-bootstrap/release-engineering.md",
    "share/man/man1/mkbootstrap.1",
    "share/man/man1/hzl.1",
]
STAGING_NAME = "Inst-Setup_Fennimor"
RUN_TIMEOUT = 120
# Only the system's own programs: nothing of the build tree.
PLAIN_ENV = {"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8"}


def package_dir():
    return os.path.join(kittest.setting("KIT_WORK"), "package")


def make_package(test, work, generator, ending):
    """The one package cpack makes with `generator` from the native tree's
    configuration, in work/packages; the test fails when cpack does."""
    packages = os.path.join(work, "packages")
    r = subprocess.run([kittest.setting("KIT_CPACK"), "-G", generator,
                        "--config", kittest.setting("KIT_CPACK_CONFIG"), "-B", packages],
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    test.assertEqual(r.returncode, 0, r.stdout)
    [package] = glob.glob(os.path.join(packages, "*" + ending))
    return package


def unpacked_root():
    """The single top folder of the unpacked tarball."""
    [root] = glob.glob(os.path.join(package_dir(), "unpacked", "*"))
    return root


class LinuxTarball(unittest.TestCase):
    """Made, unpacked, and used: leaves the set in package/out for the Wine
    test."""

    def test_unpacked_kit_builds_and_verifies_a_set(self):
        work = kittest.work_dir("package")
        tarball = make_package(self, work, "TGZ", ".tar.gz")
        self.assertRegex(os.path.basename(tarball), r"^hzl-bootstrap-[0-9.]+-linux-.*\.tar\.gz$")

        unpacked = os.path.join(work, "unpacked")
        os.makedirs(unpacked)
        with tarfile.open(tarball) as t:
            if hasattr(tarfile, "tar_filter"):
                t.extractall(unpacked, filter="tar")
            else:
                t.extractall(unpacked)
        root = unpacked_root()
        for path in LAYOUT:
            with self.subTest(path):
                self.assertTrue(os.path.isfile(os.path.join(root, path)), path)
        for program in ("bin/mkbootstrap", "bin/hzl"):
            self.assertTrue(os.access(os.path.join(root, program), os.X_OK), program)

        # The stub goes in as built: a strip of it would stamp a time and a
        # new checksum into its header, and every set would differ.
        with open(os.path.join(root, "share/hzl-bootstrap/bootstrap-stub.exe"), "rb") as a, \
                open(kittest.existing("KIT_STUB", "the bootstrap stub"), "rb") as b:
            self.assertTrue(a.read() == b.read(), "the packaged stub differs from the built one")

        mkbootstrap = os.path.join(root, "bin", "mkbootstrap")
        hzl = os.path.join(root, "bin", "hzl")
        r = kittest.run(mkbootstrap, "--version", env=PLAIN_ENV)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertRegex(r.stdout, r"^mkbootstrap [0-9.]+")

        product = kittest.make_product(os.path.join(work, "product"),
                                       kittest.existing("KIT_SECOND_STAGE", "the demo second stage"))
        out = os.path.join(work, "out", "Setup_Fennimor.exe")
        os.makedirs(os.path.dirname(out))
        # No --stub: the program finds the packaged stub itself.
        r = kittest.run(mkbootstrap, product, "-o", out, env=PLAIN_ENV)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        r = kittest.run(mkbootstrap, "--verify", out, product, env=PLAIN_ENV)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        # The packaged hzl expands what the packaged mkbootstrap compressed.
        staged = os.path.join(work, "Fennimor.ex_")
        r = kittest.run(hzl, "-9", os.path.join(product, "Fennimor.exe"), "-o", staged, env=PLAIN_ENV)
        self.assertEqual(r.returncode, 0, r.stderr)
        r = kittest.run(hzl, "-t", staged, env=PLAIN_ENV)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)


class DebianPackage(unittest.TestCase):
    """The Debian package: its control fields, and, unpacked by dpkg -x into
    an empty root, a set built and listed with nothing but what it holds."""

    def test_package_installs_and_builds_a_set(self):
        work = kittest.work_dir("package-deb")
        deb = make_package(self, work, "DEB", ".deb")

        def field(name):
            return subprocess.run(["dpkg-deb", "-f", deb, name], stdout=subprocess.PIPE, text=True,
                                  check=True).stdout.strip()
        self.assertEqual(field("Package"), "hzl-bootstrap")
        self.assertEqual(field("Recommends"), "osslsigncode")
        self.assertIn("libc6", field("Depends"))
        self.assertRegex(os.path.basename(deb), rf"^hzl-bootstrap_{re.escape(field('Version'))}_[a-z0-9]+\.deb$")

        root = os.path.join(work, "root")
        subprocess.run(["dpkg", "-x", deb, root], check=True)
        for path in LAYOUT:
            with self.subTest(path):
                self.assertTrue(os.path.isfile(os.path.join(root, "usr", path)), path)
        mkbootstrap = os.path.join(root, "usr", "bin", "mkbootstrap")
        # One version everywhere: the program's is the package's.
        r = kittest.run(mkbootstrap, "--version", env=PLAIN_ENV)
        self.assertEqual(r.stdout.strip(), "mkbootstrap " + field("Version"))

        product = kittest.make_product(os.path.join(work, "product"),
                                       kittest.existing("KIT_SECOND_STAGE", "the demo second stage"))
        out = os.path.join(work, "Setup_Fennimor.exe")
        # No --stub: the packaged program finds the packaged stub.
        r = kittest.run(mkbootstrap, product, "-o", out, env=PLAIN_ENV)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        r = kittest.run(mkbootstrap, "--list", out, "--format", "tsv", env=PLAIN_ENV)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("stub\tours\t", r.stdout)
        self.assertEqual(sum(1 for line in r.stdout.splitlines() if line.startswith("row\t")), 16)


class PackagedSetUnderWine(unittest.TestCase):
    """The set the unpacked kit built starts, stages the product's files and
    starts the second stage."""

    def test_packaged_set_runs(self):
        sys.path.insert(0, os.path.join(kittest.SOURCE_DIR, "tests", "wine"))
        import winelab

        work = package_dir()
        exe = os.path.join(work, "out", "Setup_Fennimor.exe")
        if not os.path.isfile(exe):
            raise AssertionError(f"{exe} missing: the kit.package test has not run")
        prefix = winelab.setting("HZL_WINE_PREFIX")
        info = winelab.load_prefix_info(prefix)
        staging = os.path.join(info["temp_unix"], STAGING_NAME)

        with winelab.WineSession(prefix) as wine:
            self.assertEqual(winelab.run_set(wine, exe, staging, RUN_TIMEOUT), 0, "exit code of the bootstrap")
            lines = winelab.second_stage_log(staging, lambda data: data.split(b"\r\n"),
                                             lambda lines: b"end" in lines, RUN_TIMEOUT)
            self.assertTrue(lines, "the second stage wrote no log")
            wine.wait_idle()

        staged = sorted(os.listdir(staging))
        self.assertEqual(staged, sorted(kittest.rows() + ["Setup.exe", winelab.SECOND_STAGE_LOG]))
        product = os.path.join(work, "product")
        for name in ("Liesmich.txt", "Setup.lst", "Beispiel.dbfnm"):
            with open(os.path.join(staging, name), "rb") as a, open(os.path.join(product, name), "rb") as b:
                self.assertEqual(a.read(), b.read(), name)
        with open(os.path.join(staging, "Setup.exe"), "rb") as a, \
                open(os.path.join(product, "Setup.exe"), "rb") as b:
            self.assertEqual(a.read(), b.read(), "the second stage as the bootstrap expanded it")
        winelab.remove_path(staging)


if __name__ == "__main__":
    unittest.main()
