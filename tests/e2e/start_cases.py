"""First and later starts, with and without "--background", and closing the window."""

import json
import subprocess
import time

from harness import check, holds_for, wait_until

FIRST = "Wendle started for the first time"
REPORT = json.dumps({"id": "e2e-firefox", "browser": "Firefox",
                     "tree": {"bar": [{"t": "Example", "u": "https://example.org/"}], "other": []}})


def _check_first_start_effects(world, program):
    wait_until(lambda: FIRST in world.log_lines(), 60, "no first-start line in the log")
    check(world.log_lines().count(FIRST) == 1, f"log: {world.log_lines()}")
    wait_until(world.login_item.exists, 60, "the login item was not written")
    text = world.login_item.read_text()
    check("<string>--background</string>" in text and world.binary in text, text)
    check((world.data_dir / "backups").is_dir(), "no backups folder")


def _check_extension_api(world):
    status, headers, body = world.api(47811, "/v1/hello")
    check(status == 200 and body == {"app": "wendle", "rev": 0, "ver": "0.1.0"}, f"hello: {body}")
    check(headers.get("x-wendle-app") == "0.1.0", f"headers: {headers}")
    status, _, body = world.api(47811, "/v1/hello", headers=())
    check(status == 403 and body == {"error": "forbidden"}, f"hello without X-Wendle: {status} {body}")

    # A long poll that the report ends.
    waiter = subprocess.Popen(["curl", "-s", "--max-time", "25", "-H", "X-Wendle: 1",
                               "http://127.0.0.1:47811/v1/wait?rev=0&wake=0"],
                              stdout=subprocess.PIPE, text=True)
    time.sleep(0.5)
    check(waiter.poll() is None, "the wait returned before anything changed")
    status, _, body = world.api(47811, "/v1/sync", body=REPORT)
    check(status == 200 and body["rev"] == 1 and body["status"] in ("ok", "write"), f"sync: {body}")
    out, _ = waiter.communicate(timeout=60)
    check(json.loads(out)["rev"] == 1, f"wait: {out}")
    state = json.loads((world.data_dir / "state.json").read_text())
    check([c["id"] for c in state["clients"]] == ["e2e-firefox"], f"state.json: {state}")


def first_start(world):
    """First start without the flag; the extension API; a second start; closing the window."""
    program = world.start()
    item = program.tray_item()
    world.wait_window_visible()
    check(world.window_geometry() == (980, 700), f"window size {world.window_geometry()}")
    _check_first_start_effects(world, program)
    check(world.calls_of("defaults") == [["read", "-g", "AppleLanguages"]],
          f"defaults calls: {world.calls_of('defaults')}")
    world.watcher.wait_menu_label(item, "Quit Wendle")
    _check_extension_api(world)

    # A second start hands over, ends with 0 and changes nothing; the window stays shown.
    before = world.snapshot()
    second = world.second_start()
    check(world.snapshot() == before, "the second start wrote something")
    check(not world.watcher.items_of(second.pid), "the second start made a tray item")
    check(len(world.calls_of("defaults")) == 1, "the second start ran the setup step")
    check(world.window_visible(), "the window went away")
    check(len(world.windows()) == 1, f"windows: {world.windows()}")

    # Closing the window ends the program with 0, tray item included.
    code = world.close_window_until_exit(program)
    check(code == 0, f"exit code {code} after closing the window")
    wait_until(lambda: not world.watcher.has_owner(item[0]), 30, "the tray item stayed")


def first_start_background(world):
    """On the first start "--background" does not keep the window closed."""
    program = world.start("--background")
    program.tray_item()
    world.wait_window_visible()
    _check_first_start_effects(world, program)


def later_start_background(world):
    """A later start with the flag runs in the tray only; second starts with and without it."""
    world.make_later_start()
    program = world.start("--background")
    program.tray_item()
    # Longer than the delay after which a new window is shown in any case.
    holds_for(lambda: not world.window_visible(), 2.5, "a window was shown")
    check(FIRST not in world.log_lines()[1:], f"log: {world.log_lines()}")
    check(not world.login_item.exists(), "the login item was written on a later start")
    status, _, body = world.api(47811, "/v1/hello")
    check(status == 200 and body["app"] == "wendle", f"hello: {body}")

    before = world.snapshot()
    world.second_start("--background")
    world.hand_over(b"/somewhere\0\0/usr/bin/wendle\0--background")
    holds_for(lambda: not world.window_visible(), 2.0, "a hand-over with the flag opened a window")
    check(world.snapshot() == before, "the second start wrote something")

    # Not the flag: other case, or more after it.
    world.second_start("--Background", "--background=1")
    world.wait_window_visible()
    check(world.snapshot() == before, "the second start wrote something")
    check(program.running(), "the running instance ended")


def later_start_window(world):
    """A later start without the flag opens the window, and nothing of a first start happens."""
    world.make_later_start()
    program = world.start()
    program.tray_item()
    world.wait_window_visible()
    time.sleep(0.5)
    check(world.log_lines() == [FIRST], f"log: {world.log_lines()}")
    check(not world.login_item.exists(), "the login item was written on a later start")


def leftover_temporary_files(world):
    """Temporary files that a crash left in the data folder are gone once the program runs; the
    committed files stay as they were."""
    world.make_later_start()
    state = json.dumps({"g": None, "clients": [], "rev": 3, "paused": False}, separators=(",", ":"))
    (world.data_dir / "state.json").write_text(state)
    log = world.log_path.read_bytes()
    leftovers = [world.data_dir / "wendle.log.tmp", world.data_dir / "state.json.tmp"]
    for path in leftovers:
        path.write_bytes(b"x" * 1_000_000)
    program = world.start("--background")
    program.tray_item()
    check(not any(p.exists() for p in leftovers), f"left: {[p.name for p in leftovers if p.exists()]}")
    check((world.data_dir / "state.json").read_text() == state, "state.json changed")
    check(world.log_path.read_bytes().startswith(log), "the log lost its lines")
    status, _, body = world.api(47811, "/v1/hello")
    check(status == 200 and body["rev"] == 3, f"hello: {body}")
