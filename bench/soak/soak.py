#!/usr/bin/env python3
"""Soak of the real korvane on one program folder, then its invariants checked.

A loopback site of 2,000 pages on eight addresses (127.0.0.1-8) whose pages change at random:
some fail (a 500 or a dropped connection), some are slow, some come gzip-compressed, some carry
validators (ETag, Last-Modified, 304 answers). Two `korvane --scan` loops and a loop of filter
edits (`korvane --filter ...`) work on one folder while a killer sends SIGKILL or SIGTERM to a
running pass at random. When the time is up the loops stop, one last pass runs undisturbed, and
the folder is checked:

- every site of sites.ini is there once and whole (name, address, a check value);
- each line of log.txt is one change with its kept version in history.sqlite: the lines and the
  reported versions of a site, in time order, pair up each line with a version fetched before it
  (a line whose version another pass kept only later, a line left over: logged twice or its
  version lost; a reported version left over: stored, never logged);
- each site's check value is the digest of its latest kept version;
- PRAGMA integrity_check says ok;
- no temporary file of the program's naming is left in the folder;
- no pass went past the memory bound (its peak resident size, from wait4).

Prints its figures (passes, kills, changes, edits, each invariant's violations, with the first
few named) and exits 1 when any invariant was broken.

Usage: soak.py --korvane PATH [--seconds 600] [--pages 2000] [--folder DIR] [--seed N]
"""

import argparse
import gzip
import http.server
import os
import random
import re
import shutil
import signal
import socketserver
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
from email.utils import formatdate

HOSTS = 8
VERSIONS_PER_SITE = 10  # what the history keeps of a site at most
MEMORY_BOUND_KIB = 512 * 1024


class Site:
    """The pages and how each behaves, shared by the server threads."""

    def __init__(self, pages, rng):
        self.lock = threading.Lock()
        self.version = [0] * (pages + 1)
        self.changed_at = [time.time()] * (pages + 1)
        self.rng = rng

    def kind(self, n):
        k = n % 20
        return {0: "failing", 1: "slow", 2: "gzip", 3: "gzip", 4: "validators", 5: "validators",
                6: "validators+gzip"}.get(k, "plain")

    def change_some(self, count):
        with self.lock:
            for _ in range(count):
                n = self.rng.randrange(1, len(self.version))
                self.version[n] += 1
                self.changed_at[n] = time.time()

    def page(self, n):
        with self.lock:
            v = self.version[n]
            at = self.changed_at[n]
        body = ("<!DOCTYPE html><html><head><title>Page %d</title></head><body>"
                "<h1>Page %d</h1><p class=content>version %d of page %d</p>"
                "<p class=noise>noise %d</p>%s</body></html>"
                % (n, n, v, n, random.randrange(1000) if n % 10 == 5 else 0,
                   "<p>filler line of the page</p>" * 40))
        return body.encode(), v, at


def make_handler(site):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def do_GET(self):
            m = re.fullmatch(r"/p/(\d+)", self.path)
            if not m or not 1 <= int(m.group(1)) < len(site.version):
                self.send_error(404)
                return
            n = int(m.group(1))
            kind = site.kind(n)
            if kind == "failing" and random.random() < 0.5:
                if random.random() < 0.5:
                    self.send_response(500)
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                else:
                    self.close_connection = True
                    self.connection.shutdown(2)
                return
            if kind == "slow":
                time.sleep(random.uniform(0.2, 2.0))
            body, version, at = site.page(n)
            etag = '"v%d"' % version
            if "validators" in kind and self.headers.get("If-None-Match") == etag:
                self.send_response(304)
                self.send_header("ETag", etag)
                self.end_headers()
                return
            self.send_response(200)
            self.send_header("Content-Type", "text/html; charset=utf-8")
            if "validators" in kind:
                self.send_header("ETag", etag)
                self.send_header("Last-Modified", formatdate(at, usegmt=True))
            if "gzip" in kind and "gzip" in (self.headers.get("Accept-Encoding") or ""):
                body = gzip.compress(body, 6)
                self.send_header("Content-Encoding", "gzip")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

    return Handler


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 128

    def handle_error(self, request, client_address):
        pass  # a pass killed midway drops its connections: nothing to report


