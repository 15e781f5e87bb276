"""The program started with a desktop's usual soft limit of 1024 open files, under more slow
connections than that."""

import os
import resource
import socket
import time

from harness import check, wait_until

SLOW = 1500


def open_files_limit(pid):
    with open(f"/proc/{pid}/limits") as f:
        for line in f:
            if line.startswith("Max open files"):
                soft, hard = line.split()[3:5]
                return int(soft), int(hard)
    return None


def hello_time():
    """Seconds until /v1/hello on 47811 answered 200; None when it did not within 5 s."""
    t0 = time.monotonic()
    try:
        with socket.create_connection(("127.0.0.1", 47811), timeout=5) as s:
            s.sendall(b"GET /v1/hello HTTP/1.1\r\nX-Wendle: 1\r\nConnection: close\r\n\r\n")
            reply = b""
            while chunk := s.recv(65536):
                reply += chunk
    except OSError:
        return None
    return time.monotonic() - t0 if reply.startswith(b"HTTP/1.1 200") else None


def hello_beside_slow_connections_at_a_soft_limit_of_1024(world):
    """Started with a soft limit of 1024, the program raises it to the hard one, and /v1/hello
    answers within a second while 1500 slow-loris heads hold their connections."""
    _, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    check(hard >= 4 * SLOW, f"the hard limit of {hard} leaves no room for the case")
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))  # this side holds them too
    world.make_later_start()
    program = world.start_command(["prlimit", f"--nofile=1024:{hard}", "--", world.binary, "--background"])
    program.tray_item()
    check(open_files_limit(program.pid) == (hard, hard), f"limits: {open_files_limit(program.pid)}")

    slow = []
    for _ in range(SLOW):
        s = socket.create_connection(("127.0.0.1", 47811), timeout=5)
        s.sendall(b"GET /v1/hello HTTP/1.1\r\nX-Wendle: 1\r\n")  # a head that never ends
        slow.append(s)
    wait_until(lambda: len(os.listdir(f"/proc/{program.pid}/fd")) > SLOW, 8,
               "the program does not hold all the slow connections")
    # The heads' deadline is 10 s, counted from their first byte: ask well within it.
    times = [hello_time() for _ in range(3)]
    check(all(t is not None and t < 1.0 for t in times), f"/v1/hello beside {SLOW} slow connections: {times}")
    for s in slow:
        s.close()
