"""Reports of a browser extension, with curl in its place, and the state the program saved."""

import json

from harness import CaseFailed, check, wait_until

PORT = 47811


def links(n, prefix="Site"):
    return [{"t": f"{prefix} {i}", "u": f"https://site{i}.example/"} for i in range(n)]


def report(client, browser, bar):
    return json.dumps({"id": client, "browser": browser, "tree": {"bar": bar, "other": []}})


def post(world, body):
    status, _, answer = world.api(PORT, "/v1/sync", body=body)
    check(status == 200, f"sync: {status} {answer}")
    return answer


def state_file(world):
    try:
        return json.loads((world.data_dir / "state.json").read_text())
    except (FileNotFoundError, json.JSONDecodeError):
        return None


def wait_state(world, predicate, what):
    """Waits until the saved state satisfies `predicate`; a failure shows the last one."""
    try:
        wait_until(lambda: (s := state_file(world)) is not None and predicate(s), 30, what)
    except CaseFailed:
        raise CaseFailed(f"{what}; state.json: {state_file(world)}") from None
