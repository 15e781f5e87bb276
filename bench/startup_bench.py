#!/usr/bin/python3
"""Start-up benchmark of the whole program: `startup_bench.py BINARY [--runs N] [--idle SECS]`.

Measures, as a user starts it (first start, fresh HOME, under Xvfb with a private D-Bus):
- the time from exec to the window being shown (mapped on the X display);
- the memory after it is shown: the sum of RSS over the program and every process below it
  (the web view's processes included);
- idle CPU: the CPU time of those processes over a quiet minute.
The reference, measured the same way in the same run, is a bare web view window of the same
toolkit (Python with GTK 3 and WebKitGTK) that shows a one-line page when it has loaded.
It runs in network and mount namespaces of its own (as root), like the whole-program tests.
"""

import argparse
import os
import statistics
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
E2E = HERE.parent / "tests" / "e2e"

REFERENCE = r"""
import gi
gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import Gtk, WebKit2
win = Gtk.Window(title="Wendle")
win.set_default_size(980, 700)
view = WebKit2.WebView()
def loaded(v, event):
    if event == WebKit2.LoadEvent.FINISHED:
        win.show_all()
view.connect("load-changed", loaded)
view.load_html("<!doctype html><title>Wendle</title><h1>Wendle</h1>", "about:blank")
win.add(view)
win.connect("destroy", Gtk.main_quit)
Gtk.main()
"""

CLK_TCK = os.sysconf("SC_CLK_TCK")
PAGE = os.sysconf("SC_PAGE_SIZE")


def tree_of(pid):
    """pid and every process below it."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                children.setdefault(int(fields[1]), []).append(int(entry))
            except OSError:
                pass
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(children.get(p, []))
    return out


def rss_bytes(pids):
    total = 0
    for p in pids:
        try:
            with open(f"/proc/{p}/statm") as f:
                total += int(f.read().split()[1]) * PAGE
        except OSError:
            pass
    return total


def cpu_ticks(pids):
    total = 0
    for p in pids:
        try:
            with open(f"/proc/{p}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])  # utime, stime
        except OSError:
            pass
    return total


def measure(world, argv, idle_secs):
    program = world.start_command(argv)
    t0 = time.monotonic()
    while not world.window_visible():
        if not program.running():
            raise SystemExit(f"{argv[0]} ended: {program.stderr()}")
        if time.monotonic() - t0 > 60:
            raise SystemExit(f"{argv[0]}: no window within 60 s")
        time.sleep(0.005)
    shown = time.monotonic() - t0
    time.sleep(2.0)  # let the page settle
    pids = tree_of(program.pid)
    rss = rss_bytes(pids)
    cpu = None
    if idle_secs:
        before = cpu_ticks(pids)
        time.sleep(idle_secs)
        cpu = (cpu_ticks(tree_of(program.pid)) - before) / CLK_TCK / idle_secs
    program.kill()
    for p in pids:  # the web view's processes end with their parent's connection
        for _ in range(100):
            if not os.path.exists(f"/proc/{p}"):
                break
            time.sleep(0.02)
    return shown, rss, cpu, len(pids)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("binary")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--idle", type=float, default=60.0)
    args = ap.parse_args()
    binary = os.path.realpath(args.binary)
    if os.environ.get("WENDLE_E2E_INSIDE") != "1":
        env = dict(os.environ, WENDLE_E2E_INSIDE="1")
        r = subprocess.run(["unshare", "--net", "--mount", "--pid", "--fork", "--kill-child", "--mount-proc",
                            "--propagation", "private", "--",
                            "/usr/bin/python3", __file__, binary, "--runs", str(args.runs),
                            "--idle", str(args.idle)], env=env)
        sys.exit(r.returncode)

    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    sys.path.insert(0, str(E2E))
    import harness

    harness.enter_private_tmp([binary, str(HERE), str(E2E)])
    world = harness.World(binary)
    script = world.root / "reference.py"
    script.write_text(REFERENCE)
    subjects = {"wendle": [binary], "reference": ["/usr/bin/python3", str(script)]}
    results = {name: [] for name in subjects}
    try:
        for run in range(args.runs):
            for name, argv in subjects.items():
                world.new_home()  # every wendle start is a first start
                idle = args.idle if run == args.runs - 1 else 0
                results[name].append(measure(world, argv, idle))
    finally:
        world.close()

    def summary(name):
        rows = results[name]
        shown = statistics.median(r[0] for r in rows)
        rss = statistics.median(r[1] for r in rows)
        return shown, rss, rows[-1][2], rows[-1][3]

    w, ref = summary("wendle"), summary("reference")
    print(f"runs: {args.runs}, idle window: {args.idle:.0f} s (last run)")
    print(f"{'':24}{'wendle':>14}{'reference':>14}{'ratio':>9}")
    print(f"{'exec to window shown':24}{w[0] * 1000:>12.0f}ms{ref[0] * 1000:>12.0f}ms{w[0] / ref[0]:>9.2f}")
    print(f"{'RSS after shown':24}{w[1] / 2**20:>12.0f}MB{ref[1] / 2**20:>12.0f}MB{w[1] / ref[1]:>9.2f}")
    print(f"{'processes':24}{w[3]:>14}{ref[3]:>14}")
    if w[2] is not None:
        ratio = f"{w[2] / ref[2]:>9.2f}" if ref[2] else f"{'-':>9}"
        print(f"{'idle CPU':24}{w[2] * 100:>13.2f}%{ref[2] * 100:>13.2f}%{ratio}")


if __name__ == "__main__":
    main()