class Figures:
    def __init__(self):
        self.lock = threading.Lock()
        self.passes = 0
        self.exits = {}
        self.sigkill = 0
        self.sigterm = 0
        self.edits = 0
        self.edit_exits = {}
        self.peak_kib = 0


def run_tracked(cmd, env, running, figures):
    """Runs a pass; returns (exit status or -signal, peak KiB)."""
    proc = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with figures.lock:
        running.add(proc.pid)
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = 0  # reaped here, not by Popen
    with figures.lock:
        running.discard(proc.pid)
    code = os.waitstatus_to_exitcode(status)
    return code, usage.ru_maxrss


def scan_loop(args, env, stop, running, figures):
    while not stop.is_set():
        code, peak = run_tracked([args.korvane, "--folder", args.folder, "--scan"], env, running,
                                 figures)
        with figures.lock:
            figures.passes += 1
            figures.exits[code] = figures.exits.get(code, 0) + 1
            figures.peak_kib = max(figures.peak_kib, peak)


def filter_loop(args, env, stop, urls, figures, rng):
    filtered = [n for n in range(1, args.pages + 1) if n % 10 == 5]
    while not stop.wait(rng.uniform(0.5, 3.0)):
        n = rng.choice(filtered)
        choice = rng.randrange(4)
        edit = {0: ["--ignore", r"^noise \d+$"], 1: ["--remove", r"^noise \d+$"],
                2: ["--select", "p.content"], 3: ["--select", ""]}[choice]
        code = subprocess.run([args.korvane, "--folder", args.folder, "--filter", urls[n]] + edit,
                              env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode
        with figures.lock:
            figures.edits += 1
            figures.edit_exits[code] = figures.edit_exits.get(code, 0) + 1


def killer(stop, running, figures, rng):
    while not stop.wait(rng.uniform(3.0, 15.0)):
        with figures.lock:
            pids = sorted(running)
        if not pids:
            continue
        pid = rng.choice(pids)
        sig = signal.SIGKILL if rng.random() < 0.5 else signal.SIGTERM
        try:
            os.kill(pid, sig)
        except ProcessLookupError:
            continue
        with figures.lock:
            if sig == signal.SIGKILL:
                figures.sigkill += 1
            else:
                figures.sigterm += 1


def read_ini(path):
    sections = {}
    current = None
    with open(path, "rb") as f:
        for raw in f.read().decode("utf-8", "replace").splitlines():
            line = raw.strip()
            if line.startswith("[") and line.endswith("]"):
                current = line[1:-1].strip().lower()
                sections.setdefault(current, [])
            elif "=" in line and current is not None:
                key, value = line.split("=", 1)
                sections[current].append((key.strip(), value.strip()))
    return sections


def log_time(stamp):
    try:
        return time.mktime(time.strptime(stamp.strip(), "%a, %d %b %Y %H:%M:%S GMT"))
    except ValueError:
        return None


def check(args, urls, figures):
    violations = {}

    def violate(kind, text):
        violations.setdefault(kind, []).append(text)

    # Every site once and whole.
    sites = read_ini(os.path.join(args.folder, "sites.ini")).get("url", [])
    keys = {}
    for key, value in sites:
        keys.setdefault(key.lower(), []).append(value)
    count = [v for k, v in sites if k.lower() == "urlcount"]
    if count != [str(args.pages)]:
        violate("site list", "URLCount is %r, not %d" % (count, args.pages))
    check_values = {}
    for n in range(1, args.pages + 1):
        values = keys.get("url %d" % n, [])
        if len(values) != 1:
            violate("site list", "URL %d appears %d times" % (n, len(values)))
            continue
        m = re.fullmatch(r"([^^]*)\^([^!]*)!(.+)", values[0])
        if not m or m.group(1) != "Site %d" % n or m.group(2) != urls[n]:
            violate("site list", "URL %d is not whole: %r" % (n, values[0]))
            continue
        check_values[urls[n]] = m.group(3).strip()
    if len(keys) != args.pages + 1:
        violate("site list", "%d keys for %d sites" % (len(keys), args.pages))

    db = sqlite3.connect("file:%s?mode=ro" % os.path.join(args.folder, "history.sqlite"),
                         uri=True)
    integrity = [row[0] for row in db.execute("PRAGMA integrity_check")]
    if integrity != ["ok"]:
        violate("integrity", "; ".join(integrity[:5]))
    versions = {}
    for address, vid, digest, fetched, reported in db.execute(
            "SELECT s.address, v.id, v.digest, v.fetched_at, v.reported FROM versions v "
            "JOIN sites s ON s.id = v.site_id ORDER BY v.id"):
        versions.setdefault(address, []).append((vid, digest, fetched / 1000.0, reported))
    db.close()

    # Check values equal the latest kept version's digest.
    for address, value in check_values.items():
        kept = versions.get(address)
        if not kept:
            if re.fullmatch(r"[0-9A-Fa-f]{32}", value):
                violate("check value", "%s holds %s, and no version is kept" % (address, value))
            continue
        latest = kept[-1][1]
        if value.upper() != latest.upper():
            violate("check value", "%s holds %s, its latest kept version is %s"
                    % (address, value, latest))

    # Each logged change logged once, with its kept version.
    lines = {}
    changes = 0
    log_path = os.path.join(args.folder, "log.txt")
    if os.path.exists(log_path):
        with open(log_path, "rb") as f:
            for raw in f.read().decode("utf-8", "replace").split("\r\n"):
                if not raw:
                    continue
                m = re.fullmatch(r"([^^]*)\^([^!]*)!(.*)", raw)
                t = log_time(m.group(3)) if m else None
                if t is None:
                    violate("log", "a line that is no change: %r" % raw)
                    continue
                changes += 1
                lines.setdefault(m.group(2), []).append(t)
    for address in sorted(set(lines) | set(versions)):
        kept = versions.get(address, [])
        pruned = len(kept) >= VERSIONS_PER_SITE
        oldest = kept[0][2] if kept else 0
        # Lines and reported versions in time order, a version first when fetched up to 1.5 s
        # after a line (the line's time has whole seconds only).
        events = [(v[2], 0, v) for v in kept if v[3]]
        events += [(t + 1.5, 1, t) for t in lines.get(address, []) if not (pruned and t < oldest - 1)]
        events.sort(key=lambda e: (e[0], e[1]))
        unlogged = []  # reported versions no line has logged yet
        owed = []  # lines no version was kept for yet
        for _, is_line, item in events:
            if is_line and unlogged:
                unlogged.pop(0)
            elif is_line:
                owed.append(item)
            elif owed:
                t = owed.pop(0)
                violate("logged, its version kept only later by another pass",
                        "%s logged at %s, and its version is the one fetched at %s"
                        % (address, time.strftime("%H:%M:%S", time.localtime(t)),
                           time.strftime("%H:%M:%S", time.localtime(item[2]))))
            else:
                unlogged.append(item)
        for t in owed:
            violate("logged twice, or its version lost",
                    "%s logged at %s: no reported version is left for the line"
                    % (address, time.strftime("%H:%M:%S", time.localtime(t))))
        for v in unlogged:
            violate("stored, never logged",
                    "%s: version %d fetched at %s is reported, and no line logs it"
                    % (address, v[0], time.strftime("%H:%M:%S", time.localtime(v[2]))))

    # No temporary file of the program's naming left behind.
    for name in os.listdir(args.folder):
        if re.search(r"\.\d+-\d+-[0-9a-f]+\.tmp$", name):
            violate("leftover temporary file", name)

    if figures.peak_kib > MEMORY_BOUND_KIB:
        violate("memory", "a pass peaked at %.0f MiB" % (figures.peak_kib / 1024))
    return violations, changes


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--korvane", required=True)
    parser.add_argument("--seconds", type=float, default=600)
    parser.add_argument("--pages", type=int, default=2000)
    parser.add_argument("--folder")
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    # A copy of its own: a rebuild meanwhile must not swap the program under the loops.
    binary_folder = tempfile.mkdtemp(prefix="korvane-soak-bin-")
    args.korvane = shutil.copy2(args.korvane, os.path.join(binary_folder, "korvane"))
    rng = random.Random(args.seed)
    random.seed(args.seed)
    temp = None
    if not args.folder:
        temp = args.folder = tempfile.mkdtemp(prefix="korvane-soak-")
    os.makedirs(args.folder, exist_ok=True)

    site = Site(args.pages, rng)
    servers = []
    for host in range(1, HOSTS + 1):
        server = Server(("127.0.0.%d" % host, 0), make_handler(site))
        threading.Thread(target=server.serve_forever, daemon=True).start()
        servers.append(server)
    urls = {n: "http://127.0.0.%d:%d/p/%d" % (1 + n % HOSTS,
                                               servers[n % HOSTS].server_address[1], n)
            for n in range(1, args.pages + 1)}

    with open(os.path.join(args.folder, "sites.ini"), "w", newline="") as f:
        f.write("[URL]\r\nURLCount=%d\r\n" % args.pages)
        for n in range(1, args.pages + 1):
            f.write("URL %d=Site %d^%s!Sat, 05 Dec 2009 09:07:03 GMT\r\n" % (n, n, urls[n]))
    with open(os.path.join(args.folder, "kv.ini"), "w", newline="") as f:
        f.write("[LOG]\r\nLOG=1\r\n")
    with open(os.path.join(args.folder, "filters.ini"), "w", newline="") as f:
        for n in range(5, args.pages + 1, 10):
            f.write("[%s]\r\nSELECT=p.content\r\n" % urls[n])

    env = dict(os.environ, LC_ALL="C", http_proxy="", https_proxy="", no_proxy="*")
    figures = Figures()
    stop = threading.Event()
    running = set()
    threads = [threading.Thread(target=scan_loop, args=(args, env, stop, running, figures))
               for _ in range(2)]
    threads.append(threading.Thread(target=filter_loop,
                                    args=(args, env, stop, urls, figures, random.Random(2))))
    threads.append(threading.Thread(target=killer,
                                    args=(stop, running, figures, random.Random(3))))
    start = time.time()
    for t in threads:
        t.start()
    print("soak: %d pages on %d addresses, %.0f s, folder %s" % (args.pages, HOSTS, args.seconds,
                                                              args.folder), flush=True)
    while time.time() - start < args.seconds:
        time.sleep(1.0)
        site.change_some(max(1, args.pages // 400))
    stop.set()
    for t in threads:
        t.join()
    # One pass undisturbed: what a kill left to the next start is done by then.
    code, peak = run_tracked([args.korvane, "--folder", args.folder, "--scan"], env, set(),
                             figures)
    figures.peak_kib = max(figures.peak_kib, peak)
    for server in servers:
        server.shutdown()

    violations, changes = check(args, urls, figures)
    print("passes: %d (exit statuses %s), then one undisturbed: exit %d"
          % (figures.passes, dict(sorted(figures.exits.items())), code))
    print("kills: %d SIGKILL, %d SIGTERM" % (figures.sigkill, figures.sigterm))
    print("filter edits: %d (exit statuses %s)" % (figures.edits,
                                                   dict(sorted(figures.edit_exits.items()))))
    print("changes logged: %d; peak memory of a pass: %.0f MiB (bound %d MiB)"
          % (changes, figures.peak_kib / 1024, MEMORY_BOUND_KIB // 1024))
    total = sum(len(v) for v in violations.values())
    print("violations: %d" % total)
    for kind, items in sorted(violations.items()):
        print("  %s: %d" % (kind, len(items)))
        for item in items[:5]:
            print("    " + item)
    if temp is not None and total == 0:
        shutil.rmtree(temp)
    elif temp is not None:
        print("folder kept for a look: %s" % args.folder)
    shutil.rmtree(binary_folder)
    return 1 if total else 0


if __name__ == "__main__":
    sys.exit(main())
