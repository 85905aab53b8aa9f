#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Stand-in of the cloud device-location service, on a loopback address.

Serves HTTPS with the certificate it is given:
  POST /device-location/syncTime   the cloud time document
  GET  /device-location/resolve    the WAN location document; with --agent and
                                   --claim it wants "Authorization: AGENT:CLAIM"
                                   and answers 401 otherwise

Each connection takes the next entry of --answers (the last one repeats):
  ok      the document
  empty   200 with an empty body
  error   500 with an error page
  silent  the connection is accepted and never spoken to, not even TLS
  stall   the request is read and never answered
"silent" and "stall" sleep --hold seconds first: on the simulator's clock that
moves the time on at once, so that the client's time-outs run out.

Every connection is logged as one JSON line (--log): at (the clock's time),
answer, method, path, host, authorization, content_type, body.
"""
import argparse
import http.server
import ipaddress
import json
import socket
import ssl
import sys
import threading
import time

ANSWERS = ("ok", "empty", "error", "silent", "stall")


def time_document(args):
    timestamp = int(time.time()) if args.timestamp == "now" else int(args.timestamp)
    return (f'{{\n  "_type": "syncTime",\n  "timestamp": {timestamp},\n'
            f'  "zoneOffset": {args.zone_offset}\n}}\n').encode()


def location_document(args):
    members = [("_type", args.type), ("country", args.country), ("timeZone", args.time_zone),
               ("zoneOffset", args.zone_offset), ("region", args.region), ("city", args.city),
               ("zip", args.zip), ("ip", args.ip), ("isp", args.isp)]
    lines = []
    for key, value in members:
        text = str(value) if key == "zoneOffset" else json.dumps(value)
        lines.append(f'  "{key}": {text}')
    return ("{\n" + ",\n".join(lines) + "\n}\n").encode()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def _record(self, body):
        entry = {
            "at": round(time.time(), 3),
            "answer": self.server.answer_of(self.connection),
            "method": self.command,
            "path": self.path,
            "host": self.headers.get("Host", ""),
            "authorization": self.headers.get("Authorization"),
            "content_type": self.headers.get("Content-Type"),
            "body": body.decode("utf-8", "replace"),
        }
        self.server.log(entry)
        return entry["answer"]

    def _send(self, status, body, content_type="application/json"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)
        self.close_connection = True

    def _answer(self, document):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length > 0 else b""
        answer = self._record(body)
        if answer == "stall":
            self.server.hold(self.connection)
            self.close_connection = True
            return
        if answer == "empty":
            self._send(200, b"")
        elif answer == "error":
            self._send(500, b"<html><body>Internal Server Error</body></html>\n", "text/html")
        elif document is None:
            self._send(401, b'{"error": "unauthorized"}\n')
        else:
            self._send(200, document)

    def do_POST(self):
        if self.path == self.server.prefix + "/syncTime":
            self._answer(self.server.documents["time"])
        else:
            self._record(b"")
            self._send(404, b"")

    def do_GET(self):
        if self.path != self.server.prefix + "/resolve":
            self._record(b"")
            self._send(404, b"")
            return
        wanted = self.server.authorization
        given = self.headers.get("Authorization")
        ok = wanted is None or (given is not None and given.strip() == wanted)
        self._answer(self.server.documents["location"] if ok else None)


class Service(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, args, context):
        self.args = args
        self.context = context
        self.prefix = "/device-location"
        self.answers = args.answers.split(",")
        self.served = 0
        self.lock = threading.Lock()
        self.answer_by_socket = {}
        self.documents = {"time": time_document(args), "location": location_document(args)}
        if args.time_document:
            with open(args.time_document, "rb") as f:
                self.documents["time"] = f.read()
        if args.location_document:
            with open(args.location_document, "rb") as f:
                self.documents["location"] = f.read()
        self.authorization = f"{args.agent}:{args.claim}" if args.agent is not None else None
        self.log_file = open(args.log, "a", encoding="utf-8") if args.log else None
        super().__init__((args.address, args.port), Handler)

    def next_answer(self):
        with self.lock:
            answer = self.answers[min(self.served, len(self.answers) - 1)]
            self.served += 1
            return answer

    def answer_of(self, connection):
        return self.answer_by_socket.get(id(connection), "ok")

    def log(self, entry):
        if self.log_file is None:
            return
        with self.lock:
            self.log_file.write(json.dumps(entry) + "\n")
            self.log_file.flush()

    def hold(self, connection):
        # Sleep (instant on the simulated clock), then wait for the client to give up.
        time.sleep(self.args.hold)
        try:
            connection.settimeout(self.args.hold)
            while connection.recv(4096):
                pass
        except OSError:
            pass

    def finish_request(self, request, client_address):
        answer = self.next_answer()
        if answer == "silent":
            self.log({"at": round(time.time(), 3), "answer": "silent"})
            self.hold(request)
            return
        try:
            tls = self.context.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError):
            return
        self.answer_by_socket[id(tls)] = answer
        try:
            self.RequestHandlerClass(tls, client_address, self)
        except OSError:
            pass
        finally:
            self.answer_by_socket.pop(id(tls), None)
            try:
                tls.close()
            except OSError:
                pass


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--cert", required=True)
    p.add_argument("--key", required=True)
    p.add_argument("--address", default="127.0.0.1")
    p.add_argument("--port", type=int, default=443)
    p.add_argument("--ready-file")
    p.add_argument("--log")
    p.add_argument("--answers", default="ok")
    p.add_argument("--hold", type=float, default=60.0)
    p.add_argument("--agent")
    p.add_argument("--claim")
    p.add_argument("--timestamp", default="now", help="seconds since the epoch, or now")
    p.add_argument("--zone-offset", type=int, default=-18000)
    p.add_argument("--type", default="wanLocation")
    p.add_argument("--country", default="US")
    p.add_argument("--time-zone", default="America/New_York")
    p.add_argument("--region", default="New York")
    p.add_argument("--city", default="Springfield")
    p.add_argument("--zip", default="10001")
    p.add_argument("--ip", default="203.0.113.45")
    p.add_argument("--isp", default="Example Net")
    p.add_argument("--time-document", help="file served as the time document, as it is")
    p.add_argument("--location-document", help="file served as the location document, as it is")
    args = p.parse_args()

    for answer in args.answers.split(","):
        if answer not in ANSWERS:
            p.error(f"unknown answer {answer!r}; one of {', '.join(ANSWERS)}")
    if not ipaddress.ip_address(args.address).is_loopback:
        p.error("the stand-in listens on a loopback address only")
    if args.timestamp != "now":
        int(args.timestamp)

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    service = Service(args, context)
    if args.ready_file:
        with open(args.ready_file, "w") as f:
            f.write(f"{service.server_address[1]}\n")
    try:
        service.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
