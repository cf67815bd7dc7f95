#!/usr/bin/env python3
"""A hostile SFTP server (protocol version 3) on standard input and output, run by the test sshd
as the forced command of its account. Folders by path:

  /endless  names without end, 100 per reply      /slow  one name per reply, a second apart
  /ok       two entries                           /     the folders above
  /files    zero.mkv: a size of 0 and bytes without end, as a link to /dev/zero shows;
            growing.mkv: a size of 1 MiB and bytes without end, as a recording still written
Other files cannot be opened.
"""
import struct
import sys
import time

FXP_INIT, FXP_VERSION = 1, 2
FXP_OPEN, FXP_CLOSE, FXP_READ, FXP_LSTAT, FXP_FSTAT, FXP_OPENDIR, FXP_READDIR = 3, 4, 5, 7, 8, 11, 12
FXP_REALPATH, FXP_STAT = 16, 17
FXP_STATUS, FXP_HANDLE, FXP_DATA, FXP_NAME, FXP_ATTRS = 101, 102, 103, 104, 105
# Files that open, by path: their declared size (the bytes never end).
ENDLESS_FILES = {b"/files/zero.mkv": 0, b"/files/growing.mkv": 1024 * 1024}
FX_OK, FX_EOF, FX_NO_SUCH_FILE, FX_OP_UNSUPPORTED = 0, 1, 2, 8
ATTR_SIZE, ATTR_PERMISSIONS, ATTR_ACMODTIME = 0x1, 0x4, 0x8

stdin = sys.stdin.buffer
stdout = sys.stdout.buffer


def read_exact(n):
    data = b""
    while len(data) < n:
        part = stdin.read(n - len(data))
        if not part:
            sys.exit(0)
        data += part
    return data


def send(kind, payload):
    stdout.write(struct.pack(">IB", len(payload) + 1, kind) + payload)
    stdout.flush()


def string(data):
    return struct.pack(">I", len(data)) + data


def attrs(folder, size=0, mode=None):
    if mode is None:
        mode = 0o040755 if folder else 0o100644
    return struct.pack(">IQIII", ATTR_SIZE | ATTR_PERMISSIONS | ATTR_ACMODTIME, size, mode, 1719837015, 1719837015)


def names(entries):
    body = struct.pack(">I", len(entries))
    for name, folder in entries:
        body += string(name) + string(b"-rw-r--r-- 1 x x 0 Jul 1 2024 " + name) + attrs(folder)
    return body


def status(request, code, text=b""):
    send(FXP_STATUS, struct.pack(">II", request, code) + string(text) + string(b""))


class Folder:
    def __init__(self, path):
        self.path = path
        self.count = 0
        self.done = False

    def next_names(self):
        if self.path == b"/endless":
            batch = [(b"file-%08d.mkv" % (self.count + i), False) for i in range(100)]
            self.count += 100
            return batch
        if self.path == b"/slow":
            time.sleep(1)
            self.count += 1
            return [(b"slow-%04d.mkv" % self.count, False)]
        if self.done:
            return None
        self.done = True
        if self.path == b"/ok":
            return [(b".", True), (b"..", True), (b"sub", True), (b"a.mkv", False)]
        if self.path == b"/files":
            return [(b"zero.mkv", False), (b"growing.mkv", False)]
        return [(b".", True), (b"endless", True), (b"slow", True), (b"ok", True), (b"files", True)]


def clean(path):
    return b"/" + b"/".join(p for p in path.split(b"/") if p)


def main():
    folders = {}
    files = {}
    serial = 0
    while True:
        length, kind = struct.unpack(">IB", read_exact(5))
        payload = read_exact(length - 1)
        if kind == FXP_INIT:
            send(FXP_VERSION, struct.pack(">I", 3))
            continue
        (request,) = struct.unpack(">I", payload[:4])
        rest = payload[4:]
        if kind == FXP_OPENDIR:
            (n,) = struct.unpack(">I", rest[:4])
            path = b"/" + b"/".join(p for p in rest[4:4 + n].split(b"/") if p)
            if path not in (b"/", b"/endless", b"/slow", b"/ok", b"/files"):
                status(request, FX_NO_SUCH_FILE, b"No such folder")
                continue
            serial += 1
            handle = b"h%d" % serial
            folders[handle] = Folder(path)
            send(FXP_HANDLE, struct.pack(">I", request) + string(handle))
        elif kind == FXP_READDIR:
            (n,) = struct.unpack(">I", rest[:4])
            folder = folders.get(rest[4:4 + n])
            batch = folder.next_names() if folder else None
            if batch is None:
                status(request, FX_EOF, b"End of folder")
            else:
                send(FXP_NAME, struct.pack(">I", request) + names(batch))
        elif kind == FXP_CLOSE:
            (n,) = struct.unpack(">I", rest[:4])
            folders.pop(rest[4:4 + n], None)
            files.pop(rest[4:4 + n], None)
            status(request, FX_OK)
        elif kind == FXP_REALPATH:
            (n,) = struct.unpack(">I", rest[:4])
            path = b"/" + b"/".join(p for p in rest[4:4 + n].split(b"/") if p)
            send(FXP_NAME, struct.pack(">I", request) + names([(path, True)]))
        elif kind == FXP_FSTAT and rest[4:4 + struct.unpack(">I", rest[:4])[0]] in files:
            path = files[rest[4:4 + struct.unpack(">I", rest[:4])[0]]]
            # zero.mkv is a character device: a size of 0, as stat tells of /dev/zero.
            mode = 0o020666 if ENDLESS_FILES[path] == 0 else 0o100644
            send(FXP_ATTRS, struct.pack(">I", request) + attrs(False, ENDLESS_FILES[path], mode))
        elif kind in (FXP_STAT, FXP_LSTAT):
            (n,) = struct.unpack(">I", rest[:4])
            path = clean(rest[4:4 + n])
            if path in ENDLESS_FILES:
                send(FXP_ATTRS, struct.pack(">I", request) + attrs(False, ENDLESS_FILES[path]))
            else:
                send(FXP_ATTRS, struct.pack(">I", request) + attrs(True))
        elif kind == FXP_FSTAT:
            send(FXP_ATTRS, struct.pack(">I", request) + attrs(True))
        elif kind == FXP_OPEN:
            (n,) = struct.unpack(">I", rest[:4])
            path = clean(rest[4:4 + n])
            if path in ENDLESS_FILES:
                serial += 1
                handle = b"f%d" % serial
                files[handle] = path
                send(FXP_HANDLE, struct.pack(">I", request) + string(handle))
            else:
                status(request, FX_NO_SUCH_FILE, b"No such file")
        elif kind == FXP_READ:
            (n,) = struct.unpack(">I", rest[:4])
            handle = rest[4:4 + n]
            (_, length) = struct.unpack(">QI", rest[4 + n:4 + n + 12])
            if handle in files:
                send(FXP_DATA, struct.pack(">I", request) + string(b"\0" * min(length, 256 * 1024)))
            else:
                status(request, FX_NO_SUCH_FILE, b"No such file")
        else:
            status(request, FX_OP_UNSUPPORTED, b"Not supported")


if __name__ == "__main__":
    main()
