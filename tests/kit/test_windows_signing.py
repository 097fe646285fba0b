"""mkbootstrap.exe's signing under Wine: the --sign-command hook through
CreateProcess (its arguments as the hook receives them, its exit status, the
time limit ending the hook and what it started), and --sign where no
osslsigncode is on PATH. The hook is sign_hook_win.exe, a stand-in signer.

Settings besides kittest's:
  KIT_WINDOWS_MKBOOTSTRAP  mkbootstrap.exe of the windows build
  KIT_SIGN_HOOK            sign_hook_win.exe
  HZL_WINE_PREFIX          the Wine tests' prefix
"""

import os
import struct
import subprocess
import sys
import time
import unittest

import kittest

sys.path.insert(0, os.path.join(kittest.SOURCE_DIR, "tests", "wine"))
import winelab  # noqa: E402

# The hook's grandchild waits this long before leaving its mark; the time
# limit is far shorter, so a mark means the grandchild outlived the limit.
GRANDCHILD_SECONDS = 6


def win(path):
    """The Windows name of a Unix path under Wine's Z: drive."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def with_signature_of(unsigned, signed):
    """The bytes of `unsigned` carrying the certificate table of `signed` (a
    signature of another file), padded, pointed at and checksummed as a
    signer would: only the digest tells it is not this file's."""
    (pe,) = struct.unpack_from("<I", signed, 0x3C)
    entry, checksum = pe + 24 + 96 + 4 * 8, pe + 24 + 64
    offset, size = struct.unpack_from("<II", signed, entry)
    out = bytearray(unsigned) + bytes(-len(unsigned) % 8)
    struct.pack_into("<II", out, entry, len(out), size)
    out += signed[offset:offset + size]
    struct.pack_into("<I", out, checksum, 0)
    total = 0
    for (word,) in struct.iter_unpack("<H", bytes(out) + bytes(len(out) % 2)):
        total = (total + word) & 0xFFFFFFFF
        total = (total & 0xFFFF) + (total >> 16)
    total = (total & 0xFFFF) + (total >> 16)
    struct.pack_into("<I", out, checksum, (total & 0xFFFF) + len(out))
    return bytes(out)


