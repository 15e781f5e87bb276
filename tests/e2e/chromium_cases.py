"""Two real Chromium profiles with the test extension, and a tool client whose addresses
Chromium stores in a form of its own; edits in a profile are made through its extension over
the DevTools protocol.

About 40 s and 30 s, most of it the quiet time that shows the exchange has settled; on two cores
shared with two busy loops or two more of these cases, 40 to 75 s.
"""

import contextlib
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


@contextlib.contextmanager
def _stopped_at_the_end(profiles):
    """Shows the extensions' console messages when the case fails; stops every profile."""
    try:
        yield
    except Exception:
        for profile in profiles:
            print(f"--- the extension's messages in Chromium {profile.name}:\n"
                  f"{profile.console_tail()}", file=sys.stderr)
        raise
    finally:
        for profile in profiles:
            profile.stop()


def _labels(world):
    """Each client's label as its backups spell it, by client id."""
    return {c["id"]: c["label"].replace(" ", "-") for c in state_file(world)["clients"]}


def _join_and_add_odd(world, profiles, quiet):
    """Both profiles join, then the tool client adds addresses that Chromium cannot keep as they
    are; both settle each time. Gives what they hold then, the labels, the tool's tree, the state
    and the backups made by joining."""
    # Both join: each ends with the other's bookmarks, once.
    union = list(_links(SEED_A) + _links(SEED_B))
    _settle(world, profiles, Want(union, ["Work"], union), "joining", JOINED_QUIET_SECS)
    joined = _backups(world)
    labels = list(_labels(world).values())
    check(sorted(labels) == ["Chromium", "Chromium-2"], f"clients: {labels}")
    check(all(joined[label] <= 1 for label in labels),
          f"more than one backup per profile for one change: {dict(joined)}")

    tool_tree = {"bar": [{"t": t, "u": u} for t, u, _ in ODD], "other": []}
    rev0 = _rev(world)
    tool_tree, _ = _tool_sync(world, tool_tree)
    want = Want(
        links=union + [(t, s) for t, _, s in ODD if isinstance(s, str)],
        folders=["Work"] + [t for t, _, s in ODD if s is FOLDER],
        shared_links=union + [(t, CHROMIUM_FORM.get(u, u)) for t, u, _ in ODD if u],
        shared_titles=[t for t, u, _ in ODD if not u])
    state = _settle(world, profiles, want, "after the tool's addresses", quiet, rev0)
    return want, labels, tool_tree, state, joined


def two_profiles_and_rewritten_addresses(world):
    """Two profiles end with the union; addresses Chromium stores in its own form, as a folder
    or not at all make no copies, and the exchange settles."""
    world.make_later_start()
    program = world.start("--background")
    program.tray_item()
    profiles = [Profile(world, "a", SEED_A), Profile(world, "b", SEED_B)]
    with _stopped_at_the_end(profiles):
        _, labels, tool_tree, state, joined = _join_and_add_odd(world, profiles, QUIET_SECS)
        added = _backups(world) - joined
        check(all(added[label] <= 1 for label in labels + ["Tool"]),
              f"more than one backup per client for one change: {dict(added)}")

        # Chromium's own forms are the same links: the tool, which keeps what it was told, is
        # not told to rewrite because of them.
        _, answer = _tool_sync(world, tool_tree, passes=1)
        check(answer["status"] == "ok", f"the tool client's next report: {answer}")
        check(_rev(world) == state["rev"], "the tool's unchanged report moved rev")


def _create(parent, title, url=None):
    """The extension's JavaScript that adds a bookmark (a folder without `url`) at the end of
    `parent`, a JavaScript expression for a folder's id."""
    fields = {"title": title} if url is None else {"title": title, "url": url}
    return f"chrome.bookmarks.create({{parentId: {parent}, ...{json.dumps(fields)}}})"


def _node(title):
    return f"(await chrome.bookmarks.search({{title: {json.dumps(title)}}}))[0]"


