#!/usr/bin/python3
"""A small FTP server on 127.0.0.1 for the FTP client's and FTP storage's tests (pyftpdlib).

Prints "READY <port>" on standard output once it accepts connections and runs until it
is terminated. One user, with full rights on one folder.

Options:
  --root DIR          the user's folder (required)
  --user NAME         the user name (required)
  --password TEXT     the password (required)
  --port N            listen on this port (0: one the system picks)
  --cert FILE         offer AUTH TLS (explicit FTPS) with this PEM certificate ...
  --key FILE          ... and this PEM private key
  --no-mlsd           answer MLSD/MLST with 500 and leave them out of FEAT, so a
                      client has to read LIST
  --no-extended       answer EPSV/EPRT with 500, so a client has to use PASV/PORT
"""

import argparse
import signal
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--no-mlsd", action="store_true")
    parser.add_argument("--no-extended", action="store_true")
    parser.add_argument("--read-only", action="store_true",
                        help="the user may list and download, nothing else")
    args = parser.parse_args()

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root,
                        perm="elr" if args.read_only else "elradfmwMT")

    if args.cert:
        from pyftpdlib.handlers import TLS_FTPHandler

        class Handler(TLS_FTPHandler):
            pass

        Handler.certfile = args.cert
        Handler.keyfile = args.key
        Handler.tls_control_required = False
        Handler.tls_data_required = False
    else:
        class Handler(FTPHandler):
            pass

    Handler.authorizer = authorizer
    # A wrong password is answered at once: the tests try several on purpose.
    Handler.auth_failed_timeout = 0
    Handler.banner = "Quillbarrow test FTP server ready."
    # File names on Linux are bytes: pass those that are not UTF-8 through unchanged,
    # as Linux FTP servers do, instead of replacing them.
    Handler.unicode_errors = "surrogateescape"
    Handler.permit_foreign_addresses = False
    dropped = set()
    if args.no_mlsd:
        dropped |= {"MLSD", "MLST"}
    if args.no_extended:
        dropped |= {"EPSV", "EPRT"}
    Handler.proto_cmds = {k: v for k, v in Handler.proto_cmds.items() if k not in dropped}

    server = FTPServer(("127.0.0.1", args.port), Handler)
    server.max_cons = 64
    print("READY %d" % server.socket.getsockname()[1], flush=True)

    def stop(*_):
        server.close_all()
        sys.exit(0)

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    server.serve_forever(handle_exit=False)
    return 0


if __name__ == "__main__":
    sys.exit(main())
