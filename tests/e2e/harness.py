"""The world one whole-program case runs in, inside its own network and mount namespaces.

Inside: loopback up, a private tmpfs on /tmp (the fixed single-instance socket path and the
X display live there), Xvfb, a private D-Bus session whose StatusNotifierWatcher is this
process, a temporary HOME and stand-ins for the macOS tools first on PATH.
"""

import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time
from pathlib import Path

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

IDENTIFIER = "com.quorvikworks.wendle"
SOCKET_PATH = "/tmp/com_quorvikworks_wendle_si.sock"
STAND_INS = ("defaults", "sw_vers", "open", "osascript", "pgrep", "ioreg")


class CaseFailed(AssertionError):
    pass


def check(condition, message):
    if not condition:
        raise CaseFailed(message)


def wait_until(predicate, timeout, message, interval=0.05):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise CaseFailed(f"{message} (waited {timeout}s)")
        time.sleep(interval)


def holds_for(predicate, seconds, message, interval=0.1):
    """Fails as soon as predicate turns false within `seconds`."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if not predicate():
            raise CaseFailed(message)
        time.sleep(interval)


def as_user(uid, argv):
    """`argv` run as another user (who needs no passwd entry), in this case's namespaces."""
    return ["setpriv", f"--reuid={uid}", f"--regid={uid}", "--clear-groups", "--", *argv]


# ---------------------------------------------------------------------------------------------
# Entering the namespaces


def enter_private_tmp(keep):
    """Mounts a fresh tmpfs on /tmp (and on Xvfb's keymap folder) and binds back every path of `keep` that lay under it (a
    checkout or build folder in /tmp stays reachable at its own path)."""
    held = [os.path.realpath(p) for p in keep]
    held = [p for p in held if p == "/tmp" or p.startswith("/tmp/")]
    old = None
    if held:
        # The old /tmp stays reachable beside it, to bind the kept paths back from.
        import tempfile
        old = tempfile.mkdtemp(prefix="wendle-e2e-tmp-", dir="/run")
        subprocess.run(["mount", "--bind", "/tmp", old], check=True)
    subprocess.run(["mount", "-t", "tmpfs", "-o", "mode=1777", "tmpfs", "/tmp"], check=True)
    # Xvfb writes its compiled keymap there under the display's number, which is the same in
    # every case: without a folder of its own, two cases starting at once break each other's.
    if os.path.isdir("/var/lib/xkb"):
        subprocess.run(["mount", "-t", "tmpfs", "tmpfs", "/var/lib/xkb"], check=True)
    for real in held:
        source = os.path.join(old, os.path.relpath(real, "/tmp"))
        # A bind needs a mount point of the same kind: a folder for a folder, a file for a file.
        if os.path.isdir(source):
            os.makedirs(real, exist_ok=True)
        else:
            os.makedirs(os.path.dirname(real), exist_ok=True)
            open(real, "a").close()
        subprocess.run(["mount", "--bind", source, real], check=True)


# ---------------------------------------------------------------------------------------------
# The StatusNotifierWatcher

