"""Signed sets built by mkbootstrap: osslsigncode with and without an RFC 3161
time stamp from a local authority, the --sign-command hook, and the ways
signing fails without leaving an executable behind."""

import json
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import time
import unittest

import kittest
from pe_signature import differs_beyond_signature, security_directory  # tests/support, put on the path by kittest

# A fixed signing time within the validity of the test certificates, which
# are made at test time and valid from then on: a whole minute an hour ahead.
SIGNING_TIME_SECONDS = (int(time.time()) // 60 + 60) * 60
SIGNING_TIME = str(SIGNING_TIME_SECONDS)
SIGNING_TIME_TEXT = "{} {:2d} {} GMT".format(  # as osslsigncode shows it
    time.strftime("%b", time.gmtime(SIGNING_TIME_SECONDS)), time.gmtime(SIGNING_TIME_SECONDS).tm_mday,
    time.strftime("%H:%M:%S %Y", time.gmtime(SIGNING_TIME_SECONDS)))
TSA_SERVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "tsa_server.py")
# Rows mkbootstrap compresses itself: a run that fails before compression
# names none of them.
COMPRESSED_RAW = [kittest.raw_name(r) for r in kittest.rows() if r.endswith("_")]


class Authority:
    """tsa_server.py on 127.0.0.1, started and stopped by the test."""

    def __init__(self, folder, hang=False, other_hash=False):
        args = [sys.executable, TSA_SERVER, "--dir", folder] + (["--hang"] if hang else []) + (
            ["--other-hash"] if other_hash else [])
        self.process = subprocess.Popen(args, stdout=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        if not line.startswith("PORT "):
            self.stop()
            raise AssertionError(f"the time-stamping authority did not start: {line!r}")
        self.url = f"http://127.0.0.1:{int(line.split()[1])}/"

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=30)
        self.process.stdout.close()


def pe_checksum(data, checksum_offset):
    """The PE header checksum of `data`, its own field taken as zero."""
    total = 0
    padded = data + b"\0" * (len(data) % 2)
    for i in range(0, len(padded), 2):
        if checksum_offset <= i < checksum_offset + 4:
            continue
        total += padded[i] | padded[i + 1] << 8
        total = (total & 0xFFFF) + (total >> 16)
    return ((total & 0xFFFF) + (total >> 16) + len(data)) & 0xFFFFFFFF


def read(path):
    with open(path, "rb") as f:
        return f.read()


