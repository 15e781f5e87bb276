#!/usr/bin/python3
"""Resident memory of the whole program after large reports: `memory_bench.py BINARY [--mib N]`.

Starts the program as a user does (first start, fresh HOME, its window shown, under Xvfb with a
private D-Bus) and sends three reports of about N MiB (default 32) to its extension server:
  1. a browser joins with its tree;
  2. a second browser joins with the same tree;
  3. the first browser again, with one link renamed.
After each answer (and a second's rest) it prints the program's own VmRSS and RssAnon (the web
view's processes are not counted), and after the last one also every second up to 10 s, by which
the heap has been handed back. The live heap can only be read from inside: see
bench/memory_return_bench.cpp for the server with the same handler beside mallinfo2.
It runs in network and mount namespaces of its own (as root), like the whole-program tests.
"""

import argparse
import http.client
import json
import os
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
E2E = HERE.parent / "tests" / "e2e"
PORT = 47811


def status_mib(pid, field):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) / 1024
    return 0.0


def tree(links):
    """Titles and addresses of about 60 bytes; half the links in one folder on the bar, the rest
    in folders of 40 under other."""
    def link(n):
        return {"t": f"Weekly digest #{n} — read later read later read later"[:60],
                "u": f"https://docs.example.com/guide/{n}/" + "0123456789abcdef" * 2}
    half = links // 2
    bar = [{"t": "Reading list", "c": [link(n) for n in range(half)]}]
    other = [{"t": f"Folder {k}", "c": [link(n) for n in range(s, min(s + 40, links))]}
             for k, s in enumerate(range(half, links, 40))]
    return {"bar": bar, "other": other}


def body_of(client, browser, t):
    return json.dumps({"id": client, "browser": browser, "tree": t}, ensure_ascii=False,
                      separators=(",", ":")).encode()


def post(body):
    conn = http.client.HTTPConnection("127.0.0.1", PORT, timeout=600)
    conn.request("POST", "/v1/sync", body=body,
                 headers={"X-Wendle": "1", "Content-Type": "application/json"})
    r = conn.getresponse()
    answer = json.loads(r.read())
    conn.close()
    return r.status, answer.get("status")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("binary")
    ap.add_argument("--mib", type=float, default=32)
    args = ap.parse_args()
    binary = os.path.realpath(args.binary)
    if os.environ.get("WENDLE_E2E_INSIDE") != "1":
        env = dict(os.environ, WENDLE_E2E_INSIDE="1")
        r = subprocess.run(["unshare", "--net", "--mount", "--pid", "--fork", "--kill-child", "--mount-proc",
                            "--propagation", "private", "--",
                            "/usr/bin/python3", __file__, binary, "--mib", str(args.mib)], env=env)
        sys.exit(r.returncode)

    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    sys.path.insert(0, str(E2E))
    import harness

    harness.enter_private_tmp([binary, str(HERE), str(E2E)])
    world = harness.World(binary)
    try:
        target = min(args.mib * 2**20, 33554432 - 4096)
        links = int(target / (len(body_of("b1a7c0de-0001", "Chrome", tree(20000))) / 20000))
        while len(body_of("b1a7c0de-0001", "Chrome", tree(links))) > target:
            links = int(links * 0.995)
        t = tree(links)
        program = world.start()
        harness.wait_until(world.window_visible, 60, "no window")
        time.sleep(2.0)
        print(f"{binary}: three reports of {links} links")
        print(f"  {'MiB after':34}{'VmRSS':>8}{'RssAnon':>9}")
        print(f"  {'the window shown':34}{status_mib(program.pid, 'VmRSS'):>8.0f}"
              f"{status_mib(program.pid, 'RssAnon'):>9.0f}")
        steps = [("1 a browser joins", "b1a7c0de-0001", "Chrome"),
                 ("2 a second, same tree", "b1a7c0de-0002", "Firefox"),
                 ("3 the first, renamed", "b1a7c0de-0001", "Chrome")]
        for name, client, browser in steps:
            if name.startswith("3"):
                t["bar"][0]["c"][0]["t"] += " (renamed)"
            body = body_of(client, browser, t)
            t0 = time.monotonic()
            code, status = post(body)
            took = time.monotonic() - t0
            time.sleep(1.0)
            print(f"  {name:34}{status_mib(program.pid, 'VmRSS'):>8.0f}"
                  f"{status_mib(program.pid, 'RssAnon'):>9.0f}"
                  f"   ({len(body) / 2**20:.1f} MiB, {code} {status}, {took:.1f} s)")
        answered = t0 + took
        for after in range(2, 11):
            time.sleep(max(0.0, answered + after - time.monotonic()))
            print(f"  {f'  {after} s after the last answer':34}{status_mib(program.pid, 'VmRSS'):>8.0f}"
                  f"{status_mib(program.pid, 'RssAnon'):>9.0f}")
    finally:
        world.close()


if __name__ == "__main__":
    main()
