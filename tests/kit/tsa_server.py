#!/usr/bin/env python3
"""A time-stamping authority on 127.0.0.1 for the signing tests.

An HTTP responder in front of `openssl ts -reply` (RFC 3161): each POST's
body is a time-stamp request, the answer is openssl's reply. With --hang it
accepts connections and reads the request but never answers, as a server
that has stopped working would. With --other-hash it answers every request
with a well-made token for another hash than the one asked for (the
request's SHA-256 message imprint with its bits inverted, its nonce kept).

    tsa_server.py --dir DIR [--hang | --other-hash]

DIR must hold tsa.pem and tsa.key (a certificate with the critical
extended key usage timeStamping, see make_tsa_certificate). The server
prints "PORT <n>" on its first line once it listens, and runs until it is
terminated.
"""

import argparse
import http.server
import os
import subprocess
import sys
import tempfile
import threading

CONFIG = """\
[ tsa ]
default_tsa = tsa_config

[ tsa_config ]
dir = {dir}
serial = $dir/serial
signer_cert = $dir/tsa.pem
signer_key = $dir/tsa.key
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha1, sha256, sha384, sha512
accuracy = secs:1
ordering = yes
tsa_name = no
ess_cert_id_chain = no
ess_cert_id_alg = sha256
"""


def make_tsa_certificate(folder):
    """A self-signed certificate for the authority: tsa.pem, tsa.key."""
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes",
                    "-keyout", os.path.join(folder, "tsa.key"),
                    "-out", os.path.join(folder, "tsa.pem"), "-days", "3650",
                    "-subj", "/CN=mkbootstrap test time-stamping authority",
                    "-addext", "extendedKeyUsage=critical,timeStamping",
                    "-addext", "keyUsage=critical,digitalSignature"],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def other_hash(query):
    """The request with its SHA-256 imprint (an OCTET STRING of 32 bytes
    after the algorithm) inverted."""
    at = query.find(b"\x04\x20")
    if at < 0 or at + 34 > len(query):
        raise ValueError("no SHA-256 message imprint in the request")
    return query[:at + 2] + bytes(b ^ 0xFF for b in query[at + 2:at + 34]) + query[at + 34:]


def handler_class(folder, hang, wrong_hash=False):
    config = os.path.join(folder, "ts.cnf")
    lock = threading.Lock()

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_POST(self):
            length = int(self.headers.get("Content-Length", "0"))
            query = self.rfile.read(length)
            if hang:
                threading.Event().wait()  # never answers
            if wrong_hash:
                query = other_hash(query)
            with lock, tempfile.TemporaryDirectory(dir=folder) as tmp:
                qfile = os.path.join(tmp, "query.tsq")
                rfile = os.path.join(tmp, "reply.tsr")
                with open(qfile, "wb") as f:
                    f.write(query)
                r = subprocess.run(["openssl", "ts", "-reply", "-config", config,
                                    "-queryfile", qfile, "-out", rfile],
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
                if r.returncode != 0:
                    sys.stderr.write(r.stdout.decode(errors="replace"))
                    self.send_error(500, "openssl ts -reply failed")
                    return
                with open(rfile, "rb") as f:
                    reply = f.read()
            self.send_response(200)
            self.send_header("Content-Type", "application/timestamp-reply")
            self.send_header("Content-Length", str(len(reply)))
            self.end_headers()
            self.wfile.write(reply)

        def log_message(self, fmt, *args):
            sys.stderr.write("tsa: " + fmt % args + "\n")

    return Handler


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--dir", required=True)
    p.add_argument("--hang", action="store_true")
    p.add_argument("--other-hash", action="store_true")
    args = p.parse_args()
    folder = os.path.abspath(args.dir)
    with open(os.path.join(folder, "ts.cnf"), "w") as f:
        f.write(CONFIG.format(dir=folder))
    with open(os.path.join(folder, "serial"), "w") as f:
        f.write("01\n")
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler_class(folder, args.hang, args.other_hash))
    server.daemon_threads = True
    print(f"PORT {server.server_address[1]}", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
