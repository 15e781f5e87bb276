"""The data folder and its files against another local user, with the program under umask 022:
what it creates is its user's alone, a folder an earlier version left open is closed, and links
planted at the temporary names lead nowhere."""

import os
import stat
import subprocess
import time

from guard_cases import as_other
from harness import check, wait_until
from reports import links, post, report, state_file

# Each path as the other user tries to open it: "open" or "denied", one line each.
PROBE = """
import os, sys
for path in sys.argv[1:]:
    try:
        os.close(os.open(path, os.O_RDONLY))
        print("open")
    except PermissionError:
        print("denied")
"""


def mode(path):
    return stat.S_IMODE(os.lstat(path).st_mode)


def others_see(paths):
    probe = as_other("/usr/bin/python3", "-c", PROBE, *map(str, paths), stdout=subprocess.PIPE, text=True)
    out, _ = probe.communicate(timeout=30)
    return dict(zip(map(str, paths), out.split()))


def _backup_written(world):
    """Two browsers with different links: the second is told to write, so its report is backed up."""
    post(world, report("chrome-1", "Chrome", links(2, "Chrome")))
    answer = post(world, report("firefox-1", "Firefox", [{"t": "Firefox 1", "u": "https://firefox.example/"}]))
    check(answer["status"] == "write", f"the second browser was not told to write: {answer}")
    folder = world.data_dir / "backups"
    return wait_until(lambda: list(folder.glob("*-Firefox.html")), 30, "no backup of Firefox")[0]


def private_after_a_first_start(world):
    """A first start and a sync with a backup: the folders it made are 0700, its files 0600; the
    other user can open none of them; the folders above that were there and the login item keep
    their modes."""
    os.umask(0o022)
    home_mode = mode(world.home)
    program = world.start("--background")
    program.tray_item()
    wait_until(world.log_path.exists, 30, "no log file")
    backup = _backup_written(world)

    folders = [world.home / ".local", world.home / ".local" / "share", world.data_dir,
               world.data_dir / "backups"]
    files = [world.data_dir / "state.json", world.log_path, backup]
    modes = {str(p): oct(mode(p)) for p in folders + files}
    want = {**{str(p): oct(0o700) for p in folders}, **{str(p): oct(0o600) for p in files}}
    check(modes == want, f"modes: {modes}")
    check(mode(world.home) == home_mode, f"HOME is now {oct(mode(world.home))}")
    wait_until(world.login_item.exists, 30, "no login item")
    check((mode(world.login_item.parent), mode(world.login_item)) == (0o755, 0o644),
          f"login item: {oct(mode(world.login_item.parent))} {oct(mode(world.login_item))}")

    seen = others_see(folders[2:] + files)
    check(set(seen.values()) == {"denied"} and len(seen) == 5, f"the other user: {seen}")
    program.kill()


def earlier_open_folder_is_closed(world):
    """A data folder that an earlier version left at 0755 is 0700 after a start; the other user,
    who could open it before, can no longer."""
    os.umask(0o022)
    world.make_later_start()
    world.data_dir.chmod(0o755)
    check(others_see([world.data_dir]) == {str(world.data_dir): "open"}, "the folder was not open before")
    program = world.start("--background")
    program.tray_item()
    check(mode(world.data_dir) == 0o700, f"data folder: {oct(mode(world.data_dir))}")
    check(others_see([world.data_dir]) == {str(world.data_dir): "denied"}, "the other user still opens it")
    post(world, report("chrome-1", "Chrome", links(1)))
    check(mode(world.data_dir / "state.json") == 0o600, f"state.json: {oct(mode(world.data_dir / 'state.json'))}")
    program.kill()


def planted_links_are_not_followed(world):
    """A symlink at "state.json.tmp" and hard links at every name a backup of the next minute
    could be written under first, planted while the program runs: the file they lead to keeps its
    bytes and mode, and the state and the backup are whole files of their own."""
    os.umask(0o022)
    victim = world.home / ".bashrc"
    victim.write_text("# someone's file\n")
    victim.chmod(0o644)
    world.make_later_start()
    program = world.start("--background")
    program.tray_item()

    os.symlink(victim, world.data_dir / "state.json.tmp")
    now = int(time.time())
    for secs in range(now, now + 60):
        os.link(victim, world.data_dir / "backups" / f"{secs}-Firefox.html.tmp")
    backup = _backup_written(world)

    check(victim.read_text() == "# someone's file\n" and mode(victim) == 0o644,
          f"the planted links' target was changed: {oct(mode(victim))} {victim.read_text()[:200]!r}")
    clients = sorted(c["id"] for c in (state_file(world) or {}).get("clients", []))
    check(clients == ["chrome-1", "firefox-1"], f"state.json: {clients}")
    st = os.lstat(world.data_dir / "state.json")
    check(stat.S_ISREG(st.st_mode) and st.st_ino != victim.stat().st_ino, f"state.json: {st}")
    text = backup.read_text()
    check(text.startswith("<!DOCTYPE NETSCAPE-Bookmark-file-1>\n") and text.endswith("</DL><p>\n")
          and "Firefox 1" in text, f"the backup is not whole: {text[-200:]!r}")
    check(os.lstat(backup).st_ino != victim.stat().st_ino, "the backup is the planted link's target")
    program.kill()
