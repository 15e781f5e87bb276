#!/usr/bin/python3
"""Idle CPU of the shown window: `idle_window_bench.py BINARY [BINARY ...] [--idle SECS]`.

For each binary (say a build of main and one of a branch, measured in turns under the same
load), the CPU time of the program and every process below it (the web view's processes
included) over a quiet stretch with the window shown, under Xvfb with a private D-Bus:
- mood "ok" (two browsers in sync), the window focused;
- mood "ok", another window focused (the X focus on the root window);
- mood "wait" (no browser yet), the window focused;
and the same for a bare web view window of the same toolkit (Python with GTK 3 and WebKitGTK)
showing a one-line page. CPU time, not wall time, so that a machine loaded by others counts
as little as it can; how busy the machine was meanwhile is printed beside each figure.
Runs in network, mount and PID namespaces of its own (as root), like the whole-program tests.
"""

import argparse
import os
import subprocess
import sys
import time
from pathlib import Path

from startup_bench import CLK_TCK, REFERENCE, cpu_ticks, tree_of

HERE = Path(__file__).resolve().parent
E2E = HERE.parent / "tests" / "e2e"
MODES = ("ok, focused", "ok, unfocused", "wait, focused")
# From the focus set to the start of the measure: the page's first redraws, the redraw after
# the reports, and a web process that starts slowly on a loaded machine.
SETTLE_SECS = 10.0


def machine_ticks():
    """(busy, total) jiffies of the whole machine, every core."""
    with open("/proc/stat") as f:
        values = [int(v) for v in f.readline().split()[1:]]
    idle = values[3] + values[4]  # idle, iowait
    total = sum(values[:8])  # guest time is counted in user already
    return total - idle, total


def per_command(pids):
    """CPU ticks by command name (wendle, WebKitWebProcess, ...)."""
    out = {}
    for p in pids:
        try:
            with open(f"/proc/{p}/comm") as f:
                name = f.read().strip()
        except OSError:
            continue
        out[name] = out.get(name, 0) + cpu_ticks([p])
    return out


def focus(world, on):
    """Gives the X focus to the program's window, or takes it away (to the root window). The
    pointer goes to a corner outside the centred window, where it draws no hover state; with no
    window manager the focus would otherwise follow it."""
    from Xlib import X, display  # python3-xlib

    subprocess.run(["xdotool", "mousemove", "1", "1"], env={"DISPLAY": world.display, "PATH": "/usr/bin:/bin"},
                   check=True)
    d = display.Display(world.display)
    target = d.create_resource_object("window", int(world.windows()[0])) if on else d.screen().root
    target.set_input_focus(X.RevertToParent, X.CurrentTime)
    d.sync()
    d.close()


def two_browsers_in_sync(world):
    from reports import links, post, report, wait_state

    tree = links(20)
    post(world, report("chrome-1", "Chrome", tree))
    post(world, report("edge-1", "Edge", tree))
    wait_state(world, lambda s: len(s["clients"]) == 2 and all(c.get("last_sync") for c in s["clients"]),
               "the two browsers did not sync")


def measure(world, argv, mode, idle_secs):
    import harness

    world.new_home()
    program = world.start_command(argv)
    harness.wait_until(world.window_visible, 60, f"{argv[-1]}: no window")
    if mode.startswith("ok") and argv[0] != "/usr/bin/python3":
        two_browsers_in_sync(world)
    # Set after the program's own refocus of its new window, and once more before the measure.
    focused = mode.endswith(" focused")
    time.sleep(2.0)
    focus(world, focused)
    time.sleep(SETTLE_SECS)
    focus(world, focused)
    time.sleep(1.0)
    pids = tree_of(program.pid)
    ticks, (busy0, total0) = per_command(pids), machine_ticks()
    load0 = os.getloadavg()[0]
    time.sleep(idle_secs)
    after = per_command(tree_of(program.pid))
    busy1, total1 = machine_ticks()
    load1 = os.getloadavg()[0]
    program.kill()
    for p in pids:  # the web view's processes end with their parent's connection
        for _ in range(100):
            if not os.path.exists(f"/proc/{p}"):
                break
            time.sleep(0.02)
    split = {name: (after.get(name, 0) - ticks.get(name, 0)) / CLK_TCK / idle_secs for name in after}
    machine = (busy1 - busy0) / (total1 - total0) * os.cpu_count()
    return sum(split.values()), split, machine, (load0 + load1) / 2


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("binaries", nargs="+")
    ap.add_argument("--idle", type=float, default=60.0)
    args = ap.parse_args()
    binaries = [os.path.realpath(b) for b in args.binaries]
    if os.environ.get("WENDLE_E2E_INSIDE") != "1":
        env = dict(os.environ, WENDLE_E2E_INSIDE="1")
        r = subprocess.run(["unshare", "--net", "--mount", "--pid", "--fork", "--kill-child", "--mount-proc",
                            "--propagation", "private", "--",
                            "/usr/bin/python3", __file__, *binaries, "--idle", str(args.idle)], env=env)
        sys.exit(r.returncode)

    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    sys.path.insert(0, str(E2E))
    import harness

    harness.enter_private_tmp([*binaries, str(HERE), str(E2E)])
    world = harness.World(binaries[0])
    script = world.root / "reference.py"
    script.write_text(REFERENCE)
    subjects = [(b, [b]) for b in binaries] + [("bare web view", ["/usr/bin/python3", str(script)])]
    print(f"idle CPU over {args.idle:.0f} s, in % of one core (CPU time of the process tree); "
          f"machine: busy cores of {os.cpu_count()} meanwhile, and the load average")
    try:
        for mode in MODES:
            for name, argv in subjects:
                if argv[0] == "/usr/bin/python3" and mode.startswith("wait"):
                    continue  # the bare view has no moods
                total, split, machine, load = measure(world, argv, mode, args.idle)
                parts = ", ".join(f"{k} {v * 100:.2f}" for k, v in sorted(split.items()) if v)
                print(f"{mode:15} {name:40} {total * 100:6.2f} %   ({parts})   "
                      f"machine {machine:.1f} busy, load {load:.1f}", flush=True)
    finally:
        world.close()


if __name__ == "__main__":
    main()
