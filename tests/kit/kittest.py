"""Shared pieces of the kit tests: settings from CTest, a small product
folder, certificates, and running mkbootstrap.

Settings (environment, set by tests/kit/CMakeLists.txt):
  KIT_MKBOOTSTRAP   the native mkbootstrap
  KIT_STUB          the bootstrap stub of the windows build (HZL_STUB)
  KIT_SECOND_STAGE  the demo second stage of the windows build
  KIT_WORK          a folder of the tests' own
A missing setting or prerequisite fails the test.
"""

import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from ctest_setting import setting  # noqa: E402,F401  (the drivers call it as this module's)

SOURCE_DIR = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))


def existing(name, what):
    path = setting(name)
    if not os.path.isfile(path):
        raise AssertionError(f"{what} missing: {path} (build the windows preset's targets first)")
    return path


def work_dir(name):
    path = os.path.join(setting("KIT_WORK"), name)
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def rows():
    """The staged names of payload/payload_rows.def, in order."""
    with open(os.path.join(SOURCE_DIR, "payload", "payload_rows.def"), encoding="utf-8") as f:
        return re.findall(r'^PAYLOAD_ROW\("[^"]*", "[^"]*", "([^"]*)"\)', f.read(), re.M)


# The raw file of a compressed row: its staged name with the last character
# in place of the "_".
RAW_ENDINGS = {"ex_": "exe", "ch_": "chm", "DL_": "DLL", "tx_": "txt", "w_": "wx"}


def raw_name(staged):
    stem, ext = staged.rsplit(".", 1)
    return f"{stem}.{RAW_ENDINGS.get(ext, ext[:-1] + 'x')}"


def crlf(lines):
    return ("\r\n".join(lines) + "\r\n").encode("cp1252")


def make_product(folder, second_stage, sizes=None):
    """A product folder: every compressed row raw (the second stage as
    Setup.exe), the others as small files, Setup.lst naming rows 1 to 14.
    sizes maps a staged name to the size of a generated file."""
    os.makedirs(folder, exist_ok=True)
    names = rows()
    sizes = sizes or {}
    for i, staged in enumerate(names, start=1):
        if staged == "Setup.ex_":
            shutil.copyfile(second_stage, os.path.join(folder, "Setup.exe"))
            continue
        if staged == "Setup.lst":
            listed = [f"File{n}={name}" for n, name in enumerate(names[:14], start=1)]
            data = crlf(["[General]", "Product=Fennimor", "Version=1.0", "", "[Files]"] + listed)
        elif staged.lower().endswith(".txt"):
            data = crlf([f"Zeile {n} von {staged}: Hinweis zur Installation" for n in range(40)])
        else:
            size = sizes.get(staged, 3000 + 100 * i)
            line = f"row {i} {staged} ".encode("ascii")
            data = (line * (size // len(line) + 1))[:size]
        name = raw_name(staged) if staged.endswith("_") else staged
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    return folder


def make_signing_certificate(folder, password="Kennwort 1"):
    """cert.pem, key.pem, release.p12 and its password file; returns
    (p12, password file, cert.pem)."""
    pw = os.path.join(folder, "release.pw")
    with open(pw, "w") as f:
        f.write(password + "\n")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes",
                    "-keyout", os.path.join(folder, "key.pem"),
                    "-out", os.path.join(folder, "cert.pem"), "-days", "30",
                    "-subj", "/CN=mkbootstrap kit test signing",
                    "-addext", "extendedKeyUsage=codeSigning"],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    p12 = os.path.join(folder, "release.p12")
    subprocess.run(["openssl", "pkcs12", "-export", "-inkey", os.path.join(folder, "key.pem"),
                    "-in", os.path.join(folder, "cert.pem"), "-out", p12,
                    "-passout", f"file:{pw}"], check=True)
    return p12, pw, os.path.join(folder, "cert.pem")


def run(tool, *args, timeout=600, **kw):
    return subprocess.run([tool, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          text=True, timeout=timeout, **kw)


def osslsigncode_verify(path, ca, tsa_ca=None):
    cmd = ["osslsigncode", "verify", "-CAfile", ca, "-ignore-cdp"]
    if tsa_ca:
        cmd += ["-TSA-CAfile", tsa_ca]
    return subprocess.run(cmd + ["-in", path], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True)
