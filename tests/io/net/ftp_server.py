#!/usr/bin/env python3
"""A loopback FTP server for the download tests (pyftpdlib): user "joe",
password "secret", home folder given as argument (read only). Prints the
port on the first line, then serves until killed or for at most 300 s."""
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    auth = DummyAuthorizer()
    auth.add_user("joe", "secret", sys.argv[1], perm="elr")
    handler = FTPHandler
    handler.authorizer = auth
    handler.passive_ports = None
    server = FTPServer(("127.0.0.1", 0), handler)
    print(server.address[1], flush=True)
    threading.Timer(300, server.close_all).start()
    server.serve_forever(timeout=0.5)


if __name__ == "__main__":
    import logging
    logging.basicConfig(level=logging.ERROR)
    main()
