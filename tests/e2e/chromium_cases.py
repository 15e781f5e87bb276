"""Two real Chromium profiles with the test extension, and a tool client whose addresses
Chromium stores in a form of its own.

About 40 s, most of it the quiet time that shows the exchange has settled; on two cores shared
with two busy loops or two more of these cases, 40 to 75 s.
"""

import json
import sys
import time
from collections import Counter
from dataclasses import dataclass, field

from chromium import Profile
from harness import CaseFailed, check
from reports import post, state_file

SEED_A = {
    "bar": [{"t": "Alpha", "u": "https://alpha.example/"},
            {"t": "Work", "c": [{"t": "Wiki", "u": "https://wiki.example/page"}]}],
    "other": [{"t": "News", "u": "https://news.example/"}],
}
SEED_B = {
    "bar": [{"t": "Beta", "u": "https://beta.example/x?q=1"}],
    "other": [{"t": "Mail", "u": "https://mail.example/"}],
}
# What the tool client adds, and what Chromium makes of it when it is told to store it.
FOLDER = object()
ODD = [
    # (title, address told, what Chromium stores: its form of the address, a folder, or nothing)
    ("Example", "HTTP://Example.ORG", "http://example.org/"),
    ("No address", "", FOLDER),
    ("Not an address", "not a url", None),
]
CHROMIUM_FORM = {told: stored for _, told, stored in ODD if isinstance(stored, str)}

# Longer than an extension's long poll (20 s): each profile reports again within it.
QUIET_SECS = 22
JOINED_QUIET_SECS = 5
SETTLE_SECS = 120
# Each change takes a revision or two; far more means the exchange runs away.
MAX_REVS = 12


@dataclass
class Want:
    """What both profiles and the shared tree should hold: links as (title, address)."""
    links: list
    folders: list
    shared_links: list
    # Titles of empty-address links: Chromium keeps them as folders.
    shared_titles: list = field(default_factory=list)


def _walk(nodes):
    for node in nodes:
        yield node
        if "u" not in node:
            yield from _walk(node.get("c", []))


def _nodes(tree):
    return [n for key in ("bar", "other") for n in _walk(tree.get(key) or [])]


def _links(tree, form=lambda u: u):
    """Every link as (title, address by `form`), with how often the tree holds it."""
    return Counter((n["t"], form(n["u"])) for n in _nodes(tree) if "u" in n)


def _folders(tree):
    return Counter(n["t"] for n in _nodes(tree) if "u" not in n)


def _backups(world):
    """HTML backups per client label."""
    folder = world.data_dir / "backups"
    names = [p.name for p in folder.glob("*.html")] if folder.exists() else []
    return Counter(name.split("-", 1)[1][:-len(".html")] for name in names)


def _problems(state, profiles, want):
    problems = []
    for profile in profiles:
        tree = profile.tree()
        if tree is None:
            problems.append(f"profile {profile.name}: no bookmark file yet")
            continue
        if _links(tree) != Counter(want.links):
            problems.append(f"profile {profile.name} holds the links {dict(_links(tree))}")
        if _folders(tree) != Counter(want.folders):
            problems.append(f"profile {profile.name} holds the folders {dict(_folders(tree))}")
    if state is None or state.get("g") is None:
        return problems + ["no shared tree yet"]
    g = state["g"]
    held = _links(g, lambda u: CHROMIUM_FORM.get(u, u))
    if +Counter({k: n for k, n in held.items() if k[1]}) != Counter(want.shared_links):
        problems.append(f"the shared tree holds the links {dict(held)} (by Chromium's form)")
    for title in want.shared_titles:
        # The link, and the folder Chromium made of it, once each at most.
        count = sum(1 for n in _nodes(g) if n["t"] == title)
        if not 1 <= count <= 2:
            problems.append(f"the shared tree holds {count} entries {title!r}")
    return problems


def _rev(world):
    state = state_file(world)
    return state["rev"] if state else 0


def _settle(world, profiles, want, what, quiet, rev0=0):
    """Waits until both profiles and the shared tree hold what they should and the revision has
    stood still for `quiet` seconds; a failure tells how far the revision ran from `rev0`."""
    started = time.monotonic()
    last_rev, since = None, started
    while True:
        now = time.monotonic()
        state = state_file(world)
        rev = state["rev"] if state else rev0
        if rev != last_rev:
            last_rev, since = rev, now
        problems = _problems(state, profiles, want)
        if not problems and now - since >= quiet:
            return state
        for profile in profiles:
            check(profile.running(), f"Chromium {profile.name} ended:\n{profile.log_tail()}")
        if now - started > SETTLE_SECS or rev - rev0 > MAX_REVS:
            raise CaseFailed(
                f"{what}: not settled after {now - started:.1f}s; rev {rev0} -> {rev}, "
                f"the last change {now - since:.1f}s ago; backups {dict(_backups(world))}; "
                + "; ".join(problems or ["(everything in place but the revision kept moving)"]))
        time.sleep(0.25)


def _tool_sync(world, tree, passes=10):
    """A client that stores what it is told byte for byte and reports again until "ok"."""
    for _ in range(passes):
        answer = post(world, json.dumps({"id": "tool", "browser": "Tool", "tree": tree}))
        if answer["status"] != "write":
            break
        tree = answer["tree"]
    return tree, answer


def two_profiles_and_rewritten_addresses(world):
    """Two profiles end with the union; addresses Chromium stores in its own form, as a folder
    or not at all make no copies, and the exchange settles."""
    world.make_later_start()
    program = world.start("--background")
    program.tray_item()
    profiles = [Profile(world, "a", SEED_A), Profile(world, "b", SEED_B)]
    try:
        # Both join: each ends with the other's bookmarks, once.
        union = list(_links(SEED_A) + _links(SEED_B))
        _settle(world, profiles, Want(union, ["Work"], union), "joining", JOINED_QUIET_SECS)
        joined = _backups(world)
        labels = [c["label"].replace(" ", "-") for c in state_file(world)["clients"]]
        check(sorted(labels) == ["Chromium", "Chromium-2"], f"clients: {labels}")
        check(all(joined[label] <= 1 for label in labels),
              f"more than one backup per profile for one change: {dict(joined)}")

        # The tool client adds addresses that Chromium cannot keep as they are.
        tool_tree = {"bar": [{"t": t, "u": u} for t, u, _ in ODD], "other": []}
        rev0 = _rev(world)
        tool_tree, _ = _tool_sync(world, tool_tree)
        want = Want(
            links=union + [(t, s) for t, _, s in ODD if isinstance(s, str)],
            folders=["Work"] + [t for t, _, s in ODD if s is FOLDER],
            shared_links=union + [(t, CHROMIUM_FORM.get(u, u)) for t, u, _ in ODD if u],
            shared_titles=[t for t, u, _ in ODD if not u])
        state = _settle(world, profiles, want, "after the tool's addresses", QUIET_SECS, rev0)
        added = _backups(world) - joined
        check(all(added[label] <= 1 for label in labels + ["Tool"]),
              f"more than one backup per client for one change: {dict(added)}")

        # Chromium's own forms are the same links: the tool, which keeps what it was told, is
        # not told to rewrite because of them.
        _, answer = _tool_sync(world, tool_tree, passes=1)
        check(answer["status"] == "ok", f"the tool client's next report: {answer}")
        check(_rev(world) == state["rev"], "the tool's unchanged report moved rev")
    except Exception:
        for profile in profiles:
            print(f"--- the extension's messages in Chromium {profile.name}:\n"
                  f"{profile.console_tail()}", file=sys.stderr)
        raise
    finally:
        for profile in profiles:
            profile.stop()