BAR = "(await roots()).bar.id"
OTHER = "(await roots()).other.id"
# Eight edits of every kind, as JavaScript run in the extension of profile A.
EIGHT_EDITS = [
    f"await {_create(BAR, 'Edit 1', 'https://edit1.example/')}",
    f"const f = await {_create(OTHER, 'Edit folder')};"
    f"await {_create('f.id', 'Edit 2', 'https://edit2.example/')}",
    f"await chrome.bookmarks.update({_node('Alpha')}.id, {{title: 'Alpha 2'}})",
    f"await chrome.bookmarks.move({_node('Wiki')}.id, {{parentId: {BAR}}})",
    f"await chrome.bookmarks.remove({_node('Edit 1')}.id)",
    f"await {_create(_node('Work') + '.id', 'Edit 6', 'https://edit6.example/')}",
    f"await chrome.bookmarks.move({_node('Edit folder')}.id, {{parentId: {BAR}, index: 0}})",
    f"await chrome.bookmarks.update({_node('News')}.id, {{title: 'News 2'}})",
]


def _renamed(pairs, names):
    return [(names.get(t, t), u) for t, u in pairs]


def _written_to(profile):
    """How often the extension of `profile` was told to write, from its console messages."""
    return profile.log_tail(10**6, only="told to write").count("told to write")


def edits_beside_addresses_chromium_refuses(world):
    """While the shared tree holds an address Chromium refuses, an edit in profile A is answered
    "ok" and written to profile B once; eight edits 0.5 s apart never make A write, and all of
    them reach B and the shared tree."""
    world.make_later_start()
    program = world.start("--background")
    program.tray_item()
    a, b = profiles = [Profile(world, "a", SEED_A, devtools=True), Profile(world, "b", SEED_B)]
    with _stopped_at_the_end(profiles):
        want, _, _, _, _ = _join_and_add_odd(world, profiles, JOINED_QUIET_SECS)
        labels = _labels(world)
        a_id = a.devtools.in_extension("clientId()")
        a_label = labels[a_id]
        (b_label,) = [label for id, label in labels.items() if id not in (a_id, "tool")]

        # One edit: A is in step at once, B is written once.
        rev0, backups0, writes0 = _rev(world), _backups(world), _written_to(a)
        a.devtools.in_extension(f"(async () => {{ await {_create(BAR, 'One', 'https://one.example/')} }})()")
        one = ("One", "https://one.example/")
        want = Want(want.links + [one], want.folders, want.shared_links + [one], want.shared_titles)
        _settle(world, profiles, want, "after one edit in A", JOINED_QUIET_SECS, rev0)
        added = _backups(world) - backups0
        check(added == Counter({b_label: 1}), f"backups for one edit in A: {dict(added)}")
        check(_rev(world) == rev0 + 1, f"one edit in A moved rev from {rev0} to {_rev(world)}")
        check(_written_to(a) == writes0, "A was told to write its own edit")

        # Eight edits, 0.5 s apart.
        rev0 = _rev(world)
        for edit in EIGHT_EDITS:
            a.devtools.in_extension(f"(async () => {{ {edit} }})()")
            time.sleep(0.5)
        names = {"Alpha": "Alpha 2", "News": "News 2"}
        new = [("Edit 2", "https://edit2.example/"), ("Edit 6", "https://edit6.example/")]
        want = Want(_renamed(want.links, names) + new, want.folders + ["Edit folder"],
                    _renamed(want.shared_links, names) + new, want.shared_titles)
        state = _settle(world, profiles, want, "after eight edits in A", JOINED_QUIET_SECS, rev0)
        check(_written_to(a) == writes0, "A was told to write while it was being edited")
        for what, tree in [("profile a", a.tree()), ("profile b", b.tree()), ("the shared tree", state["g"])]:
            bar = [n["t"] for n in tree["bar"]]
            check("Edit folder" in bar and "Wiki" in bar, f"{what}: the bar holds {bar}")