WATCHER_XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>
"""


def bus_connection(address):
    """A connection of its own to the session bus at `address`."""
    return Gio.DBusConnection.new_for_address_sync(
        address,
        Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
        None,
        None,
    )


class Watcher:
    """Owns org.kde.StatusNotifierWatcher on the private bus and records the registrations."""

    def __init__(self, address):
        self.address = address
        self.items = []  # (bus name, object path, sender)
        self.lock = threading.Lock()
        ready = threading.Event()
        self.thread = threading.Thread(target=self._run, args=(ready,), daemon=True)
        self.thread.start()
        if not ready.wait(10):
            raise CaseFailed("the watcher did not come up")
        # Calls of the test go over a connection of their own, so they never wait on the loop.
        self.conn = bus_connection(address)

    def _run(self, ready):
        ctx = GLib.MainContext.new()
        ctx.push_thread_default()
        conn = bus_connection(self.address)
        node = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML)
        conn.register_object("/StatusNotifierWatcher", node.interfaces[0], self._on_call, self._on_get, None)
        conn.call_sync(
            "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            GLib.Variant("(su)", ("org.kde.StatusNotifierWatcher", 4)), None,
            Gio.DBusCallFlags.NONE, 5000, None,
        )
        self._loop_conn = conn
        loop = GLib.MainLoop.new(ctx, False)
        ready.set()
        loop.run()

    def _on_call(self, conn, sender, path, iface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            service = params.unpack()[0]
            if service.startswith("/"):
                item = (sender, service, sender)
            else:
                item = (service, "/StatusNotifierItem", sender)
            with self.lock:
                self.items.append(item)
            conn.emit_signal(None, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                             "StatusNotifierItemRegistered", GLib.Variant("(s)", (item[0] + item[1],)))
        invocation.return_value(None)

    def _on_get(self, conn, sender, path, iface, prop):
        if prop == "RegisteredStatusNotifierItems":
            with self.lock:
                return GLib.Variant("as", [i[0] + i[1] for i in self.items])
        if prop == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        return GLib.Variant("i", 0)

    # -- reading what the program exported

    def call(self, bus_name, path, iface, method, args, reply_type=None, timeout_ms=30000):
        result = self.conn.call_sync(bus_name, path, iface, method, args,
                                     GLib.VariantType.new(reply_type) if reply_type else None,
                                     Gio.DBusCallFlags.NONE, timeout_ms, None)
        return result.unpack() if result is not None else None

    def pid_of(self, bus_name):
        try:
            return self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                             "GetConnectionUnixProcessID", GLib.Variant("(s)", (bus_name,)))[0]
        except GLib.Error:
            return None

    def has_owner(self, bus_name):
        return self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "NameHasOwner", GLib.Variant("(s)", (bus_name,)))[0]

    def items_of(self, pid):
        with self.lock:
            items = list(self.items)
        return [i for i in items if self.pid_of(i[2]) == pid]

    def item_property(self, item, name):
        return self.call(item[0], item[1], "org.freedesktop.DBus.Properties", "Get",
                         GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", name)))[0]

    def menu_layout(self, item):
        """The menu as a list of (id, properties) of the top level."""
        menu_path = self.item_property(item, "Menu")
        _rev, root = self.call(item[0], menu_path, "com.canonical.dbusmenu", "GetLayout",
                               GLib.Variant("(iias)", (0, -1, [])))
        return [(child[0], child[1]) for child in root[2]]

    def menu_labels(self, item):
        """The top-level labels; none while the menu is not (yet) exported."""
        try:
            return [props.get("label") for _, props in self.menu_layout(item)]
        except GLib.Error:
            return []

    def wait_menu_label(self, item, label, timeout=60):
        """The menu once it holds `label` (the first tray refresh fills it in)."""
        return wait_until(lambda: label in self.menu_labels(item) and self.menu_labels(item),
                          timeout, f"no menu item {label!r}: {self.menu_labels(item)}")

    def click(self, item, label):
        menu_path = self.item_property(item, "Menu")
        for item_id, props in self.menu_layout(item):
            if props.get("label") == label:
                try:
                    self.call(item[0], menu_path, "com.canonical.dbusmenu", "Event",
                              GLib.Variant("(isvu)", (item_id, "clicked", GLib.Variant("s", ""), 0)))
                except GLib.Error as e:
                    # A click that ends the program (quit) may end it before the reply.
                    if "NoReply" not in str(e):
                        raise
                return
        raise CaseFailed(f"no menu item {label!r}")


PORTAL_XML = """
<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="ReadOne"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
    <method name="Read"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
    <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
  </interface>
