#!/usr/bin/env python3
"""A web server for the real-desktop test that answers slowly.

Serves on 127.0.0.1 at a port the system picks, writes that port to PORT_FILE, and answers every
GET after DELAY seconds with a small page that differs per request; a path that begins with "/same"
gets the same page every time (SAME_PAGE below). Each request is noted in
LOG_FILE twice: "start <path>" when it arrives and "done <path>" once the answer has been sent,
so the test knows when a scan is under way and when its fetch has finished.

usage: slow_server.py PORT_FILE LOG_FILE DELAY
"""
import http.server
import os
import sys
import time

port_file, log_file, delay = sys.argv[1], sys.argv[2], float(sys.argv[3])


def note(text):
    with open(log_file, "a", encoding="utf-8") as log:
        log.write(text + "\n")


SAME_PAGE = b"<html><body><p>The same page every time</p></body></html>"


class SlowHandler(http.server.BaseHTTPRequestHandler):
    requests = 0

    def do_GET(self):
        SlowHandler.requests += 1
        note("start " + self.path)
        time.sleep(delay)
        if self.path.startswith("/same"):
            body = SAME_PAGE
        else:
            body = ("<html><body><p>Page served %d times, at %f</p></body></html>"
                    % (SlowHandler.requests, time.time())).encode("utf-8")
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
        self.wfile.flush()
        note("done " + self.path)

    def log_message(self, format, *args):
        pass


server = http.server.HTTPServer(("127.0.0.1", 0), SlowHandler)
with open(port_file + ".tmp", "w", encoding="utf-8") as out:
    out.write(str(server.server_address[1]))
os.replace(port_file + ".tmp", port_file)
server.serve_forever()
