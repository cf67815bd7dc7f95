"""A media server that speaks only IPv6 (for the DLNA namespace test): it joins FF05::C on the
link, counts the searches it receives, answers each with a LOCATION on its own address, and
serves that description. Arguments: address, link name, file for the searches."""
import http.server, socket, struct, sys, threading
address, link, log = sys.argv[1], sys.argv[2], sys.argv[3]
DESC = ('<?xml version="1.0"?><root xmlns="urn:schemas-upnp-org:device-1-0"><device>'
        "<deviceType>urn:schemas-upnp-org:device:MediaServer:1</deviceType><friendlyName>Quillmere IPv6</friendlyName>"
        "<UDN>uuid:quillmere-ipv6</UDN><serviceList><service>"
        "<serviceType>urn:schemas-upnp-org:service:ContentDirectory:1</serviceType><controlURL>/cd/control</controlURL>"
        "</service></serviceList></device></root>").encode()


class Description(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "text/xml")
        self.send_header("Content-Length", str(len(DESC)))
        self.end_headers()
        self.wfile.write(DESC)

    def log_message(self, *args):
        pass


class Server(http.server.HTTPServer):
    address_family = socket.AF_INET6


web = Server((address, 8201), Description)
threading.Thread(target=web.serve_forever, daemon=True).start()
s = socket.socket(socket.AF_INET6, socket.SOCK_DGRAM)
s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("::", 1900))
s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_JOIN_GROUP,
             socket.inet_pton(socket.AF_INET6, "ff05::c") + struct.pack("@I", socket.if_nametoindex(link)))
out = open(log, "a", buffering=1)
while True:
    data, sender = s.recvfrom(4096)
    if data.startswith(b"M-SEARCH"):
        out.write("%s %d %d\n" % (sender[0], sender[1], len(data)))
        s.sendto(("HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=1800\r\nLOCATION: http://[%s]:8201/desc.xml\r\n"
                  "ST: upnp:rootdevice\r\nUSN: uuid:quillmere-ipv6\r\n\r\n" % address).encode(), sender)
