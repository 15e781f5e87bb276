"""Safari's bookmark file, rewritten by the running program, with stand-ins for Safari's tools."""

import copy
import json
import os
import plistlib
import stat
import time

from harness import check, holds_for, wait_until
from reports import state_file

CHANGED = "Safari: the bookmark file changed during the rewrite; reading it again"
UPDATED = "Safari: bookmarks updated"


def leaf(title, url, uuid):
    return {"WebBookmarkType": "WebBookmarkTypeLeaf", "URLString": url,
            "URIDictionary": {"title": title}, "WebBookmarkUUID": uuid}


def folder(title, uuid, children):
    return {"WebBookmarkType": "WebBookmarkTypeList", "Title": title,
            "WebBookmarkUUID": uuid, "Children": children}


def safari_document(bar, menu):
    return plistlib.dumps({"Children": [folder("BookmarksBar", "BAR", bar),
                                        folder("BookmarksMenu", "MENU", menu)]},
                          fmt=plistlib.FMT_BINARY)


def uuids(document):
    """Every leaf's identifier by its address and every folder's by its title."""
    out = {}

    def walk(entries):
        for e in entries:
            key = e.get("URLString") if e["WebBookmarkType"] == "WebBookmarkTypeLeaf" else e["Title"]
            out[key] = e["WebBookmarkUUID"]
            walk(e.get("Children", []))

    walk(plistlib.loads(document)["Children"])
    return out


def addresses(nodes):
    return [n["u"] for n in nodes if "u" in n]


def _seed_write(world, file_tree, shared_tree):
    """A "state.json" whose Safari client last reported `file_tree` while the shared tree is
    `shared_tree`: the worker's first pass answers "write" (no report needed to wake it)."""
    client = {"id": "safari", "browser": "Safari", "label": "Safari", "enabled": True,
              "first_seen": 1, "last_seen": 1, "count": 0, "base": file_tree}
    state = {"g": shared_tree, "clients": [client], "rev": 1, "paused": False}
    (world.data_dir / "state.json").write_text(json.dumps(state))


def _safari_stand_ins(world):
    """Safari runs while the file "running" exists; quitting it first saves "saved.plist" over its
    bookmark file when that is there (once), as Safari does with a change made just before."""
    calls = world.calls
    library = world.home / "Library" / "Safari"
    log = f"\"{calls}/$(basename \"$0\").calls\""
    record = (f"for a in \"$@\"; do printf '%s\\0' \"$a\"; done >> {log}\n"
              f"printf '\\n' >> {log}\n")
    scripts = {
        "pgrep": f"[ -f '{calls}/running' ]\n",
        "osascript": (
            "case \"$2\" in\n"
            "  *\"count windows\"*) printf 0;;\n"
            f"  *\"to quit\"*) [ -f '{calls}/saved.plist' ] && mv '{calls}/saved.plist' "
            f"'{library}/Bookmarks.plist'; rm -f '{calls}/running';;\n"
            "esac\n"),
        "open": f"touch '{calls}/running'\n",
    }
    for tool, body in scripts.items():
        script = world.bin / tool
        script.write_text("#!/bin/sh\n" + record + body)
        script.chmod(0o755)
    (calls / "running").touch()


