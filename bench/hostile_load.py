#!/usr/bin/env python3
"""The extension server under hostile local clients, from one run (bench/http_load.sh starts
the servers for wrk; this one starts its own):
  - rounds of 20 concurrent chunked 100 MB uploads, then one of 60: the server's RSS after
    each round against its baseline (target: within 50 MB);
  - 100 concurrent 100 MB uploads with Content-Length: the server's peak RSS while they run;
  - one valid report of just under 32 MiB alone, and beside 20 hostile uploads: its time;
  - a body that trickles one byte every 5 s: how long until the server closes it;
  - what must stay harmless: 2,000 slow-loris heads, 1,000 idle connections, 100,000 pipelined
    requests, and running out of descriptors (the server's limit lowered to 256) and coming back;
  - /v1/hello answered throughout the hostile clients (the slowest answer; the valid report
    holds the state lock for its pass, and hello waits for it as it must, so that phase is
    shown apart), and threads and descriptors back to their baseline at the end.

usage: hostile_load.py SERVER_BIN [--no-trickle]   (SERVER_BIN: bench/extension_server_bench)"""
import os
import resource
import socket
import subprocess
import sys
import tempfile
import threading
import time

server_bin = sys.argv[1]
trickle = "--no-trickle" not in sys.argv
MB = 1000 * 1000
MiB = 1024 * 1024

# Thousands of client sockets here, and as many connections in the server, which inherits this.
_, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))

work = tempfile.TemporaryDirectory()
server = subprocess.Popen([server_bin, "0", os.path.join(work.name, "data")], stdout=subprocess.PIPE, text=True)
port = int(server.stdout.readline().split()[1])
pid = server.pid


def status_kib(field):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def rss_mib():
    return status_kib("VmRSS") / 1024


def threads():
    return len(os.listdir(f"/proc/{pid}/task"))


def fds():
    return len(os.listdir(f"/proc/{pid}/fd"))


def hello():
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
            s.sendall(b"GET /v1/hello HTTP/1.1\r\nX-Wendle: 1\r\nConnection: close\r\n\r\n")
            reply = b""
            while chunk := s.recv(65536):
                reply += chunk
    except OSError:
        return False
    return reply.startswith(b"HTTP/1.1 200")


def settle(want_threads):
    """Waits until the server's threads are back to `want_threads` (and a little more)."""
    deadline = time.monotonic() + 30
    while threads() > want_threads and time.monotonic() < deadline:
        time.sleep(0.1)
    time.sleep(0.5)


# The slowest /v1/hello answer while the hostile clients run, by phase.
slowest = {}
phase = ["hostile"]
watching = threading.Event()
watching.set()


def watch_hello():
    while watching.is_set():
        t0 = time.monotonic()
        ok = hello()
        took = time.monotonic() - t0 if ok else float("inf")
        slowest[phase[0]] = max(slowest.get(phase[0], 0.0), took)
        time.sleep(0.1)


def upload(chunked, total=100 * MB, piece=MiB):
    """Sends a /v1/sync body of `total` bytes of garbage until the server stops taking it."""
    s = socket.create_connection(("127.0.0.1", port))
    head = b"POST /v1/sync HTTP/1.1\r\nX-Wendle: 1\r\n"
    head += b"Transfer-Encoding: chunked\r\n\r\n" if chunked else b"Content-Length: %d\r\n\r\n" % total
    data = b"x" * piece
    frame = b"%x\r\n" % piece + data + b"\r\n" if chunked else data
    try:
        s.sendall(head)
        sent = 0
        while sent < total:
            s.sendall(frame)
            sent += piece
        if chunked:
            s.sendall(b"0\r\n\r\n")
        s.settimeout(10)
        while s.recv(65536):
            pass
    except OSError:
        pass  # the server answered early and closed: that is the point
    finally:
        s.close()


def at_once(count, **kw):
    workers = [threading.Thread(target=upload, kwargs=kw) for _ in range(count)]
    for w in workers:
        w.start()
    return workers


