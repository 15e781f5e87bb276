"""Debian's Chromium with the test extension in a fresh profile of its own, and what it holds."""

import json
import os
import signal
import subprocess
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


class Profile:
    """One Chromium with its own --user-data-dir, whose "Default/Bookmarks" starts as `tree`."""

    def __init__(self, world, name, tree):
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
        with open(self.log_path, "wb") as log:
            self.proc = subprocess.Popen(
                [CHROMIUM, *FLAGS, f"--user-data-dir={self.dir}", f"--load-extension={EXTENSION}",
                 "about:blank"],
                env=env, stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                start_new_session=True)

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
        if self.running():
            os.killpg(self.proc.pid, signal.SIGTERM)
            try:
                self.proc.wait(15)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait()
