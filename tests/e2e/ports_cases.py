"""The extension server on the first free port of 47811-47813, or on none."""

import socket

from harness import check, wait_until

PORT_LINE = "could not open the local port for the browser extensions (47811-47813 in use)"
FIRST = "Wendle started for the first time"


def take(port):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.bind(("127.0.0.1", port))
    s.listen(8)
    return s


def listening_sockets():
    """TCP listeners of this network namespace."""
    with open("/proc/net/tcp") as f:
        return sum(1 for line in f.readlines()[1:] if line.split()[3] == "0A")


def first_port_taken(world):
    """47811 belongs to another program: the server listens on 47812."""
    held = take(47811)
    world.make_later_start()
    program = world.start("--background")
    program.tray_item()
    status, headers, body = world.api(47812, "/v1/hello")
    check(status == 200 and body["app"] == "wendle", f"hello on 47812: {status} {body}")
    check(PORT_LINE not in world.log_lines(), f"log: {world.log_lines()}")
    held.close()


def all_ports_taken_on_first_start(world):
    """No server at all; the port line is written first and yet the start counts as the first."""
    held = [take(p) for p in (47811, 47812, 47813)]
    program = world.start("--background")
    program.tray_item()
    wait_until(lambda: FIRST in world.log_lines(), 60, f"log: {world.log_lines()}")
    check(world.log_lines() == [PORT_LINE, FIRST], f"log: {world.log_lines()}")
    wait_until(world.login_item.exists, 60, "the login item was not written")
    world.wait_window_visible()
    check(listening_sockets() == 3, "something else listens besides the test's three ports")
    check(program.running(), "the program ended without its server")