def report_body(size):
    """A valid report of about `size` bytes."""
    node = '{"t":"Release notes %07d read later read later read","u":"https://news.example.org/%07d/0123456789abcdef0123456789"}'
    per = len(node % (0, 0)) + 1
    links = ",".join(node % (k, k) for k in range((size - 200) // per))
    return ('{"id":"big-report","browser":"Chrome","tree":{"bar":[%s],"other":[]}}' % links).encode()


def sync(body):
    s = socket.create_connection(("127.0.0.1", port))
    t0 = time.monotonic()
    s.sendall(b"POST /v1/sync HTTP/1.1\r\nX-Wendle: 1\r\nConnection: close\r\nContent-Length: %d\r\n\r\n" % len(body) + body)
    reply = b""
    while chunk := s.recv(1 << 20):
        reply += chunk
    s.close()
    return reply.split(b"\r\n", 1)[0].decode(), time.monotonic() - t0


assert hello()
time.sleep(0.3)
base_threads, base_fds = threads(), fds()
baseline = rss_mib()
print(f"baseline: RSS {baseline:.1f} MiB, {base_threads} threads, {base_fds} fds")
watcher = threading.Thread(target=watch_hello)
watcher.start()

for round_no, count in enumerate([20, 20, 20, 20, 60], 1):
    for w in at_once(count, chunked=True):
        w.join()
    settle(base_threads + 1)
    print(f"after round {round_no} ({count} chunked 100 MB uploads at once): RSS {rss_mib():.1f} MiB "
          f"({rss_mib() - baseline:+.1f} MiB; target: within 50 MB)")
kept = rss_mib() - baseline

peak = [0.0]
sampling = threading.Event()
sampling.set()


def sample():
    while sampling.is_set():
        peak[0] = max(peak[0], rss_mib())
        time.sleep(0.02)


sampler = threading.Thread(target=sample)
sampler.start()
for w in at_once(100, chunked=False):
    w.join()
sampling.clear()
sampler.join()
settle(base_threads + 1)
print(f"100 Content-Length 100 MB uploads at once: peak RSS {peak[0]:.1f} MiB, after {rss_mib():.1f} MiB")

body = report_body(32 * MiB - 4096)
phase[0] = "valid report"
status, alone = sync(body)
print(f"one {len(body) / MiB:.1f} MiB report alone: {status}, {alone * 1000:.0f} ms")
workers = at_once(20, chunked=True)
time.sleep(0.2)
status, beside = sync(body)
for w in workers:
    w.join()
print(f"the same beside 20 chunked uploads: {status}, {beside * 1000:.0f} ms")
settle(base_threads + 1)
phase[0] = "hostile"

if trickle:
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(b"POST /v1/sync HTTP/1.1\r\nX-Wendle: 1\r\nContent-Length: 1000\r\n\r\n")
    t0 = time.monotonic()
    s.settimeout(5)
    closed = None
    while time.monotonic() - t0 < 120:
        try:
            s.sendall(b"{")
            if s.recv(65536) == b"":
                closed = time.monotonic() - t0
                break
        except socket.timeout:
            continue
        except OSError:
            closed = time.monotonic() - t0
            break
        else:
            closed = time.monotonic() - t0  # answered (400), then closed
            break
    s.close()
    print(f"a body trickling one byte every 5 s: answered or closed after {closed:.0f} s" if closed
          else "a body trickling one byte every 5 s: still open after 120 s")

def connect_many(count):
    out = []
    for _ in range(count):
        try:
            out.append(socket.create_connection(("127.0.0.1", port), timeout=5))
        except OSError:
            break
    return out


def closed_by_server(sockets, within):
    """How many of `sockets` the server has closed, waiting up to `within` seconds."""
    deadline = time.monotonic() + within
    closed = set()
    while len(closed) < len(sockets) and time.monotonic() < deadline:
        for k, s in enumerate(sockets):
            if k in closed:
                continue
            s.setblocking(False)
            try:
                if s.recv(65536) == b"":
                    closed.add(k)
            except BlockingIOError:
                pass
            except OSError:
                closed.add(k)
        time.sleep(0.2)
    return len(closed)


# Slow-loris: heads that never end, a byte every 2 s.
loris = connect_many(2000)
t0 = time.monotonic()
for s in loris:
    s.sendall(b"GET /v1/hello HTTP/1.1\r\nX-Wendle: 1\r\n")
while time.monotonic() - t0 < 6:
    for s in loris:
        try:
            s.sendall(b"X")
        except OSError:
            pass
    time.sleep(2)
print(f"{len(loris)} slow-loris heads, a byte every 2 s: {threads()} server threads while held; "
      f"{closed_by_server(loris, 15)} closed by the server within {time.monotonic() - t0:.0f} s")
for s in loris:
    s.close()
settle(base_threads + 1)

idle = connect_many(1000)
time.sleep(2)
print(f"{len(idle)} idle connections: {threads()} server threads, {fds()} fds while held")
for s in idle:
    s.close()
settle(base_threads + 1)


def pipeline(count, out):
    s = socket.create_connection(("127.0.0.1", port), timeout=30)
    request = b"GET /v1/hello HTTP/1.1\r\nX-Wendle: 1\r\n\r\n"
    sender = threading.Thread(target=lambda: s.sendall(request * count))
    sender.start()
    answers, carry = 0, b""
    try:
        while answers < count:
            chunk = s.recv(1 << 20)
            if not chunk:
                break
            data = carry + chunk
            answers += data.count(b"HTTP/1.1 200")
            carry = data[-11:]  # shorter than the status line: nothing counted twice
    except OSError:
        pass
    sender.join()
    s.close()
    out.append(answers)


answered = []
t0 = time.monotonic()
pipes = [threading.Thread(target=pipeline, args=(10000, answered)) for _ in range(10)]
for w in pipes:
    w.start()
for w in pipes:
    w.join()
took = time.monotonic() - t0
print(f"100,000 pipelined /v1/hello over 10 connections: {sum(answered)} answered in {took:.1f} s")
settle(base_threads + 1)

# Out of descriptors: the server's limit lowered below what the clients open, then raised again.
phase[0] = "out of descriptors"
resource.prlimit(pid, resource.RLIMIT_NOFILE, (256, hard))
flood = connect_many(600)
time.sleep(1)
during = fds()
for s in flood:
    s.close()
resource.prlimit(pid, resource.RLIMIT_NOFILE, (hard, hard))
settle(base_threads + 1)
phase[0] = "hostile"
t0 = time.monotonic()
back = hello()
print(f"out of descriptors (limit 256, {len(flood)} connections): {during} server fds at the worst; "
      f"afterwards /v1/hello {'answered' if back else 'FAILED'} in {(time.monotonic() - t0) * 1000:.0f} ms")

watching.clear()
watcher.join()
settle(base_threads + 1)
print(f"slowest /v1/hello beside the hostile clients: {slowest.get('hostile', 0) * 1000:.0f} ms "
      f"(target: under 600 ms); beside the valid report's pass: "
      f"{slowest.get('valid report', 0) * 1000:.0f} ms")
print(f"at the end: {threads()} threads ({base_threads} before, the stack reaper may have come "
      f"since), {fds()} fds ({base_fds} before), RSS {rss_mib():.1f} MiB")
print(f"RSS kept after the chunked rounds: {kept:+.1f} MiB (target: within 50 MB)")
server.kill()
server.wait()
