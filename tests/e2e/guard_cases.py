"""The single-instance guard when another local user holds the socket path, and starts that race."""

import os
import socket
import stat
import subprocess
import time

from harness import SOCKET_PATH, check, holds_for, wait_until
from reports import links, post, report, state_file

OTHER_UID = 4242  # no passwd entry: setpriv needs none
SOCKET_NAME = os.path.basename(SOCKET_PATH)
PORTS = (47811, 47812, 47813)

# A listener of the other user at the path, which notes every connection it is given.
LISTENER = """
import socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.bind(sys.argv[1])
s.listen(8)
print("ready", flush=True)
while True:
    c, _ = s.accept()
    with open(sys.argv[2], "a") as log:
        log.write("connection\\n")
    c.close()
"""


def as_other(*argv, **kwargs):
    return subprocess.Popen(["setpriv", f"--reuid={OTHER_UID}", f"--regid={OTHER_UID}",
                             "--clear-groups", "--", *argv], **kwargs)


class Squat:
    """Something of the other user at the socket path: a symlink, a regular file or a live socket."""

    def __init__(self, world, kind):
        self.kind = kind
        self.listener = None
        folder = world.root / "squatter"
        folder.mkdir(exist_ok=True)
        folder.chmod(0o777)
        self.seen = folder / "connections"
        if os.path.lexists(SOCKET_PATH):  # what an instance of an earlier round left
            os.unlink(SOCKET_PATH)
        if kind == "symlink":
            target = folder / "target"
            target.write_text("")
            check(as_other("ln", "-s", str(target), SOCKET_PATH).wait() == 0, "ln -s failed")
        elif kind == "file":
            check(as_other("sh", "-c", f"echo squatted > {SOCKET_PATH}").wait() == 0, "echo failed")
        else:
            self.listener = as_other("/usr/bin/python3", "-c", LISTENER, SOCKET_PATH, str(self.seen),
                                     stdout=subprocess.PIPE)
            check(self.listener.stdout.readline().strip() == b"ready", "the other user's listener did not start")
        self.mode = os.lstat(SOCKET_PATH).st_mode

    def check_untouched(self):
        st = os.lstat(SOCKET_PATH)
        check(st.st_uid == OTHER_UID and st.st_mode == self.mode,
              f"the {self.kind} at the socket path was changed: {st}")
        check(not self.seen.exists(), "the other user's listener was contacted")

    def remove(self):
        if self.listener:
            self.listener.kill()
            self.listener.wait()
        os.unlink(SOCKET_PATH)


def listening_ports():
    found = []
    for port in PORTS:
        with socket.socket() as s:
            if s.connect_ex(("127.0.0.1", port)) == 0:
                found.append(port)
    return found


def check_private_socket(path):
    st = os.lstat(path)
    check(stat.S_ISSOCK(st.st_mode) and st.st_uid == os.geteuid() and st.st_mode & 0o777 == 0o600,
          f"{path} is not the instance's private socket: {st}")


def squatted_path_hands_over(world):
    """Whatever the other user puts at the path, a second start reaches the instance through the
    private place: "--background" leaves it in the tray, a plain start opens its window."""
    for kind, runtime_dir in (("symlink", True), ("file", True), ("socket", False)):
        world.new_home()
        if not runtime_dir:
            del world.env["XDG_RUNTIME_DIR"]
        world.make_later_start()
        squat = Squat(world, kind)
        program = world.start("--background")
        program.tray_item()
        private = (os.path.join(world.env["XDG_RUNTIME_DIR"], SOCKET_NAME) if runtime_dir
                   else str(world.data_dir / SOCKET_NAME))
        check_private_socket(private)

        world.second_start("--background")
        holds_for(lambda: not world.window_visible(), 1.5, f"{kind}: --background opened the window")
        world.second_start()
        world.wait_window_visible()
        check(program.running(), f"{kind}: the instance ended")
        check(listening_ports() == [47811], f"{kind}: ports {listening_ports()}")
        check(len(world.windows()) == 1, f"{kind}: windows {world.windows()}")
        squat.check_untouched()

        program.kill()
        wait_until(lambda: not world.window_visible(), 30, "the window outlived its process")
        squat.remove()


def squatted_path_keeps_both_browsers(world):
    """With the path held by the other user, two browsers that sync after a second start meet
    one instance, and a restart finds both in "state.json"."""
    world.make_later_start()
    squat = Squat(world, "socket")
    program = world.start("--background")
    program.tray_item()
    world.second_start("--background")
    world.second_start("--background")

    post(world, report("chrome-1", "Chrome", links(2, "Chrome")))
    post(world, report("firefox-1", "Firefox", links(2, "Firefox")))
    check(listening_ports() == [47811], f"ports {listening_ports()}")
    program.kill()

    program = world.start("--background")
    program.tray_item()
    post(world, report("chrome-1", "Chrome", links(2, "Chrome")))
    clients = sorted(c["id"] for c in state_file(world)["clients"])
    check({"chrome-1", "firefox-1"} <= set(clients), f"clients after the restart: {clients}")
    squat.check_untouched()


