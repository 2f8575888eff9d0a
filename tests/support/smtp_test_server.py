#!/usr/bin/python3
"""A small SMTP server on 127.0.0.1 for the mail client's tests (aiosmtpd).

Prints "READY <port>" on standard output once it accepts connections and runs until it
is terminated. Every accepted message N is written to the mailbox folder as N.eml (the
data exactly as received, dot-stuffing removed) and then N.envelope (lines "from:",
"to:" per recipient, "tls:0/1", "auth:<login>"), the envelope last, so a complete
envelope file means a complete message.

Options:
  --mailbox DIR        where messages go (required)
  --login USER:PASS    offer AUTH LOGIN and accept only this login
  --require-auth       refuse mail without a successful login
  --tls-dir DIR        offer STARTTLS with a certificate made for the address
                       127.0.0.1 only (so "localhost" does not match it); the
                       signing CA is written to DIR/ca.pem
  --refuse ADDRESS     answer 550 to RCPT TO of this address (may repeat)
  --no-ehlo            answer EHLO with 502, so the client has to use HELO
"""

import argparse
import datetime
import ipaddress
import os
import signal
import socket
import ssl
import sys
import threading

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def make_tls_context(folder):
    """A throw-away CA and a server certificate it signed, for STARTTLS."""
    from cryptography import x509
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.asymmetric import ec
    from cryptography.x509.oid import NameOID

    now = datetime.datetime.utcnow()
    later = now + datetime.timedelta(days=2)
    earlier = now - datetime.timedelta(days=1)

    ca_key = ec.generate_private_key(ec.SECP256R1())
    ca_name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "Mail test CA")])
    ca_cert = (x509.CertificateBuilder()
               .subject_name(ca_name).issuer_name(ca_name)
               .public_key(ca_key.public_key())
               .serial_number(x509.random_serial_number())
               .not_valid_before(earlier).not_valid_after(later)
               .add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
               .add_extension(x509.KeyUsage(digital_signature=True, content_commitment=False,
                                            key_encipherment=False, data_encipherment=False,
                                            key_agreement=False, key_cert_sign=True,
                                            crl_sign=True, encipher_only=False,
                                            decipher_only=False), critical=True)
               .sign(ca_key, hashes.SHA256()))

    key = ec.generate_private_key(ec.SECP256R1())
    cert = (x509.CertificateBuilder()
            .subject_name(x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "Mail test server")]))
            .issuer_name(ca_name)
            .public_key(key.public_key())
            .serial_number(x509.random_serial_number())
            .not_valid_before(earlier).not_valid_after(later)
            .add_extension(x509.SubjectAlternativeName([
                x509.IPAddress(ipaddress.ip_address("127.0.0.1"))]), critical=False)
            .add_extension(x509.BasicConstraints(ca=False, path_length=None), critical=True)
            .sign(ca_key, hashes.SHA256()))

    pem = serialization.Encoding.PEM
    cert_path = os.path.join(folder, "server.pem")
    key_path = os.path.join(folder, "server.key")
    with open(os.path.join(folder, "ca.pem"), "wb") as f:
        f.write(ca_cert.public_bytes(pem))
    with open(cert_path, "wb") as f:
        f.write(cert.public_bytes(pem))
    with open(key_path, "wb") as f:
        f.write(key.private_bytes(pem, serialization.PrivateFormat.PKCS8,
                                  serialization.NoEncryption()))
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(cert_path, key_path)
    return context


class Mailbox:
    def __init__(self, folder, refused, require_auth, no_ehlo, offer_auth):
        self.folder = folder
        self.offer_auth = offer_auth
        self.refused = {a.lower() for a in refused}
        self.require_auth = require_auth
        self.no_ehlo = no_ehlo
        self.count = 0
        self.lock = threading.Lock()

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        if self.no_ehlo:
            return ["502 5.5.2 EHLO not supported here"]
        session.host_name = hostname
        if not self.offer_auth:
            responses = [r for r in responses if not r[4:].upper().startswith("AUTH")]
        return responses

    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        if self.require_auth and not session.authenticated:
            return "530 5.7.0 Authentication required"
        envelope.mail_from = address
        envelope.mail_options.extend(mail_options)
        return "250 OK"

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.lower() in self.refused:
            return "550 5.1.1 No such user here"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        with self.lock:
            self.count += 1
            number = self.count
        base = os.path.join(self.folder, str(number))
        with open(base + ".eml", "wb") as f:
            f.write(envelope.original_content)
        login = ""
        if session.authenticated and isinstance(session.auth_data, LoginPassword):
            login = session.auth_data.login.decode("utf-8", "replace")
        lines = ["from:" + (envelope.mail_from or "")]
        lines += ["to:" + r for r in envelope.rcpt_tos]
        lines.append("tls:" + ("1" if session.ssl is not None else "0"))
        lines.append("auth:" + login)
        lines += ["option:" + o for o in envelope.mail_options]
        with open(base + ".tmp", "w") as f:
            f.write("\n".join(lines) + "\n")
        os.rename(base + ".tmp", base + ".envelope")
        return "250 Message accepted"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mailbox", required=True)
    parser.add_argument("--login")
    parser.add_argument("--require-auth", action="store_true")
    parser.add_argument("--tls-dir")
    parser.add_argument("--refuse", action="append", default=[])
    parser.add_argument("--no-ehlo", action="store_true")
    args = parser.parse_args()

    kwargs = {"auth_require_tls": False}
    if args.login:
        user, _, password = args.login.partition(":")

        def authenticator(server, session, envelope, mechanism, auth_data):
            ok = (isinstance(auth_data, LoginPassword)
                  and auth_data.login.decode() == user
                  and auth_data.password.decode() == password)
            return AuthResult(success=ok, handled=False, auth_data=auth_data if ok else None)

        kwargs["authenticator"] = authenticator
        kwargs["auth_exclude_mechanism"] = ["PLAIN"]
    if args.tls_dir:
        kwargs["tls_context"] = make_tls_context(args.tls_dir)

    handler = Mailbox(args.mailbox, args.refuse, args.require_auth, args.no_ehlo,
                      bool(args.login))
    port = free_port()
    controller = Controller(handler, hostname="127.0.0.1", port=port,
                            server_hostname="localhost", **kwargs)
    controller.start()
    print("READY %d" % port, flush=True)

    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    while not stop.wait(0.5):
        pass
    controller.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