</node>
"""


class SettingsPortal:
    """The desktop's settings portal on the private bus, answering only
    org.freedesktop.appearance color-scheme (0 no preference, 1 dark, 2 light)."""

    def __init__(self, address, color_scheme):
        self.address = address
        self.color_scheme = color_scheme
        ready = threading.Event()
        threading.Thread(target=self._run, args=(ready,), daemon=True).start()
        if not ready.wait(10):
            raise CaseFailed("the settings portal did not come up")

    def _run(self, ready):
        ctx = GLib.MainContext.new()
        ctx.push_thread_default()
        conn = bus_connection(self.address)
        node = Gio.DBusNodeInfo.new_for_xml(PORTAL_XML)
        conn.register_object("/org/freedesktop/portal/desktop", node.interfaces[0], self._on_call,
                             None, None)
        conn.call_sync(
            "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            GLib.Variant("(su)", ("org.freedesktop.portal.Desktop", 4)), None,
            Gio.DBusCallFlags.NONE, 5000, None,
        )
        loop = GLib.MainLoop.new(ctx, False)
        ready.set()
        loop.run()

    def _on_call(self, conn, sender, path, iface, method, params, invocation):
        if tuple(params.unpack()) != ("org.freedesktop.appearance", "color-scheme"):
            invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound", "no such setting")
            return
        value = GLib.Variant("u", self.color_scheme)
        if method == "Read":
            value = GLib.Variant("v", value)
        invocation.return_value(GLib.Variant("(v)", (value,)))


# ---------------------------------------------------------------------------------------------
# The program


class Program:
    def __init__(self, world, argv, log_name):
        self.world = world
        self.args = list(argv[1:])
        self.out_path = world.root / f"{log_name}.out"
        self.err_path = world.root / f"{log_name}.err"
        with open(self.out_path, "wb") as out, open(self.err_path, "wb") as err:
            self.proc = subprocess.Popen(argv, env=world.env, cwd=world.home,
                                         stdout=out, stderr=err, stdin=subprocess.DEVNULL)
        self.pid = self.proc.pid

    def wait_exit(self, timeout):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise CaseFailed(f"wendle {self.args} did not end within {timeout}s") from None

    def running(self):
        return self.proc.poll() is None

    def stderr(self):
        return self.err_path.read_text(errors="replace")

    def kill(self):
        if self.running():
            self.proc.kill()
            self.proc.wait()

    def tray_item(self, timeout=60):
        """Waits for this process's tray item: setup has then passed the tray step."""
        def found():
            if not self.running():
                raise CaseFailed(f"wendle {self.args} ended early ({self.proc.returncode}): {self.stderr()}")
            items = self.world.watcher.items_of(self.pid)
            return items[0] if items else None
        return wait_until(found, timeout, f"wendle {self.args} registered no tray item")