class WindowsSigning(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tool = kittest.existing("KIT_WINDOWS_MKBOOTSTRAP", "mkbootstrap.exe")
        cls.hook = kittest.existing("KIT_SIGN_HOOK", "sign_hook_win.exe")
        cls.stub = kittest.existing("KIT_STUB", "the bootstrap stub")
        cls.work = kittest.work_dir("windows-signing")
        cls.product = kittest.make_product(os.path.join(cls.work, "product"),
                                           kittest.existing("KIT_SECOND_STAGE", "the demo second stage"))
        # A signed set made beforehand on Linux: the stand-in signer's result.
        p12, password, cls.cert = kittest.make_signing_certificate(cls.work)
        unsigned = os.path.join(cls.work, "unsigned.exe")
        r = kittest.run(kittest.existing("KIT_MKBOOTSTRAP", "mkbootstrap"), cls.product, "-o", unsigned,
                        "--stub", cls.stub)
        if r.returncode != 0:
            raise AssertionError(r.stdout + r.stderr)
        os.makedirs(os.path.join(cls.work, "pre signed"))
        cls.signed = os.path.join(cls.work, "pre signed", "signed set.exe")
        subprocess.run(["osslsigncode", "sign", "-pkcs12", p12, "-readpass", password, "-h", "sha256",
                        "-in", unsigned, "-out", cls.signed], check=True, stdout=subprocess.DEVNULL)
        # The same set with the signature of another file (the stub, signed
        # with the same certificate).
        stub_signed = os.path.join(cls.work, "stub-signed.exe")
        subprocess.run(["osslsigncode", "sign", "-pkcs12", p12, "-readpass", password, "-h", "sha256",
                        "-in", cls.stub, "-out", stub_signed], check=True, stdout=subprocess.DEVNULL)
        with open(unsigned, "rb") as a, open(stub_signed, "rb") as b:
            foreign = with_signature_of(a.read(), b.read())
        cls.foreign = os.path.join(cls.work, "pre signed", "foreign signature.exe")
        with open(cls.foreign, "wb") as f:
            f.write(foreign)
        cls.prefix = winelab.setting("HZL_WINE_PREFIX")

    def build(self, wine, folder, *args):
        out = os.path.join(folder, "Setup.exe")
        r = wine.wine(self.tool, win(self.product), "-o", win(out), "--stub", win(self.stub), *args,
                      timeout=300, check=False)
        return r.returncode, r.stdout.decode("utf-8", "replace"), r.stderr.decode("utf-8", "replace"), out

    def out_dir(self, name):
        return kittest.work_dir(os.path.join("windows-signing-out", name))

    def build_refused(self, wine, name, message, *args):
        """A build into a fresh folder `name` that must fail with `message`
        and leave nothing in the folder."""
        folder = self.out_dir(name)
        rc, out, err, _ = self.build(wine, folder, *args)
        self.assertEqual(rc, 1, out + err)
        self.assertIn(message, err)
        self.assertEqual(os.listdir(folder), [])

    def test_hook_under_windows(self):
        hook = f'"{win(self.hook)}"'
        with winelab.WineSession(self.prefix) as wine:
            with self.subTest("hook signs"):
                folder = self.out_dir("copy")
                rc, out, err, exe = self.build(
                    wine, folder, "--sign-command", f'{hook} copy "{win(self.signed)}" {{file}}')
                self.assertEqual(rc, 0, out + err)
                with open(exe, "rb") as a, open(self.signed, "rb") as b:
                    self.assertEqual(a.read(), b.read())
                v = kittest.osslsigncode_verify(exe, self.cert)
                self.assertEqual(v.returncode, 0, v.stdout)

            with self.subTest("a signature of another file is refused by WinVerifyTrust"):
                self.build_refused(wine, "foreign", "WinVerifyTrust refuses its signature",
                                   "--sign-command", f'{hook} copy "{win(self.foreign)}" {{file}}')

            with self.subTest("arguments arrive as written"):
                listing = os.path.join(self.work, "args.txt")
                self.build_refused(
                    wine, "args", "the sign command failed (exit status 1)", "--sign-command",
                    f"{hook} args \"{win(listing)}\" \"a b\" 'c\"d' 'e\\' \"C:\\Program Files\\x\" '' {{file}}")
                with open(listing, encoding="utf-8") as f:
                    lines = f.read().split("\n")[:-1]
                self.assertEqual(lines[:5], ["a b", 'c"d', "e\\", "C:\\Program Files\\x", ""])
                self.assertEqual(len(lines), 6)
                self.assertTrue(lines[5].endswith(".tmp"), lines[5])  # the work file beside OUT

            with self.subTest("hook fails"):
                self.build_refused(wine, "exit", "the sign command failed (exit status 3)",
                                   "--sign-command", f"{hook} exit 3 {{file}}")

            with self.subTest("time limit ends the hook and what it started"):
                mark = os.path.join(self.work, "grandchild-mark")
                self.build_refused(wine, "sleep", "the sign command did not finish within 2 s",
                                   "--timestamp-timeout", "2", "--sign-command",
                                   f'{hook} sleep {GRANDCHILD_SECONDS} "{win(mark)}" {{file}}')
                time.sleep(GRANDCHILD_SECONDS + 3)
                self.assertFalse(os.path.exists(mark), "the hook's child outlived the time limit")

            with self.subTest("--sign without osslsigncode"):
                pw = os.path.join(self.work, "release.pw")
                self.build_refused(wine, "no-osslsigncode", "--sign needs osslsigncode, which is not on PATH",
                                   "--sign", win(os.path.join(self.work, "release.p12")), "--password-file", win(pw))
            wine.wait_idle()


if __name__ == "__main__":
    unittest.main()