def starts_at_the_same_moment(world):
    """Two starts released at once, with the path free and with it held by the other user:
    exactly one runs (one port, one tray item) and the other hands over and ends with 0."""
    gate = world.root / "go"
    for kind in (None, "socket"):
        for round_ in range(3):
            world.new_home()
            world.make_later_start()
            squat = Squat(world, kind) if kind else None
            gate.unlink(missing_ok=True)
            # Each waits for the gate in a busy loop of the shell, then becomes the program.
            wait = f'while [ ! -e {gate} ]; do :; done; exec "$0" "$@"'
            starts = [world.start_command(["/bin/sh", "-c", wait, world.binary, "--background"])
                      for _ in range(2)]
            time.sleep(0.3)
            gate.touch()
            label = f"{kind or 'free path'}, round {round_}"
            ended = wait_until(lambda: [p for p in starts if not p.running()], 60,
                               f"{label}: neither start ended")
            check(len(ended) == 1 and ended[0].proc.returncode == 0,
                  f"{label}: ended {[(p.pid, p.proc.returncode, p.stderr()) for p in ended]}")
            survivor = next(p for p in starts if p.running())
            survivor.tray_item()
            holds_for(survivor.running, 1.0, f"{label}: the instance ended")
            check(listening_ports() == [47811], f"{label}: ports {listening_ports()}")
            check(world.watcher.items_of(ended[0].pid) == [], f"{label}: the second start made a tray item")
            if squat:
                squat.check_untouched()
            survivor.kill()
            if squat:
                squat.remove()


# The other user takes the lock on the data folder, which they can read, and keeps it.
LOCK_HOLDER = """
import fcntl, os, sys, time
fd = os.open(sys.argv[1], os.O_RDONLY)
fcntl.flock(fd, fcntl.LOCK_EX)
print("ready", flush=True)
time.sleep(600)
"""


def data_folder_locked_by_another_user(world):
    """A lock of another user on the data folder is no instance: the start runs, and a second
    start still hands over to it, with the path free and with it held too."""
    for kind in (None, "file"):
        world.new_home()
        world.make_later_start()
        squat = Squat(world, kind) if kind else None
        holder = as_other("/usr/bin/python3", "-c", LOCK_HOLDER, str(world.data_dir), stdout=subprocess.PIPE)
        check(holder.stdout.readline().strip() == b"ready", "the other user could not lock the data folder")
        program = world.start("--background")
        program.tray_item()
        world.second_start()
        world.wait_window_visible()
        check(listening_ports() == [47811], f"{kind}: ports {listening_ports()}")
        program.kill()
        holder.kill()
        holder.wait()
        wait_until(lambda: not world.window_visible(), 30, "the window outlived its process")
        if squat:
            squat.remove()


# A listener of this user's own at a path of the test's, which notes every byte it is sent.
OWN_LISTENER = """
import os, socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.bind(sys.argv[1])
os.chmod(sys.argv[1], int(sys.argv[3], 8))
s.listen(8)
print("ready", flush=True)
while True:
    c, _ = s.accept()
    data = c.recv(65536)
    if data:
        with open(sys.argv[2], "ab") as log:
            log.write(data)
    c.close()
"""


def own_socket_that_is_not_private_is_not_trusted(world):
    """A socket of the user's own at the path that another listener of theirs may have put there:
    a hard link to the session bus's socket (where hard links to others' files are allowed), or
    a listener that everyone may reach. The start does not hand over to it: it runs, listens in
    the private place, and a second start reaches it there."""
    for kind in ("bus hard link", "open listener"):
        world.new_home()
        world.make_later_start()
        if os.path.lexists(SOCKET_PATH):
            os.unlink(SOCKET_PATH)
        seen = world.root / f"seen-{kind.replace(' ', '-')}"
        listener = None
        if kind == "bus hard link":
            bus = "/tmp/e2e/bus"  # the harness's session bus, a daemon of this user
            check(os.stat(bus).st_uid == os.geteuid(), "the bus is not this user's")
            os.link(bus, SOCKET_PATH)
        else:
            listener = subprocess.Popen(["/usr/bin/python3", "-c", OWN_LISTENER, SOCKET_PATH, str(seen), "666"],
                                        stdout=subprocess.PIPE)
            check(listener.stdout.readline().strip() == b"ready", "the listener did not start")
        program = world.start("--background")
        program.tray_item()  # handed over to the other listener, the start would have ended with 0
        check_private_socket(os.path.join(world.env["XDG_RUNTIME_DIR"], SOCKET_NAME))
        world.second_start()
        world.wait_window_visible()
        check(program.running(), f"{kind}: the instance ended")
        check(len(world.windows()) == 1, f"{kind}: windows {world.windows()}")
        sent = seen.read_bytes() if seen.exists() else b""
        check(not sent, f"{kind}: a hand-over reached the other listener: {sent[:200]!r}")
        check(os.path.lexists(SOCKET_PATH), f"{kind}: the other listener's name was removed")
        program.kill()
        wait_until(lambda: not world.window_visible(), 30, "the window outlived its process")
        if listener:
            listener.kill()
            listener.wait()
        os.unlink(SOCKET_PATH)
