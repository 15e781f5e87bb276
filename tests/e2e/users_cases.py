"""The extension server and a second local user: refused on the instance of the first, and each
user's browser served by that user's own instance."""

import json
import os
import socket
import subprocess

from harness import as_user, check, wait_until
from reports import links, report, state_file

OTHER_UID = 65534  # nobody: the bus looks up the groups of every user it lets in
PORTS = (47811, 47812, 47813)
FORBIDDEN = {"error": "forbidden"}


def held_line(port):
    return f"Port {port} is held by another user; a browser extension may reach that program instead"


def check_refused(world, port, path, body=None):
    status, headers, answer = world.api(port, path, body=body, uid=OTHER_UID)
    check((status, answer) == (403, FORBIDDEN), f"{path} of the other user: {status} {answer}")
    check(headers.get("content-type") == "application/json" and headers.get("x-wendle-app") == "0.1.0",
          f"{path} of the other user: headers {headers}")


def find_port(world, uid=None):
    """What a browser extension does: the first port whose hello answers like Wendle, and what
    the ports before it answered."""
    skipped = []
    for port in PORTS:
        r = world.curl(port, "/v1/hello", uid=uid)
        if r.returncode == 0:
            status, _, text = world.parse_http(r.stdout)
            if status == 200 and json.loads(text).get("app") == "wendle":
                return port, skipped
            skipped.append((port, status, text))
    return None, skipped


def give_home_to(world, uid):
    """The current HOME, its stand-ins and its runtime folder become the other user's."""
    for folder in (world.home, world.bin, world.calls, world.env["XDG_RUNTIME_DIR"]):
        subprocess.run(["chown", "-R", f"{uid}:{uid}", str(folder)], check=True)


def other_users_requests_are_refused(world):
    """Another user's hello, wait and sync get 403 and change nothing, with a new client id and
    with the id of the user's own browser; the user's own requests are answered as always."""
    world.make_later_start()
    program = world.start("--background")
    program.tray_item()
    own = report("chrome-own", "Chrome", links(2, "Own"))
    status, _, answer = world.api(47811, "/v1/sync", body=own)
    check(status == 200 and answer["rev"] == 1, f"own sync: {status} {answer}")
    before = state_file(world)
    log_before = world.log_lines()

    check_refused(world, 47811, "/v1/hello")
    check_refused(world, 47811, "/v1/wait?rev=0&wake=0")
    for client in ("intruder-1", "chrome-own"):
        check_refused(world, 47811, "/v1/sync", report(client, "Chrome", links(1, "Intruder")))
    check(state_file(world) == before, f"state.json changed: {state_file(world)}")
    check(world.log_lines() == log_before, f"log: {world.log_lines()}")

    status, _, answer = world.api(47811, "/v1/hello")
    check((status, answer) == (200, {"app": "wendle", "rev": 1, "ver": "0.1.0"}), f"own hello: {answer}")
    status, _, answer = world.api(47811, "/v1/wait?rev=0&wake=0")
    check((status, answer) == (200, {"rev": 1, "wake": 0}), f"own wait: {status} {answer}")


def two_users_each_sync_their_own_browser(world):
    """Two users run an instance each (own HOME, data folder and runtime folder): the second
    user's extension is refused on 47811, goes on to its own instance on 47812, and neither
    instance learns of the other user's bookmarks."""
    world.make_later_start()
    first = world.start("--background")
    first.tray_item()
    first_data = world.data_dir

    world.new_home()
    world.make_later_start()
    give_home_to(world, OTHER_UID)
    second = world.start_command(as_user(OTHER_UID, [world.binary, "--background"]))
    second.tray_item()
    second_data = world.data_dir

    found = find_port(world)
    check(found == (47811, []), f"the first user's extension: {found}")
    port, skipped = wait_until(lambda: (found := find_port(world, OTHER_UID))[0] and found, 30,
                               "the second user's extension found no instance")
    check(port == 47812 and skipped == [(47811, 403, json.dumps(FORBIDDEN, separators=(",", ":")))],
          f"the second user's extension: {port}, after {skipped}")

    for uid, port, client in ((None, 47811, "chrome-first"), (OTHER_UID, 47812, "chrome-second")):
        status, _, answer = world.api(port, "/v1/sync", body=report(client, "Chrome", links(2, client)),
                                      uid=uid)
        check(status == 200 and answer["status"] == "ok", f"{client}: {status} {answer}")
    for data, client in ((first_data, "chrome-first"), (second_data, "chrome-second")):
        state = json.loads((data / "state.json").read_text())
        check([c["id"] for c in state["clients"]] == [client], f"{data}: clients {state['clients']}")
        titles = [n["t"] for n in state["g"]["bar"]]
        check(all(t.startswith(client) for t in titles) and len(titles) == 2, f"{data}: bar {titles}")
    check(os.stat(second_data / "state.json").st_uid == OTHER_UID, "the second user's state is not theirs")

    # The second instance skipped a port held by the first user's; the first skipped none.
    second_log = (second_data / "wendle.log").read_text()
    check(held_line(47811) in second_log, f"the second user's log: {second_log}")
    check("held by another user" not in (first_data / "wendle.log").read_text(), "the first user's log")


# Another user's listener on 47811 that accepts and says nothing.
LISTENER = """
import socket, time
s = socket.socket()
s.bind(("127.0.0.1", 47811))
s.listen(8)
print("ready", flush=True)
time.sleep(600)
"""


def port_held_by_another_users_listener_is_logged(world):
    """47811 held by another user's listener and 47812 by one of this user's: the server takes
    47813, and the log names 47811 alone."""
    other = subprocess.Popen(as_user(OTHER_UID, ["/usr/bin/python3", "-c", LISTENER]), stdout=subprocess.PIPE)
    check(other.stdout.readline().strip() == b"ready", "the other user's listener did not start")
    own = socket.socket()
    own.bind(("127.0.0.1", 47812))
    own.listen(8)
    world.make_later_start()
    program = world.start("--background")
    program.tray_item()
    status, _, answer = world.api(47813, "/v1/hello")
    check(status == 200 and answer["app"] == "wendle", f"hello on 47813: {status} {answer}")
    lines = [line for line in world.log_lines() if "held by another user" in line]
    check(lines == [held_line(47811)], f"log: {world.log_lines()}")
    own.close()
    other.kill()
    other.wait()
