"""Debian's Chromium with the test extension in a fresh profile of its own, and what it holds."""

import fcntl
import json
import os
import select
import signal
import subprocess
import time
from pathlib import Path

EXTENSION = Path(__file__).resolve().parent / "extension"
CHROMIUM = "/usr/bin/chromium"
FLAGS = [
    "--headless=new",
    "--no-sandbox",
    "--disable-gpu",
    "--disable-quic",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--enable-logging=stderr",
]


def _to_file_node(node, ids):
    ids[0] += 1
    item = {"id": str(ids[0]), "name": node["t"]}
    if "u" in node:
        item.update(type="url", url=node["u"])
    else:
        item.update(type="folder", children=[_to_file_node(n, ids) for n in node.get("c", [])])
    return item


def _from_file_node(item):
    if item.get("type") == "url":
        return {"t": item["name"], "u": item["url"]}
    return {"t": item["name"], "c": [_from_file_node(n) for n in item.get("children", [])]}


def _high_fd(fd):
    """The same pipe end at a number of 10 or more, so that moving it to 3 or 4 clobbers none."""
    high = fcntl.fcntl(fd, fcntl.F_DUPFD_CLOEXEC, 10)
    os.close(fd)
    return high


class DevTools:
    """The DevTools protocol over --remote-debugging-pipe: Chromium reads commands from its fd 3
    and writes answers to its fd 4, each message a JSON text ended by a NUL byte."""

    def __init__(self):
        to_chromium, self._out = map(_high_fd, os.pipe())
        self._in, from_chromium = map(_high_fd, os.pipe())
        self.child_fds = (to_chromium, from_chromium)
        self._buffer = b""
        self._next_id = 0
        self._session = None

    def wrap(self, command):
        """`command`, started by bash with the pipe ends at fds 3 and 4."""
        to_chromium, from_chromium = self.child_fds
        for fd in self.child_fds:
            os.set_inheritable(fd, True)
        return ["/bin/bash", "-c",
                f'exec "$0" "$@" 3<&{to_chromium} 4>&{from_chromium} {to_chromium}<&- {from_chromium}>&-',
                *command]

    def started(self):
        for fd in self.child_fds:
            os.close(fd)

    def call(self, method, params=None, session=None, timeout=15):
        self._next_id += 1
        message = {"id": self._next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self._out, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + timeout
        while True:
            while b"\0" not in self._buffer:
                ready, _, _ = select.select([self._in], [], [], max(0, deadline - time.monotonic()))
                if not ready:
                    raise TimeoutError(f"DevTools: no answer to {method}")
                chunk = os.read(self._in, 1 << 16)
                if not chunk:
                    raise EOFError("DevTools: Chromium closed the pipe")
                self._buffer += chunk
            raw, self._buffer = self._buffer.split(b"\0", 1)
            answer = json.loads(raw)
            if answer.get("id") == self._next_id:
                if "error" in answer:
                    raise RuntimeError(f"DevTools {method}: {answer['error']}")
                return answer["result"]

    def in_extension(self, expression):
        """Evaluates `expression` in the test extension's worker, awaiting a promise; its value."""
        if self._session is None:
            deadline = time.monotonic() + 30
            while True:
                targets = self.call("Target.getTargets")["targetInfos"]
                workers = [t for t in targets
                           if t["type"] == "service_worker" and t["url"].endswith("/worker.js")]
                if workers:
                    break
                if time.monotonic() > deadline:
                    raise TimeoutError("DevTools: the extension's worker never started")
                time.sleep(0.25)
            self._session = self.call("Target.attachToTarget",
                                      {"targetId": workers[0]["targetId"], "flatten": True})["sessionId"]
        result = self.call("Runtime.evaluate",
                           {"expression": expression, "awaitPromise": True, "returnByValue": True},
                           session=self._session)
        if "exceptionDetails" in result:
            raise RuntimeError(f"in the extension: {result['exceptionDetails']}")
        return result["result"].get("value")

    def close(self):
        for fd in (self._in, self._out):
            os.close(fd)


class Profile:
    """One Chromium with its own --user-data-dir, whose "Default/Bookmarks" starts as `tree`;
    with `devtools`, reachable over the DevTools protocol (Profile.devtools)."""

    def __init__(self, world, name, tree, devtools=False):
        self.name = name
        self.dir = world.root / f"chromium-{name}"
        (self.dir / "Default").mkdir(parents=True)
        ids = [100]
        roots = {}
        for key, root_id, title in (("bar", "1", "Bookmarks bar"), ("other", "2", "Other bookmarks")):
            roots["bookmark_bar" if key == "bar" else "other"] = {
                "id": root_id, "name": title, "type": "folder",
                "children": [_to_file_node(n, ids) for n in tree.get(key, [])],
            }
        roots["synced"] = {"id": "3", "name": "Mobile bookmarks", "type": "folder", "children": []}
        self.bookmarks_path.write_text(json.dumps({"roots": roots, "version": 1}))
        self.log_path = world.root / f"chromium-{name}.log"
        env = dict(world.env, HOME=str(self.dir))
        command = [CHROMIUM, *FLAGS, f"--user-data-dir={self.dir}", f"--load-extension={EXTENSION}"]
        self.devtools = DevTools() if devtools else None
        if self.devtools:
            command = self.devtools.wrap([*command, "--remote-debugging-pipe"])
        with open(self.log_path, "wb") as log:
            self.proc = subprocess.Popen(
                [*command, "about:blank"],
                env=env, stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                start_new_session=True, pass_fds=self.devtools.child_fds if self.devtools else ())
        if self.devtools:
            self.devtools.started()

    @property
    def bookmarks_path(self):
        return self.dir / "Default" / "Bookmarks"

    def tree(self):
        """What the profile last saved (Chromium writes its file a few seconds after a change);
        None while the file is missing or half written."""
        try:
            roots = json.loads(self.bookmarks_path.read_text())["roots"]
        except (FileNotFoundError, json.JSONDecodeError, KeyError):
            return None
        return {key: [_from_file_node(n) for n in roots[name].get("children", [])]
                for key, name in (("bar", "bookmark_bar"), ("other", "other"))}

    def running(self):
        return self.proc.poll() is None

    def log_tail(self, lines=30, only=""):
        text = [line for line in self.log_path.read_text(errors="replace").splitlines() if only in line]
        return "\n".join(text[-lines:])

    def console_tail(self, lines=15):
        """The last console messages of the extension's worker."""
        return self.log_tail(lines, only="/worker.js")

    def stop(self):
        if self.devtools:
            self.devtools.close()
            self.devtools = None
        if self.running():
            os.killpg(self.proc.pid, signal.SIGTERM)
            try:
                self.proc.wait(15)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait()
