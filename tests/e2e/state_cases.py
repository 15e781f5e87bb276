"""The language chosen from "defaults", and a broken "state.json"."""

import json
import time

from harness import check

LANGUAGE_CASES = [
    # (standard output, exit status, Portuguese)
    ('(\n    "pt-BR",\n    "en-US"\n)\n', 0, True),
    ('(\n    "en-US",\n    "pt-BR"\n)\n', 0, False),
    ('(\n    "pt-PT"\n)\n', 0, True),
    ('(\n    "PT-BR"\n)\n', 0, False),
    ("", 0, False),
    ('(\n    "pt-BR"\n)\n', 1, True),  # the exit status is not looked at
    (None, 0, False),  # no "defaults" at all
]


def languages(world):
    """Each start reads the system's languages once; the tray speaks the chosen one."""
    for out, rc, pt in LANGUAGE_CASES:
        world.new_home()
        world.make_later_start()
        if out is None:
            world.remove_stand_in("defaults")
        else:
            world.stand_in("defaults", out=out, rc=rc)
        program = world.start("--background")
        item = program.tray_item()
        want, other = ("Sair do Wendle", "Quit Wendle") if pt else ("Quit Wendle", "Sair do Wendle")
        labels = world.watcher.wait_menu_label(item, want)
        check(other not in labels, f"defaults {out!r} (exit {rc}): menu {labels}")
        # The tray's quit item ends the program with 0.
        world.watcher.click(item, want)
        code = program.wait_exit(60)
        check(code == 0, f"quit from the tray ended with {code}")


def broken_state_file(world):
    """A broken "state.json" gives an empty start and stays as it is until the first save."""
    world.make_later_start()
    broken = b'{"g":null,"clients":[oops'
    (world.data_dir / "state.json").write_bytes(broken)
    program = world.start("--background")
    program.tray_item()
    status, _, body = world.api(47811, "/v1/hello")
    check(body["rev"] == 0, f"hello: {body}")
    time.sleep(1.0)
    check((world.data_dir / "state.json").read_bytes() == broken, "state.json was touched")
    check(len(world.log_lines()) == 1, f"log: {world.log_lines()}")

    report = json.dumps({"id": "chrome-1", "browser": "Chrome", "tree": {"bar": [], "other": []}})
    status, _, body = world.api(47811, "/v1/sync", body=report)
    check(status == 200, f"sync: {status} {body}")
    # The pass saves before it answers.
    state = json.loads((world.data_dir / "state.json").read_text())
    check([c["id"] for c in state["clients"]] == ["chrome-1"], f"state.json: {state}")
