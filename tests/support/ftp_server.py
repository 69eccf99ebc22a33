"""The tests' FTP server: pyftpdlib serving one folder to one user with read and write rights,
with the few twists the tests of the FTP client need. Every command and reply goes to the log.

  ftp_server.py --port P --directory D --username U --password W
                [--write-limit BYTES_PER_SECOND] [--reverse-listing] [--stall-after BYTES]
                [--cut-after BYTES] [--size-reply REPLY] [--list-also NAME ...]
"""

import argparse
import logging
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer


class StallingFile:
    """A file that gives its first bytes and then hangs the whole server, as a server does that
    stops answering in the middle of a transfer."""

    def __init__(self, file, budget):
        self._file = file
        self._budget = budget

    def read(self, size=-1):
        if self._budget <= 0:
            time.sleep(3600)
        size = self._budget if size < 0 else min(size, self._budget)
        data = self._file.read(size)
        self._budget -= len(data)
        return data

    def __getattr__(self, name):
        return getattr(self._file, name)


class CutFile:
    """A file that ends after its first bytes: the server closes the data connection and reports
    the transfer complete, as a server does whose file was cut short or that drops a transfer."""

    def __init__(self, file, budget):
        self._file = file
        self._budget = budget

    def read(self, size=-1):
        size = self._budget if size < 0 else min(size, self._budget)
        data = self._file.read(size)
        self._budget -= len(data)
        return data

    def __getattr__(self, name):
        return getattr(self._file, name)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--directory", required=True)
    parser.add_argument("--username", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--write-limit", type=int, default=0)
    parser.add_argument("--reverse-listing", action="store_true")
    parser.add_argument("--stall-after", type=int, default=-1)
    parser.add_argument("--cut-after", type=int, default=-1)
    # Answers every SIZE with this reply instead, e.g. "502 ..." for a server without SIZE, or
    # "213 N" for a size of its own.
    parser.add_argument("--size-reply", default="")
    # Names that every listing of names shows after the real ones, such as no file can have.
    parser.add_argument("--list-also", action="append", default=[])
    options = parser.parse_args()

    logging.basicConfig(level=logging.DEBUG, format="%(message)s")

    authorizer = DummyAuthorizer()
    authorizer.add_user(options.username, options.password, options.directory, perm="elradfmwMT")

    class Filesystem(AbstractedFS):
        def open(self, filename, mode):
            file = super().open(filename, mode)
            if options.stall_after >= 0 and "r" in mode:
                return StallingFile(file, options.stall_after)
            if options.cut_after >= 0 and "r" in mode:
                return CutFile(file, options.cut_after)
            return file

    class Handler(FTPHandler):
        # A real server gives its listing in its own order, not necessarily sorted: with
        # --reverse-listing the names come in reverse order, which a client must keep.
        def ftp_NLST(self, path):
            if not options.reverse_listing and not options.list_also:
                return super().ftp_NLST(path)
            try:
                listing = sorted(
                    self.run_as_current_user(self.fs.listdir, path),
                    reverse=options.reverse_listing,
                )
            except OSError as err:
                self.respond("550 %s." % err.strerror)
                return None
            data = "".join(name + "\r\n" for name in listing + options.list_also)
            self.push_dtp_data(data.encode("utf8"), cmd="NLST")
            return path

        def ftp_SIZE(self, path):
            if not options.size_reply:
                return super().ftp_SIZE(path)
            self.respond(options.size_reply)
            return None

    Handler.authorizer = authorizer
    Handler.abstracted_fs = Filesystem
    if options.stall_after >= 0 or options.cut_after >= 0:
        Handler.use_sendfile = False
    if options.write_limit > 0:
        ThrottledDTPHandler.write_limit = options.write_limit
        Handler.dtp_handler = ThrottledDTPHandler

    server = FTPServer(("127.0.0.1", options.port), Handler)
    server.serve_forever()


if __name__ == "__main__":
    main()
