#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A time-stamp authority (RFC 3161) on 127.0.0.1, for the signing check.

    time_stamp_server.py FOLDER

makes a time-stamping certificate in FOLDER (tsa.crt, issued by its own
authority, tsa-ca.crt), prints "http://127.0.0.1:PORT/" once it listens, and
answers each time-stamp query POSTed to it with `openssl ts -reply`, until it
is stopped.
"""

import http.server
import os
import subprocess
import sys
import tempfile

CONFIG = """\
[ tsa ]
default_tsa = tsa_config

[ tsa_config ]
dir = {folder}
serial = $dir/serial
signer_cert = $dir/tsa.crt
certs = $dir/tsa-ca.crt
signer_key = $dir/tsa.key
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha256, sha384, sha512
accuracy = secs:1
ordering = no
tsa_name = no
ess_cert_id_chain = no
ess_cert_id_alg = sha256
"""


def openssl(*arguments, folder):
    subprocess.run(["openssl", *arguments], cwd=folder, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_authority(folder):
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "tsa-ca.key", "-out", "tsa-ca.crt",
            "-days", "2", "-subj", "/CN=Throwaway time-stamp CA",
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign", folder=folder)
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "tsa.key", "-out", "tsa.csr",
            "-subj", "/CN=Throwaway time-stamp authority", folder=folder)
    with open(os.path.join(folder, "tsa.ext"), "w") as file:
        file.write("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                   "extendedKeyUsage=critical,timeStamping\n")
    openssl("x509", "-req", "-in", "tsa.csr", "-CA", "tsa-ca.crt", "-CAkey", "tsa-ca.key",
            "-CAcreateserial", "-days", "2", "-extfile", "tsa.ext", "-out", "tsa.crt", folder=folder)
    with open(os.path.join(folder, "serial"), "w") as file:
        file.write("01\n")
    with open(os.path.join(folder, "tsa.cnf"), "w") as file:
        file.write(CONFIG.format(folder=folder))


class TimeStamps(http.server.BaseHTTPRequestHandler):
    folder = None

    def do_POST(self):
        query = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        with tempfile.TemporaryDirectory() as work:
            with open(os.path.join(work, "query"), "wb") as file:
                file.write(query)
            answered = subprocess.run(
                ["openssl", "ts", "-reply", "-config", os.path.join(self.folder, "tsa.cnf"),
                 "-queryfile", os.path.join(work, "query"), "-out", os.path.join(work, "reply")],
                capture_output=True)
            if answered.returncode != 0:
                self.send_error(400, answered.stderr.decode(errors="replace")[:200])
                return
            with open(os.path.join(work, "reply"), "rb") as file:
                reply = file.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    def log_message(self, *arguments):
        pass


def main(folder):
    folder = os.path.abspath(folder)
    os.makedirs(folder, exist_ok=True)
    make_authority(folder)
    TimeStamps.folder = folder
    server = http.server.HTTPServer(("127.0.0.1", 0), TimeStamps)
    print(f"http://127.0.0.1:{server.server_port}/", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main(sys.argv[1])
