#!/usr/bin/env python3
"""Hostile loopback servers for the network-share tests: an FTP server and an HTTP server
(WebDAV, HTML folder pages, DLNA device descriptions) whose replies are endless, huge, slow,
nested or otherwise broken, by path. Every request line is appended to the log file.

Usage: test-hostile-server.py FTP_PORT HTTP_PORT LOG [OTHER_HTTP_PORT]

OTHER_HTTP_PORT is "another address": the manifests and redirects below name it (and the host
name "localhost" in place of 127.0.0.1); nothing there should ever be asked for. Every HTTP
request is logged with its Host header, the port it came in on and whether it carried an
Authorization header; a streamed body logs how many bytes went out before it ended.

FTP folders (MLSD):   /endless  entries without end       /wide  one line without end
                      /huge     2,000,000 entries          /slow  7 bytes per second
                      /ok       two entries
FTP folders (MLSD):   /names    one file whose name holds a backslash
FTP files:            /subs/huge.srt  200 MB (SIZE told)   /subs/nosize.srt  endless, no SIZE
HTTP PROPFIND:        /dav-endless/  /dav-huge/ (500 MB, length told)  /dav-huge-chunked/
                      /dav-many/ (150,000 short entries)  /dav-nested/ (2,000,000 levels)
                      /dav-slow/  /dav-laughs/ (entity expansion)  /dav-ok/  / (the folders)
                      /dav-attrs/ (one element of 100,000 attributes, about 700 KB)
                      /dav-attrs-30mb/ (the same, 30 MB)  /dav-subs/  /dav-manifest/  /dav-redirect/
                      any other path: 405 (no WebDAV)
HTTP GET:             /html-quadratic/ (2 MB of unclosed links)  /html-many/  /html-endless/
                      /html-dots/ (links to ".", ".." and the like)  /html-ok/
                      /desc-ok.xml  /desc-huge.xml (1.5 GB)  /desc-nested.xml
                      /desc-redirect.xml (302 to another host name of this server)
                      /desc-attrs.xml[?count=N] (a 1 MiB description: one element of N, by
                      default about 145,000, attributes)
                      /dav-subs/endless.srt (without end)  /dav-subs/huge.srt (200 MB, length told)
                      /dav-manifest/hls/NAME, /dav-manifest/dash/NAME: the first GET of a path is
                      503, later ones an HLS (DASH) manifest naming the other addresses;
                      /dav-manifest-ok/hls/NAME: always the manifest
                      /dav-redirect/port/NAME, /dav-redirect/host/NAME: 302 to /files/NAME on the
                      other port (host name); /dav-redirect/same/NAME: 302 to /files/NAME here
                      /files/NAME: a few bytes
"""
import socket
import socketserver
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

LOG_LOCK = threading.Lock()
LOG_PATH = None


def log(line):
    with LOG_LOCK, open(LOG_PATH, "a", encoding="utf-8", errors="replace") as f:
        f.write(line + "\n")


# ---------------------------------------------------------------------------------------------
# FTP

def mlsd_block(start, count):
    return "".join(
        "type=file;size=%d;modify=20240701123015; file-%08d.mkv\r\n" % (n, n) for n in range(start, start + count)
    ).encode()


def mlsd_endless():
    n = 0
    while True:
        yield mlsd_block(n, 10000)
        n += 10000


def mlsd_huge():
    for start in range(0, 2000000, 10000):
        yield mlsd_block(start, 10000)


def mlsd_wide():
    yield b"type=file;size=1; "
    chunk = b"w" * (1 << 20)
    while True:
        yield chunk


def trickle():
    line = b"type=file;size=1; slow.mkv\r\n"
    i = 0
    while True:
        time.sleep(1)
        yield line[i % len(line):i % len(line) + 7] or line[:7]
        i += 7