class SignedSets(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tool = kittest.existing("KIT_MKBOOTSTRAP", "mkbootstrap")
        cls.stub = kittest.existing("KIT_STUB", "the bootstrap stub")
        cls.work = kittest.work_dir("signing")
        cls.product = kittest.make_product(os.path.join(cls.work, "product"),
                                           kittest.existing("KIT_SECOND_STAGE", "the demo second stage"))
        cls.p12, cls.password, cls.cert = kittest.make_signing_certificate(cls.work)
        cls.wrong = os.path.join(cls.work, "wrong.pw")
        with open(cls.wrong, "w") as f:
            f.write("not the password\n")
        cls.tsa_dir = os.path.join(cls.work, "tsa")
        os.makedirs(cls.tsa_dir)
        sys.path.insert(0, os.path.dirname(TSA_SERVER))
        import tsa_server
        tsa_server.make_tsa_certificate(cls.tsa_dir)
        cls.tsa_cert = os.path.join(cls.tsa_dir, "tsa.pem")
        cls.unsigned = os.path.join(cls.work, "unsigned.exe")
        r = cls.build(cls.unsigned)
        if r.returncode != 0:
            raise AssertionError(f"the unsigned build failed:\n{r.stdout}\n{r.stderr}")

    @classmethod
    def build(cls, out, *args, timeout=600):
        return kittest.run(cls.tool, cls.product, "-o", out, "--stub", cls.stub, *args, timeout=timeout)

    def out_dir(self, name):
        return kittest.work_dir(os.path.join("signing-out", name))

    def sign_args(self, password=None):
        return ["--sign", self.p12, "--password-file", password or self.password]

    def assert_failed_leaving_nothing(self, r, folder, message, earlier=None):
        """Exit 1, the message on stderr, and the output folder as it was:
        no OUT, no work or signed copies, an earlier OUT unchanged."""
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        self.assertIn(message, r.stderr)
        expected = [] if earlier is None else ["Setup.exe"]
        self.assertEqual(sorted(os.listdir(folder)), expected)
        if earlier is not None:
            self.assertEqual(read(os.path.join(folder, "Setup.exe")), earlier)

    def assert_nothing_compressed(self, r):
        """The fault was found before the first row was compressed."""
        for raw in COMPRESSED_RAW:
            self.assertNotIn(raw, r.stdout)

    def build_time_stamped(self, out):
        """Builds OUT signed and time-stamped by a test authority."""
        tsa = Authority(self.tsa_dir)
        try:
            r = self.build(out, *self.sign_args(), "--timestamp", tsa.url)
        finally:
            tsa.stop()
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)

    def test_time_stamped_signature_verifies(self):
        folder = self.out_dir("timestamped")
        out = os.path.join(folder, "Setup.exe")
        self.build_time_stamped(out)
        v = kittest.osslsigncode_verify(out, self.cert, self.tsa_cert)
        self.assertEqual(v.returncode, 0, v.stdout)
        self.assertIn("Timestamp time:", v.stdout)
        self.assertIn("Issuer: /CN=mkbootstrap test time-stamping authority", v.stdout)
        self.assertIn("Timestamp Server Signature verification: ok", v.stdout)
        self.assertIn("Signature verification: ok", v.stdout)
        self.assertEqual(sorted(os.listdir(folder)), ["Setup.exe"])
        # A signed set verifies against its folder like an unsigned one.
        r = kittest.run(self.tool, "--verify", out, self.product, "--stub", self.stub)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)

    def test_listing_names_signer_time_stamp_and_digest(self):
        """--list reads the signer, the time stamp's time and authority from
        the signature, and proves the digest: a row's byte changed after
        signing (checksum made right) lists with the digest refused."""
        folder = self.out_dir("listed")
        out = os.path.join(folder, "Setup.exe")
        self.build_time_stamped(out)
        v = kittest.osslsigncode_verify(out, self.cert, self.tsa_cert)
        (stamped,) = [line.split(":", 1)[1].strip() for line in map(str.strip, v.stdout.splitlines())
                      if line.startswith("Timestamp time:")]
        want_time = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.strptime(stamped, "%b %d %H:%M:%S %Y GMT"))
        r = kittest.run(self.tool, "--list", out, "--format", "json", "--stub", self.stub)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        signature = json.loads(r.stdout)["signature"]
        self.assertEqual(signature, {"signer": "CN=mkbootstrap kit test signing",
                                     "time_stamp_time": want_time,
                                     "time_stamp_authority": "CN=mkbootstrap test time-stamping authority",
                                     "digest_ok": True, "digest_fault": None})
        r = kittest.run(self.tool, "--list", out, "--stub", self.stub)
        self.assertIn(f"signature: signed by CN=mkbootstrap kit test signing; time-stamped {want_time} by "
                      "CN=mkbootstrap test time-stamping authority; digest ok", r.stdout)
        # Its signature and time stamp verify without the product folder.
        r = kittest.run(self.tool, "--verify", out, "--stub", self.stub)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("signature: ok", r.stdout)

        data = bytearray(read(out))
        at = data.find(b"[Files]")  # in the installer list's row
        data[at] ^= 0x20
        _, _, _, checksum = security_directory(bytes(data))
        struct.pack_into("<I", data, checksum, pe_checksum(bytes(data), checksum))
        changed = os.path.join(folder, "changed.exe")
        with open(changed, "wb") as f:
            f.write(bytes(data))
        r = kittest.run(self.tool, "--list", changed, "--format", "json", "--stub", self.stub)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        doc = json.loads(r.stdout)
        self.assertTrue(doc["checksum"]["ok"])
        self.assertFalse(doc["signature"]["digest_ok"])
        self.assertIn("osslsigncode verify refuses", doc["signature"]["digest_fault"])
        r = kittest.run(self.tool, "--verify", changed, "--stub", self.stub)
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        self.assertIn("signature: MISMATCH", r.stdout)

    def test_signature_with_a_fixed_time_adds_only_the_certificate_table(self):
        folder = self.out_dir("fixed-time")
        first, second = os.path.join(folder, "a.exe"), os.path.join(folder, "b.exe")
        for out in (first, second):
            r = self.build(out, *self.sign_args(), "--signing-time", SIGNING_TIME)
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        v = kittest.osslsigncode_verify(first, self.cert)
        self.assertEqual(v.returncode, 0, v.stdout)
        self.assertIn("Subject: /CN=mkbootstrap kit test signing", v.stdout)
        self.assertIn(f"Signing time: {SIGNING_TIME_TEXT}", v.stdout)
        self.assertIn("Timestamp is not available", v.stdout)
        # Reproducible: the same key and time give the same bytes.
        self.assertEqual(read(first), read(second))
        # Everything before the certificate table is the unsigned build's,
        # less the checksum and the directory entry, plus padding to 8.
        self.assertIsNone(differs_beyond_signature(read(self.unsigned), read(first)))
        # The same check refuses the unsigned build.
        self.assertNotEqual(kittest.osslsigncode_verify(self.unsigned, self.cert).returncode, 0)

    def test_time_stamp_for_another_hash_is_refused(self):
        folder = self.out_dir("other-hash")
        out = os.path.join(folder, "Setup.exe")
        with open(out, "wb") as f:
            f.write(b"earlier")
        tsa = Authority(self.tsa_dir, other_hash=True)
        try:
            r = self.build(out, *self.sign_args(), "--timestamp", tsa.url)
        finally:
            tsa.stop()
        self.assert_failed_leaving_nothing(r, folder, "time stamp", earlier=b"earlier")
        self.assertNotIn("time-stamped by", r.stdout)
        self.assert_nothing_compressed(r)

    def test_certificate_issued_by_an_authority_signs_and_verifies(self):
        # A chain, not a self-signed certificate: the root comes with the
        # signature (the PKCS#12 file carries it), the leaf names code signing.
        folder = self.out_dir("issued")
        ca_dir = os.path.join(folder, "..", "issued-ca")
        shutil.rmtree(ca_dir, ignore_errors=True)
        os.makedirs(ca_dir)
        def path(name):
            return os.path.join(ca_dir, name)
        quiet = {"check": True, "stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", path("ca.key"),
                        "-out", path("ca.pem"), "-days", "100", "-subj", "/CN=kit test root",
                        "-addext", "basicConstraints=critical,CA:true"], **quiet)
        subprocess.run(["openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", path("leaf.key"),
                        "-out", path("leaf.csr"), "-subj", "/CN=kit test leaf"], **quiet)
        with open(path("ext"), "w") as f:
            f.write("extendedKeyUsage=codeSigning\n")
        subprocess.run(["openssl", "x509", "-req", "-in", path("leaf.csr"), "-CA", path("ca.pem"),
                        "-CAkey", path("ca.key"), "-CAcreateserial", "-days", "50", "-extfile", path("ext"),
                        "-out", path("leaf.pem")], **quiet)
        subprocess.run(["openssl", "pkcs12", "-export", "-inkey", path("leaf.key"), "-in", path("leaf.pem"),
                        "-certfile", path("ca.pem"), "-out", path("leaf.p12"),
                        "-passout", f"file:{self.password}"], check=True)
        out = os.path.join(folder, "Setup.exe")
        r = self.build(out, "--sign", path("leaf.p12"), "--password-file", self.password)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        v = kittest.run(self.tool, "--verify", out, self.product, "--stub", self.stub)
        self.assertEqual(v.returncode, 0, v.stdout + v.stderr)
        self.assertIn("signature: ok", v.stdout)

    def test_certificates_that_cannot_make_a_valid_signature(self):
        # name: (extension of the certificate or None, days valid, extra
        #        arguments, exit status, text on stderr)
        cases = {
            "for servers only": ("extendedKeyUsage=serverAuth", 365, [], 1,
                                 "does not name code signing among its uses"),
            "no uses named": (None, 365, [], 1, "names no uses, code signing among them"),
            "expired at the signing time": ("extendedKeyUsage=codeSigning", 365,
                                            ["--signing-time", "4102444800"], 1,
                                            "expired on"),
            "not valid yet at the signing time": ("extendedKeyUsage=codeSigning", 365,
                                                  ["--signing-time", "1000000000"], 1,
                                                  "is not valid before"),
            "expiring within 30 days": ("extendedKeyUsage=codeSigning", 10, [], 0,
                                        "warning: the certificate"),
        }
        for name, (extension, days, extra, status, text) in cases.items():
            with self.subTest(name):
                folder = self.out_dir("certificate-" + name.replace(" ", "-"))
                cert_dir = os.path.join(folder, "..", "cert-" + name.replace(" ", "-"))
                shutil.rmtree(cert_dir, ignore_errors=True)
                os.makedirs(cert_dir)
                key, pem = os.path.join(cert_dir, "key.pem"), os.path.join(cert_dir, "cert.pem")
                cmd = ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                       "-out", pem, "-days", str(days), "-subj", "/CN=kit " + name]
                if extension:
                    cmd += ["-addext", extension]
                subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                p12 = os.path.join(cert_dir, "c.p12")
                subprocess.run(["openssl", "pkcs12", "-export", "-inkey", key, "-in", pem, "-out", p12,
                                "-passout", f"file:{self.password}"], check=True)
                out = os.path.join(folder, "Setup.exe")
                r = self.build(out, "--sign", p12, "--password-file", self.password, *extra)
                self.assertEqual(r.returncode, status, r.stdout + r.stderr)
                self.assertIn(text, r.stderr)
                if status:
                    self.assert_failed_leaving_nothing(r, folder, text)
                    # Refused before the first row was compressed.
                    for raw in COMPRESSED_RAW:
                        self.assertNotIn(raw, r.stdout)
                else:
                    self.assertIn("expires on", r.stderr)
                    self.assertIn("in less than 30 days", r.stderr)

    def test_wrong_password_fails_before_compression_and_writes_nothing(self):
        folder = self.out_dir("wrong-password")
        out = os.path.join(folder, "Setup.exe")
        with open(out, "wb") as f:
            f.write(b"earlier set")
        r = self.build(out, *self.sign_args(self.wrong))
        self.assert_failed_leaving_nothing(r, folder, "does not open the certificate", b"earlier set")
        self.assertIn(self.wrong, r.stderr)
        for raw in COMPRESSED_RAW:
            self.assertNotIn(raw, r.stdout)

    def test_silent_authority_ends_the_build_at_the_time_limit(self):
        folder = self.out_dir("silent-tsa")
        out = os.path.join(folder, "Setup.exe")
        tsa = Authority(self.tsa_dir, hang=True)
        try:
            r = self.build(out, *self.sign_args(), "--timestamp", tsa.url, "--timestamp-timeout", "3",
                           timeout=120)
        finally:
            tsa.stop()
        self.assert_failed_leaving_nothing(
            r, folder, f"the time-stamping authority {tsa.url} did not answer within 3 s")
        self.assert_nothing_compressed(r)

    def test_interrupt_while_the_signer_works_leaves_nothing(self):
        """An interrupt while the signer works in mkbootstrap's temporary
        folder (the time-stamp probe, waiting for a silent authority) removes
        that folder too: nothing left in TMPDIR, nothing beside OUT."""
        folder = self.out_dir("interrupted-probe")
        temp = kittest.work_dir(os.path.join("signing-out", "interrupted-probe-tmp"))
        out = os.path.join(folder, "Setup.exe")
        tsa = Authority(self.tsa_dir, hang=True)
        try:
            p = subprocess.Popen([self.tool, self.product, "-o", out, "--stub", self.stub, *self.sign_args(),
                                  "--timestamp", tsa.url, "--timestamp-timeout", "60"],
                                 env=dict(os.environ, TMPDIR=temp),
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                deadline = time.monotonic() + 60
                while not os.listdir(temp) and time.monotonic() < deadline:
                    time.sleep(0.05)
                self.assertTrue(os.listdir(temp), "no temporary folder appeared")
                time.sleep(1)  # the probe written and handed to the signer
                p.send_signal(signal.SIGTERM)
                status = p.wait(timeout=60)
            finally:
                p.kill()
                p.wait()
        finally:
            tsa.stop()
        self.assertEqual(status, -signal.SIGTERM)
        self.assertEqual(os.listdir(temp), [])
        self.assertEqual(os.listdir(folder), [])

    def test_unreachable_authority_fails_and_writes_nothing(self):
        with socket.socket() as s:  # a port nobody listens on
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        folder = self.out_dir("unreachable-tsa")
        out = os.path.join(folder, "Setup.exe")
        r = self.build(out, *self.sign_args(), "--timestamp", f"http://127.0.0.1:{port}/", timeout=120)
        self.assert_failed_leaving_nothing(r, folder, f"time-stamping at http://127.0.0.1:{port}/ failed")
        self.assert_nothing_compressed(r)

    def hook(self, name, body):
        path = os.path.join(self.work, name)
        with open(path, "w") as f:
            f.write("#!/bin/sh\n" + body)
        os.chmod(path, 0o755)
        return path

    def test_sign_command_signs_with_the_engineers_signer(self):
        hook = self.hook("sign-hook.sh",
                         f'set -e\nosslsigncode sign -pkcs12 "{self.p12}" -readpass "{self.password}" '
                         f'-h sha256 -in "$1" -out "$1.signed"\nmv "$1.signed" "$1"\n')
        folder = self.out_dir("hook")
        out = os.path.join(folder, "Setup.exe")
        r = self.build(out, "--sign-command", f"'{hook}' {{file}}")
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        v = kittest.osslsigncode_verify(out, self.cert)
        self.assertEqual(v.returncode, 0, v.stdout)
        self.assertEqual(sorted(os.listdir(folder)), ["Setup.exe"])

    def test_failing_sign_command_writes_nothing(self):
        cases = {
            "signer fails": (self.hook("fail-hook.sh", 'echo "token not present" >&2\nexit 3\n'),
                             "the sign command failed (exit status 3)"),
            "signer signs nothing": (self.hook("idle-hook.sh", "exit 0\n"),
                                     "ended without error, but"),
            "signer damages the file": (self.hook("cut-hook.sh", 'truncate -s 100 "$1"\n'),
                                        "ended without error, but"),
        }
        for name, (hook, message) in cases.items():
            with self.subTest(name):
                folder = self.out_dir("hook-" + name.replace(" ", "-"))
                out = os.path.join(folder, "Setup.exe")
                with open(out, "wb") as f:
                    f.write(b"earlier set")
                r = self.build(out, "--sign-command", f"{hook} {{file}}")
                self.assert_failed_leaving_nothing(r, folder, message, b"earlier set")

    def test_sign_command_that_cannot_run_fails_before_compression(self):
        folder = self.out_dir("hook-missing")
        r = self.build(os.path.join(folder, "Setup.exe"), "--sign-command", "no-such-signer {file}")
        self.assert_failed_leaving_nothing(r, folder, '"no-such-signer" is not found on PATH')
        for raw in COMPRESSED_RAW:
            self.assertNotIn(raw, r.stdout)


if __name__ == "__main__":
    unittest.main()