class World:
    def __init__(self, binary):
        self.binary = binary
        self.root = Path("/tmp/e2e")
        self.root.mkdir()
        self.programs = []
        self._daemons = []
        self.env = {}
        self._start_display()
        self._start_bus()
        self.watcher = Watcher(self.bus_address)
        self.new_home()

    # -- set-up

    def _start_display(self):
        read_fd, write_fd = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-nolisten", "tcp",
                                 "-screen", "0", "1280x1024x24"],
                                pass_fds=(write_fd,), stdout=subprocess.DEVNULL,
                                stderr=open(self.root / "xvfb.log", "wb"))
        os.close(write_fd)
        with os.fdopen(read_fd) as r:
            number = r.readline().strip()
        if not number:
            xvfb.wait()
            log = (self.root / "xvfb.log").read_text(errors="replace")
            raise CaseFailed(f"Xvfb did not start ({xvfb.returncode}):\n{log[-2000:]}")
        self._daemons.append(xvfb)
        self.display = f":{number}"

    def _start_bus(self):
        # A session bus that starts no services: the standard one would start the
        # accessibility bus for the web view, whose registry, slow to come up on a loaded
        # machine, can hold the web process (and the program's exit) for 25 s. Open to every
        # local user, for an instance that another user runs beside the first.
        config = self.root / "bus.conf"
        config.write_text(
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>session</type><listen>unix:path=/tmp/e2e/bus</listen>"
            "<policy context=\"default\"><allow user=\"*\"/>"
            "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
            "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
        read_fd, write_fd = os.pipe()
        bus = subprocess.Popen(["dbus-daemon", f"--config-file={config}", "--nofork", "--nopidfile",
                                f"--print-address={write_fd}"],
                               pass_fds=(write_fd,), stdout=subprocess.DEVNULL,
                               stderr=open(self.root / "dbus.log", "wb"))
        os.close(write_fd)
        with os.fdopen(read_fd) as r:
            self.bus_address = r.readline().strip()
        if not self.bus_address:
            raise CaseFailed("dbus-daemon did not start")
        self._daemons.append(bus)

    def new_home(self):
        """A fresh HOME with fresh stand-ins: what a user who never ran Wendle has."""
        n = getattr(self, "_homes", 0) + 1
        self._homes = n
        self.home = self.root / f"home{n}"
        self.bin = self.root / f"bin{n}"
        self.calls = self.root / f"calls{n}"
        for d in (self.home, self.bin, self.calls):
            d.mkdir()
        for tool in STAND_INS:
            self.stand_in(tool)
        # pgrep: Safari is not running.
        self.stand_in("pgrep", rc=1)
        runtime = self.root / f"runtime{n}"
        runtime.mkdir(mode=0o700)
        self.env = {
            "HOME": str(self.home),
            "PATH": f"{self.bin}:/usr/bin:/bin",
            "DISPLAY": self.display,
            "DBUS_SESSION_BUS_ADDRESS": self.bus_address,
            "XDG_RUNTIME_DIR": str(runtime),
            "LANG": "C.UTF-8",
            "NO_AT_BRIDGE": "1",
            "GIO_USE_VFS": "local",
            "WEBKIT_DISABLE_COMPOSITING_MODE": "1",
        }
        for key in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if key in os.environ:
                self.env[key] = os.environ[key]
        if "ASAN_OPTIONS" in self.env:
            # GTK, fontconfig and WebKit keep caches until exit; the program's own leaks are
            # the unit tests' business.
            self.env["ASAN_OPTIONS"] += ":detect_leaks=0"

    def stand_in(self, tool, out="", rc=0):
        """A script named `tool` that records its arguments and answers `out` with `rc`."""
        (self.calls / f"{tool}.out").write_text(out)
        script = self.bin / tool
        script.write_text(
            "#!/bin/sh\n"
            f"for a in \"$@\"; do printf '%s\\0' \"$a\"; done >> '{self.calls}/{tool}.calls'\n"
            f"printf '\\n' >> '{self.calls}/{tool}.calls'\n"
            f"cat '{self.calls}/{tool}.out'\n"
            f"exit {rc}\n")
        script.chmod(0o755)

    def remove_stand_in(self, tool):
        (self.bin / tool).unlink()

    def calls_of(self, tool):
        """Every call of a stand-in, as its list of arguments."""
        path = self.calls / f"{tool}.calls"
        if not path.exists():
            return []
        return [line.split("\0")[:-1] for line in path.read_text().split("\n")[:-1]]

    # -- the program

    @property
    def data_dir(self):
        return self.home / ".local" / "share" / IDENTIFIER

    @property
    def log_path(self):
        return self.data_dir / "wendle.log"

    @property
    def login_item(self):
        return self.home / "Library" / "LaunchAgents" / f"{IDENTIFIER}.plist"

    def log_lines(self):
        if not self.log_path.exists():
            return []
        return [line.split("\t", 1)[1] for line in self.log_path.read_text().splitlines()]

    def make_later_start(self):
        """What an earlier run leaves: the data folder with its log."""
        (self.data_dir / "backups").mkdir(parents=True)
        self.log_path.write_text("1700000000\tWendle started for the first time\n")

    def start(self, *args):
        return self.start_command([self.binary, *args])

    def start_command(self, argv):
        program = Program(self, argv, f"wendle{len(self.programs)}")
        self.programs.append(program)
        return program

    def second_start(self, *args, timeout=60):
        """A start while an instance runs: it must hand over and end with 0."""
        program = self.start(*args)
        code = program.wait_exit(timeout)
        check(code == 0, f"second start {args} ended with {code}: {program.stderr()}")
        return program

    def snapshot(self):
        """Every file of the data folder and of HOME/Library (the login item), with its bytes."""
        files = {}
        paths = [p for root in (self.data_dir, self.home / "Library") for p in root.rglob("*")]
        for path in sorted(paths):
            st = path.lstat()
            files[str(path)] = (st.st_mode, st.st_mtime_ns,
                                path.read_bytes() if path.is_file() else None)
        return files

    # -- the window, as X sees it

    def _xdotool(self, *args):
        r = subprocess.run(["xdotool", *args], env={"DISPLAY": self.display, "PATH": "/usr/bin:/bin"},
                           capture_output=True, text=True)
        return r.stdout.split() if r.returncode == 0 else []

    def windows(self):
        """The shown windows titled "Wendle" (the toolkit keeps hidden helpers of that name)."""
        return self._xdotool("search", "--onlyvisible", "--name", "^Wendle$")

    def window_visible(self):
        return bool(self.windows())

    def wait_window_visible(self, timeout=60):
        wait_until(self.window_visible, timeout, "the window was not shown")

    def window_geometry(self):
        ids = self.windows()
        r = subprocess.run(["xdotool", "getwindowgeometry", "--shell", ids[0]],
                           env={"DISPLAY": self.display, "PATH": "/usr/bin:/bin"},
                           capture_output=True, text=True, check=True)
        values = dict(line.split("=", 1) for line in r.stdout.split())
        return int(values["WIDTH"]), int(values["HEIGHT"])

    def close_window(self):
        """What the close button does: WM_DELETE_WINDOW sent to the window."""
        from Xlib import X, display, protocol  # python3-xlib

        d = display.Display(self.display)
        for wid in self.windows():
            w = d.create_resource_object("window", int(wid))
            protocols = d.intern_atom("WM_PROTOCOLS")
            delete = d.intern_atom("WM_DELETE_WINDOW")
            event = protocol.event.ClientMessage(window=w, client_type=protocols,
                                                 data=(32, [delete, X.CurrentTime, 0, 0, 0]))
            w.send_event(event, event_mask=X.NoEventMask)
        d.flush()
        d.close()

    def close_window_until_exit(self, program, timeout=60):
        """Closes the window until `program` ends; its exit code. Under Xvfb with no window
        manager a close request now and then never reaches the program (its X connection holds
        no event, the toolkit sees none); a second one, as a user would click again, does."""
        deadline = time.monotonic() + timeout
        while True:
            self.close_window()
            try:
                return program.proc.wait(5)
            except subprocess.TimeoutExpired:
                if time.monotonic() > deadline:
                    raise CaseFailed(f"wendle {program.args} did not end within {timeout}s") from None
                print(f"closing the window again: {self.windows()}", file=sys.stderr)

    # -- the extension API, with curl as a browser extension's stand-in

    def curl(self, port, path, body=None, headers=("X-Wendle: 1",), timeout=25, uid=None):
        """`uid`: sent by a process of that user instead of this one's."""
        cmd = ["curl", "-s", "-i", "--max-time", str(timeout)]
        if uid is not None:
            cmd = as_user(uid, cmd)
        for h in headers:
            cmd += ["-H", h]
        if body is not None:
            cmd += ["-H", "Content-Type: application/json", "--data-binary", body]
        cmd.append(f"http://127.0.0.1:{port}{path}")
        return subprocess.run(cmd, capture_output=True, text=True)

    @staticmethod
    def parse_http(text):
        head, _, body = text.replace("\r\n", "\n").partition("\n\n")
        lines = head.split("\n")
        status = int(lines[0].split()[1])
        headers = {}
        for line in lines[1:]:
            name, _, value = line.partition(":")
            headers[name.strip().lower()] = value.strip()
        return status, headers, body

    def api(self, port, path, body=None, headers=("X-Wendle: 1",), uid=None):
        r = self.curl(port, path, body, headers, uid=uid)
        check(r.returncode == 0, f"curl {path} on {port} failed ({r.returncode})")
        status, hdrs, text = self.parse_http(r.stdout)
        return status, hdrs, (json.loads(text) if text else None)

    # -- the hand-over, from a raw client

    def hand_over(self, payload):
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.connect(SOCKET_PATH)
        s.sendall(payload)
        s.close()

    def close(self):
        for program in self.programs:
            program.kill()
        for daemon in reversed(self._daemons):
            daemon.send_signal(signal.SIGTERM)
            try:
                daemon.wait(5)
            except subprocess.TimeoutExpired:
                daemon.kill()
        shutil.rmtree(self.root, ignore_errors=True)