def srt_bytes(total):
    cue = b"1\r\n00:00:01,000 --> 00:00:02,000\r\nA line of a subtitle that goes on.\r\n\r\n"
    chunk = cue * ((1 << 20) // len(cue))
    sent = 0
    while total is None or sent < total:
        part = chunk if total is None else chunk[: total - sent]
        sent += len(part)
        yield part


FTP_FOLDERS = {
    "/endless": mlsd_endless,
    "/huge": mlsd_huge,
    "/wide": mlsd_wide,
    "/slow": trickle,
    "/ok": lambda: iter([b"type=dir; sub\r\ntype=file;size=3; a.mkv\r\n"]),
    "/subs": lambda: iter([b"type=file;size=209715200; huge.srt\r\ntype=file; nosize.srt\r\n"]),
    "/names": lambda: iter([b"type=file;size=7; back\\slash.mkv\r\n"]),
    "/": lambda: iter([b"type=dir; ok\r\n"]),
}
HUGE_SRT = 200 * 1024 * 1024


class FtpHandler(socketserver.StreamRequestHandler):
    def setup(self):
        super().setup()
        self.folder = "/"
        self.passive = None
        self.rest = 0

    def reply(self, line):
        self.wfile.write(line.encode() + b"\r\n")
        self.wfile.flush()

    def resolve(self, arg):
        if arg.startswith("/"):
            path = arg
        else:
            path = self.folder.rstrip("/") + "/" + arg
        return "/" + "/".join(p for p in path.split("/") if p)

    def send_data(self, chunks):
        if self.passive is None:
            self.reply("425 Use EPSV first")
            return
        self.passive.settimeout(30)
        try:
            data, _ = self.passive.accept()
        except OSError:
            self.reply("425 No data connection")
            return
        finally:
            self.passive.close()
            self.passive = None
        self.reply("150 Here it comes")
        try:
            for chunk in chunks:
                data.sendall(chunk)
            data.close()
            self.reply("226 Transfer complete")
        except OSError:
            data.close()
            self.reply("426 Connection closed; transfer aborted")

    def handle(self):
        self.reply("220 hostile server")
        while True:
            raw = self.rfile.readline(65536)
            if not raw:
                return
            line = raw.decode("utf-8", "replace").rstrip("\r\n")
            log("FTP " + line)
            verb, _, arg = line.partition(" ")
            verb = verb.upper()
            if verb == "USER":
                self.reply("331 Password please")
            elif verb == "PASS":
                self.reply("230 Logged in")
            elif verb == "PWD":
                self.reply('257 "%s"' % self.folder)
            elif verb == "CWD":
                path = self.resolve(arg)
                if path in FTP_FOLDERS:
                    self.folder = path
                    self.reply("250 OK")
                else:
                    self.reply("550 No such folder")
            elif verb == "TYPE":
                self.reply("200 OK")
            elif verb in ("EPSV", "PASV"):
                if self.passive:
                    self.passive.close()
                self.passive = socket.socket()
                self.passive.bind(("127.0.0.1", 0))
                self.passive.listen(1)
                port = self.passive.getsockname()[1]
                if verb == "EPSV":
                    self.reply("229 Entering Extended Passive Mode (|||%d|)" % port)
                else:
                    self.reply("227 Entering Passive Mode (127,0,0,1,%d,%d)" % (port // 256, port % 256))
            elif verb == "MLSD":
                path = self.resolve(arg) if arg else self.folder
                if path in FTP_FOLDERS:
                    self.send_data(FTP_FOLDERS[path]())
                else:
                    self.reply("550 No such folder")
            elif verb == "SIZE":
                path = self.resolve(arg)
                if path == "/subs/huge.srt":
                    self.reply("213 %d" % HUGE_SRT)
                elif path == "/names/back\\slash.mkv":
                    self.reply("213 7")
                else:
                    self.reply("550 No size")
            elif verb == "MDTM":
                self.reply("550 No time")
            elif verb == "REST":
                self.rest = int(arg or 0)
                self.reply("350 Restarting")
            elif verb == "RETR":
                path = self.resolve(arg)
                rest, self.rest = self.rest, 0
                if path == "/subs/huge.srt":
                    self.send_data(srt_bytes(HUGE_SRT - rest))
                elif path == "/subs/nosize.srt":
                    self.send_data(srt_bytes(None))
                elif path == "/names/back\\slash.mkv":
                    self.send_data(iter([b"a video"[rest:]]))
                else:
                    self.reply("550 No such file")
            elif verb == "QUIT":
                self.reply("221 Bye")
                return
            else:
                self.reply("502 Not implemented")


class ThreadingTcpServer(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True
    allow_reuse_address = True


# ---------------------------------------------------------------------------------------------
# HTTP

MULTISTATUS_HEAD = b'<?xml version="1.0" encoding="utf-8"?>\n<D:multistatus xmlns:D="DAV:">'
MULTISTATUS_TAIL = b"</D:multistatus>\n"


def dav_response(href, size=1):
    return (
        b"<D:response><D:href>" + href.encode() + b"</D:href><D:propstat><D:prop><D:resourcetype/>"
        b"<D:getcontentlength>" + str(size).encode() + b"</D:getcontentlength></D:prop>"
        b"<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>\n"
    )


def dav_block(folder, start, count):
    return b"".join(dav_response("%sfile-%08d.mkv" % (folder, n)) for n in range(start, start + count))


def dav_entries(folder, total):
    yield MULTISTATUS_HEAD + dav_response(folder)
    n = 0
    while total is None or n < total:
        count = 1000 if total is None else min(1000, total - n)
        yield dav_block(folder, n, count)
        n += count
    yield MULTISTATUS_TAIL


def dav_short_entries(folder, total):
    yield MULTISTATUS_HEAD + dav_response(folder)
    for start in range(0, total, 1000):
        yield b"".join(b"<D:response><D:href>%sf%06d</D:href></D:response>\n" % (folder.encode(), n)
                       for n in range(start, min(total, start + 1000)))
    yield MULTISTATUS_TAIL


def dav_sized(folder, total):
    """A multistatus document of exactly `total` bytes."""
    sent = 0
    head = MULTISTATUS_HEAD + dav_response(folder)
    yield head
    sent += len(head)
    block = dav_block(folder, 0, 1000)
    while sent + len(block) + len(MULTISTATUS_TAIL) <= total:
        yield block
        sent += len(block)
    pad = total - sent - len(MULTISTATUS_TAIL)
    yield b" " * pad + MULTISTATUS_TAIL


def dav_nested(levels):
    yield MULTISTATUS_HEAD
    chunk = b"<x>" * 100000
    for _ in range(levels // 100000):
        yield chunk


LAUGHS = (
    b'<?xml version="1.0"?>\n<!DOCTYPE lolz [\n<!ENTITY lol "lol">\n'
    + b"".join(
        b'<!ENTITY lol%d "%s">\n' % (i, (b"&lol%d;" % (i - 1) if i > 1 else b"&lol;") * 10) for i in range(1, 10)
    )
    + b']>\n<D:multistatus xmlns:D="DAV:"><D:response><D:href>&lol9;</D:href></D:response></D:multistatus>\n'
)


def slow_chunks():
    body = MULTISTATUS_HEAD + dav_response("/dav-slow/") + MULTISTATUS_TAIL
    i = 0
    while True:
        time.sleep(1)
        yield body[i % len(body):i % len(body) + 7] or b" " * 7
        i += 7


def html_page(links):
    return b"<html><body><h1>Index</h1>\n" + links + b"</body></html>\n"


def html_many(total):
    yield b"<html><body>\n"
    for start in range(0, total, 1000):
        yield b"".join(b'<a href="file-%08d.mkv">file-%08d.mkv</a>\n' % (n, n) for n in range(start, min(total, start + 1000)))
    yield b"</body></html>\n"


def html_endless():
    yield b"<html><body>\n"
    n = 0
    while True:
        yield b"".join(b'<a href="f-%08d.mkv">f-%08d.mkv</a>\n' % (i, i) for i in range(n, n + 1000))
        n += 1000


def description(name="Hostile Media Server", udn="uuid:hostile-1"):
    return (
        b'<?xml version="1.0"?><root xmlns="urn:schemas-upnp-org:device-1-0"><device>'
        b"<deviceType>urn:schemas-upnp-org:device:MediaServer:1</deviceType><friendlyName>"
        + name.encode()
        + b"</friendlyName><manufacturer>Maker</manufacturer><modelName>Model</modelName><UDN>"
        + udn.encode()
        + b"</UDN><serviceList><service><serviceType>urn:schemas-upnp-org:service:ContentDirectory:1</serviceType>"
        b"<controlURL>/ctl</controlURL></service></serviceList></device></root>"
    )


def description_huge(total):
    head = b'<?xml version="1.0"?><root xmlns="urn:schemas-upnp-org:device-1-0"><device><friendlyName>'
    yield head
    chunk = b"n" * (1 << 20)
    sent = len(head)
    while sent < total:
        part = chunk[: total - sent]
        sent += len(part)
        yield part


FIRST = b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwyz"  # no "x": no name may begin with "xml"
REST = FIRST + b"x0123456789"


def attribute_names(count):
    """` n=""` for `count` names, no two alike, all of the shortest length that holds them."""
    length = 1
    while len(FIRST) * len(REST) ** (length - 1) < count:
        length += 1
    for n in range(count):
        name = bytearray()
        for _ in range(length - 1):
            n, digit = divmod(n, len(REST))
            name.append(REST[digit])
        name.append(FIRST[n])
        yield b" " + bytes(reversed(name)) + b'=""'


def dav_attributes(folder, count):
    """A multistatus whose one response carries `count` attributes (no two alike)."""
    yield MULTISTATUS_HEAD + dav_response(folder) + b"<D:response"
    batch = []
    for name in attribute_names(count):
        batch.append(name)
        if len(batch) == 10000:
            yield b"".join(batch)
            batch = []
    yield b"".join(batch) + b"><D:href>" + folder.encode() + b"x.mkv</D:href></D:response>\n" + MULTISTATUS_TAIL


def dav_attributes_sized(folder, total):
    """The same, `total` bytes of attributes."""
    count = total // 8
    yield from dav_attributes(folder, count)


def description_attributes(count):
    head = (b'<?xml version="1.0"?><root xmlns="urn:schemas-upnp-org:device-1-0"><device'
            + b"".join(attribute_names(count)) + b">")
    return head + description()[len(b'<?xml version="1.0"?><root xmlns="urn:schemas-upnp-org:device-1-0"><device>'):]


# The addresses inside the manifests: another port of this server, and this port under another
# host name. Both are "elsewhere" for a location on 127.0.0.1:HTTP_PORT.
def hls_master(port, other):
    return (
        "#EXTM3U\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=1000000,RESOLUTION=640x360\n"
        "http://localhost:%d/elsewhere/hls/a.m3u8\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=2000000,RESOLUTION=1280x720\n"
        "http://127.0.0.1:%d/elsewhere/hls/b.m3u8\n" % (port, other)
    ).encode()


def hls_media(port, other):
    return (
        "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:0\n"
        '#EXT-X-KEY:METHOD=AES-128,URI="http://127.0.0.1:%d/elsewhere/hls/key.bin"\n'
        "#EXTINF:10.0,\nhttp://localhost:%d/elsewhere/hls/0.ts\n"
        "#EXTINF:10.0,\nhttp://127.0.0.1:%d/elsewhere/hls/1.ts\n#EXT-X-ENDLIST\n" % (other, port, other)
    ).encode()


def dash_manifest(port, other):
    return (
        '<?xml version="1.0"?>\n<MPD xmlns="urn:mpeg:dash:schema:mpd:2011" type="static" '
        'mediaPresentationDuration="PT20S" minBufferTime="PT2S" profiles="urn:mpeg:dash:profile:isoff-live:2011">'
        "<BaseURL>http://127.0.0.1:%d/elsewhere/dash/</BaseURL><Period><AdaptationSet mimeType=\"video/mp4\">"
        '<Representation id="v" bandwidth="1000000" width="640" height="360" codecs="avc1.42c01e">'
        '<SegmentTemplate initialization="http://localhost:%d/elsewhere/dash/init.mp4" media="$Number$.m4s" '
        'startNumber="1" duration="10" timescale="1"/></Representation></AdaptationSet></Period></MPD>\n' % (other, port)
    ).encode()


SEEN_LOCK = threading.Lock()
SEEN = set()


def first_time(path):
    with SEEN_LOCK:
        if path in SEEN:
            return False
        SEEN.add(path)
        return True


OTHER_PORT = 0


class HttpHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def stream(self, status, chunks, content_type="application/xml; charset=utf-8", length=None):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        if length is None:
            self.send_header("Transfer-Encoding", "chunked")
        else:
            self.send_header("Content-Length", str(length))
        self.send_header("Connection", "close")
        self.end_headers()
        sent = 0
        try:
            for chunk in chunks:
                if not chunk:
                    continue
                if length is None:
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(chunk), chunk))
                else:
                    self.wfile.write(chunk)
                self.wfile.flush()
                sent += len(chunk)
            if length is None:
                self.wfile.write(b"0\r\n\r\n")
        except OSError:
            pass
        log("HTTP SENT %s %d" % (self.path, sent))
        self.close_connection = True

    def whole(self, status, body, content_type="text/html; charset=utf-8", extra=()):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def record(self):
        log("HTTP %s %s Host=%s Port=%d Auth=%s" % (self.command, self.path, self.headers.get("Host", ""),
                                                   self.server.server_address[1],
                                                   "yes" if self.headers.get("Authorization") else "no"))
        length = int(self.headers.get("Content-Length") or 0)
        if length:
            self.rfile.read(length)

    def do_PROPFIND(self):
        self.record()
        path = self.path.split("?")[0]
        if path == "/dav-endless/":
            self.stream(207, dav_entries(path, None))
        elif path == "/dav-huge/":
            total = 500 * 1024 * 1024
            self.stream(207, dav_sized(path, total), length=total)
        elif path == "/dav-huge-chunked/":
            self.stream(207, dav_sized(path, 500 * 1024 * 1024))
        elif path == "/dav-many/":
            self.stream(207, dav_short_entries(path, 150000))
        elif path == "/dav-nested/":
            self.stream(207, dav_nested(2000000))
        elif path == "/dav-slow/":
            self.stream(207, slow_chunks())
        elif path == "/dav-laughs/":
            self.whole(207, LAUGHS, "application/xml; charset=utf-8")
        elif path == "/dav-attrs/":
            self.stream(207, dav_attributes(path, 100000))
        elif path == "/dav-attrs-30mb/":
            self.stream(207, dav_attributes_sized(path, 30 * 1024 * 1024))
        elif path == "/dav-subs/":
            self.whole(207, MULTISTATUS_HEAD + dav_response(path) + dav_response(path + "movie.mkv")
                       + dav_response(path + "endless.srt") + dav_response(path + "huge.srt", 200 * 1024 * 1024)
                       + MULTISTATUS_TAIL, "application/xml; charset=utf-8")
        elif path in ("/dav-manifest/", "/dav-manifest-ok/", "/dav-redirect/"):
            self.whole(207, MULTISTATUS_HEAD + dav_response(path) + dav_response(path + "movie.mp4", 4096)
                       + MULTISTATUS_TAIL, "application/xml; charset=utf-8")
        elif path == "/":
            folders = ["dav-endless/", "dav-huge/", "dav-huge-chunked/", "dav-many/", "dav-nested/", "dav-slow/", "dav-ok/"]
            self.whole(207, MULTISTATUS_HEAD + dav_response("/") + b"".join(dav_response("/" + f) for f in folders)
                       + MULTISTATUS_TAIL, "application/xml; charset=utf-8")
        elif path == "/dav-ok/":
            self.whole(207, MULTISTATUS_HEAD + dav_response(path) + dav_response(path + "a.mkv") + MULTISTATUS_TAIL,
                       "application/xml; charset=utf-8")
        else:
            self.whole(405, b"<html><body>Method Not Allowed</body></html>")

    def do_GET(self):
        self.record()
        path = self.path.split("?")[0]
        if path == "/html-quadratic/":
            self.whole(200, html_page(b'<a href="' * (2 * 1024 * 1024 // 9)))
        elif path == "/html-many/":
            self.stream(200, html_many(150000), "text/html")
        elif path == "/html-endless/":
            self.stream(200, html_endless(), "text/html")
        elif path == "/html-dots/":
            self.whole(200, html_page(b'<a href="..">..</a>\n<a href=".">.</a>\n<a href="./">this folder</a>\n'
                                      b'<a href="%2E%2E/">up</a>\n<a href="/..">root up</a>\n'
                                      b'<a href="sub/">sub/</a>\n<a href="a.mkv">a.mkv</a>\n'))
        elif path == "/desc-ok.xml":
            self.whole(200, description(), "text/xml")
        elif path == "/desc-huge.xml":
            total = 1536 * 1024 * 1024
            self.stream(200, description_huge(total), "text/xml", length=total)
        elif path == "/desc-nested.xml":
            self.whole(200, b'<?xml version="1.0"?><root>' + b"<device>" * 100000, "text/xml")
        elif path == "/desc-redirect.xml":
            port = self.server.server_address[1]
            self.whole(302, b"", extra=[("Location", "http://localhost:%d/desc-ok.xml" % port)])
        elif path == "/desc-attrs.xml":
            query = self.path.partition("?")[2]
            count = int(query.partition("count=")[2] or 145000) if "count=" in query else 145000
            self.whole(200, description_attributes(count), "text/xml")
        elif path == "/dav-subs/endless.srt":
            self.stream(200, srt_bytes(None), "application/x-subrip")
        elif path == "/dav-subs/huge.srt":
            self.stream(200, srt_bytes(HUGE_SRT), "application/x-subrip", length=HUGE_SRT)
        elif path.startswith(("/dav-manifest/", "/dav-manifest-ok/")):
            port = self.server.server_address[1]
            if path.startswith("/dav-manifest/") and first_time(path):
                self.whole(503, b"<html><body>Busy</body></html>")
            elif "/dash/" in path:
                self.whole(200, dash_manifest(port, OTHER_PORT), "application/dash+xml")
            else:
                self.whole(200, hls_master(port, OTHER_PORT), "application/vnd.apple.mpegurl")
        elif path.startswith("/elsewhere/hls/") and path.endswith(".m3u8"):
            self.whole(200, hls_media(HTTP_PORT, OTHER_PORT), "application/vnd.apple.mpegurl")
        elif path.startswith("/elsewhere/"):
            self.whole(200, b"\x00" * 188, "application/octet-stream")
        elif path.startswith("/dav-redirect/"):
            kind, _, name = path[len("/dav-redirect/"):].partition("/")
            target = {"port": "http://127.0.0.1:%d/files/%s" % (OTHER_PORT, name),
                      "host": "http://localhost:%d/files/%s" % (HTTP_PORT, name),
                      "same": "/files/%s" % name}.get(kind)
            if target:
                self.whole(302, b"", extra=[("Location", target)])
            else:
                self.whole(404, b"")
        elif path.startswith("/files/"):
            self.whole(200, b"\x00" * 4096, "video/mp4")
        else:
            # Every other page is a small folder page: the plain-page test of a server passes.
            self.whole(200, html_page(b'<a href="a.mkv">a.mkv</a>\n'))


class HttpServer(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True


HTTP_PORT = 0


def main():
    global LOG_PATH, HTTP_PORT, OTHER_PORT
    ftp_port, HTTP_PORT, LOG_PATH = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    ftp = ThreadingTcpServer(("127.0.0.1", ftp_port), FtpHandler)
    http = HttpServer(("127.0.0.1", HTTP_PORT), HttpHandler)
    threading.Thread(target=ftp.serve_forever, daemon=True).start()
    if len(sys.argv) > 4:
        OTHER_PORT = int(sys.argv[4])
        other = HttpServer(("127.0.0.1", OTHER_PORT), HttpHandler)
        threading.Thread(target=other.serve_forever, daemon=True).start()
    http.serve_forever()


if __name__ == "__main__":
    main()
