"""The single-instance hand-over from raw clients, and a socket file left by a crash."""

import os
import socket

from harness import SOCKET_PATH, check, holds_for, wait_until


def _start_in_tray(world):
    program = world.start("--background")
    program.tray_item()
    return program


def raw_messages(world):
    """Messages the running instance splits into an argument list without the flag."""
    world.make_later_start()
    program = _start_in_tray(world)

    # A working directory and arguments that hold the flag only as part of a longer text.
    world.hand_over(b"/cwd\0\0/usr/bin/wendle\0 --background\0--background=yes")
    world.wait_window_visible()
    check(len(world.windows()) == 1, "more than one window")

    # The running instance dies without cleaning up: its socket file stays behind, and nobody
    # listens on it. The next start takes over.
    program.kill()
    check(os.path.exists(SOCKET_PATH), "the crashed instance left no socket file")
    wait_until(lambda: not world.window_visible(), 30, "the window outlived its process")
    program = _start_in_tray(world)
    holds_for(lambda: not world.window_visible(), 2.0, "a start with the flag opened a window")

    # No pair of zero bytes: one empty argument, so the window opens.
    world.hand_over(b"/only/a/directory\0--background")
    world.wait_window_visible()


def empty_connection(world):
    """A client that connects and sends nothing gives one empty argument: the window opens."""
    world.make_later_start()
    _start_in_tray(world)
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.connect(SOCKET_PATH)
    s.close()
    world.wait_window_visible()


def leftover_socket_file(world):
    """A socket file that nobody listens on does not stop a start from becoming the instance."""
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.bind(SOCKET_PATH)
    s.close()
    world.make_later_start()
    program = world.start()
    program.tray_item()
    world.wait_window_visible()
    world.second_start()
    check(program.running(), "the instance ended after the second start")
