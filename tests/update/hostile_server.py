#!/usr/bin/env python3
"""A firmware server on 127.0.0.1 that misbehaves on request, for the update tests.

Usage: hostile_server.py FOLDER RULES [CERT KEY]

Every GET or HEAD is answered by the last part of its path: the file of that
name in FOLDER, unless RULES (a JSON file, read again for every request) names
it with one of these ways to answer instead:

  {"mode": "endless"}                        200, no length, content without end
  {"mode": "dribble", "interval": 1.0}       200, no length, one byte per interval, without end
  {"mode": "trickle", "bytes": 50, "interval": 0.1}
                                             200, no length, that many bytes per interval, without end
                                             (these three announce "length" when the rule has one)
  {"mode": "length", "length": N, "send": M} announces N bytes, sends M of the file, closes
  {"mode": "redirect", "location": URL}      302 to URL (the same path again: a loop)
  {"mode": "no-head", "status": 405}         HEAD gets that status, GET the file
  {"mode": "body", "text": TEXT}             200 with TEXT in place of the file

With CERT and KEY a second server speaks https with them. The first line on
standard output is "HTTP_PORT HTTPS_PORT" (0 without https) once both listen.
Every request is appended to RULES + ".log" as "SCHEME METHOD NAME".
"""
import http.server
import json
import os
import ssl
import sys
import threading
import time

FOLDER, RULES = sys.argv[1], sys.argv[2]


def rule_for(name):
    try:
        with open(RULES, encoding="utf-8") as f:
            return json.load(f).get(name)
    except (OSError, ValueError):
        return None


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, head):
        name = self.path.split("?")[0].rsplit("/", 1)[-1]
        scheme = "https" if isinstance(self.connection, ssl.SSLSocket) else "http"
        with open(RULES + ".log", "a", encoding="utf-8") as log:
            log.write(f"{scheme} {self.command} {name}\n")
        rule = rule_for(name) or {}
        mode = rule.get("mode")
        path = os.path.join(FOLDER, name)
        content = b""
        if mode == "body":
            content = rule["text"].encode()
        elif os.path.isfile(path):
            with open(path, "rb") as f:
                content = f.read()
        elif mode in (None, "no-head"):
            self.send_plain(404, b"Not Found", head)
            return
        try:
            if mode == "redirect":
                self.send_response(302)
                self.send_header("Location", rule["location"])
                self.send_header("Content-Length", "0")
                self.end_headers()
            elif mode == "body":
                self.send_plain(200, content, head)
            elif mode == "no-head" and head:
                self.send_plain(rule.get("status", 405), b"", head)
            elif mode in ("endless", "dribble", "trickle"):
                self.send_response(200)
                if "length" in rule:
                    self.send_header("Content-Length", str(rule["length"]))
                self.send_header("Connection", "close")
                self.end_headers()
                if head:
                    return
                piece = {"endless": 16384, "dribble": 1}.get(mode, rule.get("bytes", 50))
                pause = {"endless": 0}.get(mode, rule.get("interval", 1.0))
                while True:
                    self.wfile.write(b"x" * piece)
                    self.wfile.flush()
                    if pause:
                        time.sleep(pause)
            elif mode == "length":
                self.send_response(200)
                self.send_header("Content-Length", str(rule["length"]))
                self.send_header("Connection", "close")
                self.end_headers()
                if not head:
                    sent = content[: rule["send"]]
                    self.wfile.write(sent + b"x" * (rule["send"] - len(sent)))
                self.close_connection = True
            else:
                self.send_plain(200, content, head)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            self.close_connection = True

    def send_plain(self, status, body, head):
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if not head:
            self.wfile.write(body)

    def do_GET(self):
        self.answer(False)

    def do_HEAD(self):
        self.answer(True)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True


def main():
    servers = [Server(("127.0.0.1", 0), Handler)]
    if len(sys.argv) > 4:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[3], sys.argv[4])
        secure = Server(("127.0.0.1", 0), Handler)
        secure.socket = context.wrap_socket(secure.socket, server_side=True)
        servers.append(secure)
    ports = [s.server_address[1] for s in servers] + [0]
    print(f"{ports[0]} {ports[1]}", flush=True)
    for s in servers[1:]:
        threading.Thread(target=s.serve_forever, daemon=True).start()
    servers[0].serve_forever()


if __name__ == "__main__":
    main()
