"""The tray icon on light and dark panels: the picture a host reads, and the symbolic icon it
may draw by name in its own colours instead."""

from pathlib import Path

from harness import SettingsPortal, check, wait_until


def pixmap(world, item):
    """(width, height, ARGB bytes) of the item's first picture."""
    pictures = world.watcher.item_property(item, "IconPixmap")
    check(len(pictures) == 1, f"{len(pictures)} pictures")
    width, height, argb = pictures[0]
    check(len(argb) == width * height * 4, "a picture of the wrong size")
    return width, height, bytes(argb)


def colours(argb):
    """The set of (R, G, B) of the pixels that show, and whether every hidden one is all 0."""
    shown = {tuple(argb[i + 1:i + 4]) for i in range(0, len(argb), 4) if argb[i] > 0}
    hidden_clear = all(argb[i:i + 4] == b"\0\0\0\0" for i in range(0, len(argb), 4) if argb[i] == 0)
    return shown, hidden_clear


def check_symbolic_icon(world, item):
    name = world.watcher.item_property(item, "IconName")
    folder = Path(world.watcher.item_property(item, "IconThemePath"))
    check(name.endswith("-symbolic"), f"IconName {name!r}")
    check(folder.is_relative_to(world.env["XDG_RUNTIME_DIR"]), f"IconThemePath {folder}")
    svg = folder / "hicolor" / "scalable" / "apps" / f"{name}.svg"
    check(svg.is_file(), f"no {svg}")
    check("scalable/apps" in (folder / "hicolor" / "index.theme").read_text(), "index.theme")
    # Nothing of it in the data folder.
    check(not any(p.suffix == ".svg" for p in world.data_dir.rglob("*")), "an icon in the data folder")


def light_panel(world):
    """Nothing says dark: the picture is the black template; the symbolic icon is offered."""
    world.make_later_start()
    program = world.start("--background")
    item = program.tray_item()
    width, height, argb = pixmap(world, item)
    check((width, height) == (36, 36), f"{width} x {height}")
    shown, hidden_clear = colours(argb)
    check(shown == {(0, 0, 0)} and hidden_clear, f"colours {shown}, hidden all clear {hidden_clear}")
    check_symbolic_icon(world, item)


def dark_panel(world):
    """The settings portal prefers dark: the same picture in white, transparent where it was."""
    SettingsPortal(world.bus_address, 1)
    world.make_later_start()
    program = world.start("--background")
    item = program.tray_item()
    light = None

    def white():
        nonlocal light
        _, _, argb = pixmap(world, item)
        light = argb
        return colours(argb)[0] == {(255, 255, 255)}

    wait_until(white, 30, "the picture did not turn white")
    shown, hidden_clear = colours(light)
    check(hidden_clear, "a hidden pixel that is not all 0")
    # The alpha of each pixel is the template's: the ribbon's outline, not a filled square.
    alphas = [light[i] for i in range(0, len(light), 4)]
    check(0 < sum(a == 255 for a in alphas) < len(alphas) // 2, "not the ribbon's outline")
    check_symbolic_icon(world, item)
