"""The loopback FTP server of the tests (pyftpdlib): the share account with a password, read
only, a folder it may not enter, anonymous read-only access to public/, fixed passive ports, and
a log that records each transfer (completed=0/1, bytes). The password comes from the
environment (QM_SHARE_PASSWORD), never from the command line."""
import logging
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

root, port, passive_from, log_file = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
user, password = os.environ["QM_SHARE_USER"], os.environ["QM_SHARE_PASSWORD"]

authorizer = DummyAuthorizer()
authorizer.add_user(user, password, root, perm="elr")
authorizer.override_perm(user, os.path.join(root, "refused"), perm="", recursive=True)
authorizer.add_anonymous(os.path.join(root, "public"), perm="elr")

handler = FTPHandler
handler.authorizer = authorizer
handler.passive_ports = range(passive_from, passive_from + 40)
handler.banner = "quillmere test server"

logging.basicConfig(filename=log_file, level=logging.INFO, format="%(asctime)s %(message)s")
server = FTPServer(("127.0.0.1", port), handler)
server.max_cons = 64
server.serve_forever()
