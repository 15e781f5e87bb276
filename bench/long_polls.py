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


def current_values():
    """rev and wake now: a wait with a rev that cannot match returns at once."""
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(b"GET /v1/wait?rev=18446744073709551615 HTTP/1.1\r\nX-Wendle: 1\r\nConnection: close\r\n\r\n")
    reply = b""
    while chunk := s.recv(65536):
        reply += chunk
    s.close()
    body = reply.partition(b"\r\n\r\n")[2]
    values = dict(part.split(b":") for part in body.strip(b"{}").split(b","))
    return int(values[b'"rev"']), int(values[b'"wake"'])


rev, wake = current_values()
REQUEST = b"GET /v1/wait?rev=%d&wake=%d HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Wendle: 1\r\n\r\n" % (rev, wake)
WOKEN = b'"wake":%d' % (wake + 1)
DEADLINE = time.monotonic() + 60


def server_threads():
    return len(os.listdir(f"/proc/{pid}/task"))


def server_rss_kib():
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


# Threads of connections that just closed may still be ending: wait until the count rests.
baseline_threads = server_threads()
while time.monotonic() < DEADLINE:
    time.sleep(0.2)
    now = server_threads()
    if now == baseline_threads:
        break
    baseline_threads = now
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

first_ms = None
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
                if not head.startswith(b"HTTP/1.1 200") or WOKEN not in body:
                    sys.exit(f"unexpected answer: {received[s]!r}")
                pending.discard(s)
                if first_ms is None:
                    first_ms = (time.monotonic() - start) * 1000
                selector.unregister(s)
        if not chunk and s in pending:
            sys.exit("a poll was closed without an answer")
elapsed_ms = (time.monotonic() - start) * 1000
for s in sockets:
    s.close()

print(f"long polls held: {count}")
print(f"server threads while held: {threads} (before: {baseline_threads})")
print(f"server RSS while held: {rss / 1024:.1f} MiB")
print(f"first answered {first_ms:.1f} ms, all {count} answered {elapsed_ms:.1f} ms after one sync_now (target: 100 ms)")
