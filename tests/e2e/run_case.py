#!/usr/bin/python3
"""Runs one whole-program case: `run_case.py BINARY MODULE CASE`.

The ports and the single-instance socket path are fixed, so the case re-runs itself in new
network and mount namespaces (as root), where nothing it starts can meet another case; in a new
PID namespace too, so that whatever it started ends with it.
"""

import importlib
import os
import subprocess
import sys
import time
import traceback
from pathlib import Path

HERE = Path(__file__).resolve().parent


def main():
    binary, module, case = sys.argv[1:4]
    binary = os.path.realpath(binary)
    if os.environ.get("WENDLE_E2E_INSIDE") != "1":
        env = dict(os.environ, WENDLE_E2E_INSIDE="1")
        r = subprocess.run(["unshare", "--net", "--mount", "--pid", "--fork", "--kill-child", "--mount-proc",
                            "--propagation", "private", "--",
                            sys.executable, __file__, binary, module, case], env=env)
        sys.exit(r.returncode)

    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    sys.path.insert(0, str(HERE))
    import harness

    # Loaded before /tmp is replaced: a checkout under /tmp is out of reach for a moment.
    cases = importlib.import_module(module)
    harness.enter_private_tmp([os.path.dirname(binary), str(HERE)])
    world = harness.World(binary)
    started = time.monotonic()
    try:
        getattr(cases, case)(world)
    except Exception:  # noqa: BLE001 - every failure is reported the same way
        traceback.print_exc()
        for program in world.programs:
            err = program.stderr().strip()
            if err:
                print(f"--- stderr of wendle {program.args}:\n{err[-4000:]}")
        print(f"{case}: FAILED after {time.monotonic() - started:.1f}s")
        world.close()
        print("0 passed, 1 failed")
        sys.exit(1)
    world.close()
    print(f"{case}: ok in {time.monotonic() - started:.1f}s")
    print("1 passed, 0 failed")


if __name__ == "__main__":
    main()