def save_during_quit(world):
    """Safari saves a new favourite while the worker quits it: the rewrite replaces nothing, Safari
    is started again, and the next cycle, at once, merges the favourite and rewrites the file."""
    world.make_later_start()
    library = world.home / "Library" / "Safari"
    library.mkdir(parents=True)
    bar = [leaf("A", "https://a.example/", "UUID-A"),
           folder("F", "UUID-F", [leaf("B", "https://b.example/", "UUID-B")])]
    menu = [leaf("M", "https://m.example/", "UUID-M")]
    file = library / "Bookmarks.plist"
    file.write_bytes(safari_document(bar, menu))
    file.chmod(0o600)
    saved = safari_document(bar + [leaf("S", "https://s.example/", "UUID-S")], menu)
    file_tree = {"bar": [{"t": "A", "u": "https://a.example/"},
                         {"t": "F", "c": [{"t": "B", "u": "https://b.example/"}]}],
                 "other": [{"t": "M", "u": "https://m.example/"}]}
    shared = copy.deepcopy(file_tree)
    shared["bar"].append({"t": "N", "u": "https://n.example/"})
    _seed_write(world, file_tree, shared)
    (world.calls / "saved.plist").write_bytes(saved)
    (world.calls / "saved.plist").chmod(0o600)  # Safari's save keeps the file's mode
    _safari_stand_ins(world)

    program = world.start("--background")
    program.tray_item()
    wait_until(lambda: CHANGED in world.log_lines(), 30, f"no failed rewrite: {world.log_lines()}")
    changed_at = time.monotonic()
    # Well within the 60 s wait: the next cycle started at once.
    wait_until(lambda: UPDATED in world.log_lines(), 20, f"no rewrite after it: {world.log_lines()}")
    check(time.monotonic() - changed_at < 20, "the next cycle waited")
    lines = world.log_lines()
    check(lines.index(CHANGED) < lines.index(UPDATED) and lines.count(CHANGED) == 1, f"log: {lines}")
    # Settled: the follow-up pass asks for nothing more.
    holds_for(lambda: world.log_lines() == lines, 2.0, f"more after the rewrite: {world.log_lines()}")

    now = file.read_bytes()
    document = plistlib.loads(now)
    favourites = document["Children"][0]["Children"]
    urls = [e.get("URLString") for e in favourites]
    check("https://s.example/" in urls and "https://n.example/" in urls, f"Safari's bar: {urls}")
    kept = uuids(saved)
    check(all(uuids(now).get(k) == v for k, v in kept.items()), f"identifiers: {uuids(now)} {kept}")
    shared = state_file(world)["g"]
    check({"https://s.example/", "https://n.example/"} <= set(addresses(shared["bar"])),
          f"shared tree: {shared}")
    check(not (library / "Bookmarks.plist.wendle").exists(), "the temporary file stayed")
    check(stat.S_IMODE(file.stat().st_mode) == 0o600, f"mode {oct(file.stat().st_mode)}")

    # One copy: of the bytes the rename replaced, readable by this user alone.
    copies = list((world.data_dir / "backups").glob("*-Safari.plist"))
    check(len(copies) == 1, f"copies: {copies}")
    check(copies[0].read_bytes() == saved, "the copy is not of the replaced file")
    check(stat.S_IMODE(copies[0].stat().st_mode) == 0o600, f"copy mode {oct(copies[0].stat().st_mode)}")
    quits = [c for c in world.calls_of("osascript") if "to quit" in c[1]]
    check(len(quits) == 2 and len(world.calls_of("open")) == 2,
          f"quit {len(quits)} times, opened {len(world.calls_of('open'))} times")


def rewrite_keeps_mode_and_owner(world):
    """A rewrite never widens who may read Safari's file: the file keeps its mode and, when the
    program runs as root on another user's file, its owner; the copy in "backups" is this user's
    alone whatever the file's mode."""
    for mode, owner in ((0o600, 65534), (0o640, 0)):
        world.new_home()
        world.make_later_start()
        library = world.home / "Library" / "Safari"
        library.mkdir(parents=True)
        file = library / "Bookmarks.plist"
        file.write_bytes(safari_document([leaf("A", "https://a.example/", "UUID-A")], []))
        file.chmod(mode)
        os.chown(file, owner, owner)
        _seed_write(world, {"bar": [{"t": "A", "u": "https://a.example/"}], "other": []},
                    {"bar": [{"t": "A", "u": "https://a.example/"}, {"t": "N", "u": "https://n.example/"}],
                     "other": []})
        program = world.start("--background")  # Safari is not running (the harness's pgrep)
        program.tray_item()
        wait_until(lambda: UPDATED in world.log_lines(), 30, f"no rewrite: {world.log_lines()}")
        urls = [e.get("URLString") for e in plistlib.loads(file.read_bytes())["Children"][0]["Children"]]
        check(urls == ["https://a.example/", "https://n.example/"], f"Safari's bar: {urls}")
        st = file.stat()
        check((stat.S_IMODE(st.st_mode), st.st_uid, st.st_gid) == (mode, owner, owner),
              f"{oct(mode)} {owner}: now {oct(st.st_mode)} {st.st_uid}:{st.st_gid}")
        copies = list((world.data_dir / "backups").glob("*-Safari.plist"))
        check(len(copies) == 1 and stat.S_IMODE(copies[0].stat().st_mode) == 0o600,
              f"copies: {[(c.name, oct(c.stat().st_mode)) for c in copies]}")
        program.kill()
