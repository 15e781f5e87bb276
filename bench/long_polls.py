#!/usr/bin/env python3
"""Holds COUNT long polls open on the extension server, then raises the wake counter once
(SIGUSR1 to the server) and measures how long until every poll has its answer.

usage: long_polls.py PORT SERVER_PID [COUNT]
Prints: threads and RSS of the server while the polls are held, and the time to answer all."""
import os
import selectors
import signal
import socket
import sys
import time

port, pid = int(sys.argv[1]), int(sys.argv[2])
count = int(sys.argv[3]) if len(sys.argv) > 3 else 1000
REQUEST = b"GET /v1/wait?rev=0&wake=0 HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Wendle: 1\r\n\r\n"
DEADLINE = time.monotonic() + 60


def server_threads():
    return len(os.listdir(f"/proc/{pid}/task"))


def server_rss_kib():
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


baseline_threads = server_threads()
sockets = []
for _ in range(count):
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(REQUEST)
    s.setblocking(False)
    sockets.append(s)

# Every poll is held once each has its connection thread and its request thread.
while server_threads() < baseline_threads + 2 * count:
    if time.monotonic() > DEADLINE:
        sys.exit(f"only {server_threads()} server threads for {count} polls")
    time.sleep(0.05)
time.sleep(0.2)
threads, rss = server_threads(), server_rss_kib()

selector = selectors.DefaultSelector()
received = {}
for s in sockets:
    selector.register(s, selectors.EVENT_READ)
    received[s] = b""
pending = set(sockets)

start = time.monotonic()
os.kill(pid, signal.SIGUSR1)
while pending:
    if time.monotonic() > DEADLINE:
        sys.exit(f"{len(pending)} of {count} polls unanswered")
    for key, _ in selector.select(timeout=1):
        s = key.fileobj
        chunk = s.recv(65536)
        received[s] += chunk
        head, sep, body = received[s].partition(b"\r\n\r\n")
        if sep:
            length = 0
            for line in head.split(b"\r\n"):
                if line.lower().startswith(b"content-length:"):
                    length = int(line.split(b":")[1])
            if len(body) >= length:
                if not head.startswith(b"HTTP/1.1 200") or b'"wake":1' not in body:
                    sys.exit(f"unexpected answer: {received[s]!r}")
                pending.discard(s)
                selector.unregister(s)
        if not chunk and s in pending:
            sys.exit("a poll was closed without an answer")
elapsed_ms = (time.monotonic() - start) * 1000
for s in sockets:
    s.close()

print(f"long polls held: {count}")
print(f"server threads while held: {threads} (before: {baseline_threads})")
print(f"server RSS while held: {rss / 1024:.1f} MiB")
print(f"all {count} answered {elapsed_ms:.1f} ms after one sync_now (target: 250 ms)")
