"""The page in the program's real window, driven with the mouse and the keyboard."""

import time

import screen
from harness import check, wait_until
from reports import links, post, report, state_file, wait_state

LABEL = "Work laptop of the whole family, upstair"


def drawn(shot):
    # The setup card's gold border exists only once a redraw has filled the page from the
    # program's checks (Accessibility is never granted here, so the card always shows).
    return shot.rows_with_run(screen.GOLD, 400)


def sync_button(shot):
    """The gold "Sync now" button's box. Its rows above and below the text hold runs of gold
    wider than any glyph: the first two such groups of rows from the top (the setup card's gold
    border comes below)."""
    groups = []
    for y, x in shot.rows_with_run(screen.GOLD, 60):
        if groups and y == groups[-1][-1][0] + 1:
            groups[-1].append((y, x))
        else:
            groups.append([(y, x)])
    # The card's borders are 2 pixels thick; the button's padding is thicker.
    groups = [g for g in groups if len(g) >= 4]
    if len(groups) < 2:
        return None
    (y0, x0), y1 = groups[0][0], groups[1][-1][0]
    x1 = x0
    while x1 + 1 < shot.width and shot.pixel(x1 + 1, y0) == screen.GOLD:
        x1 += 1
    return x0, y0, x1, y1


def page_drives_the_program(world):
    """The page runs on the bridge: it shows the window, redraws on a report, and its rename,
    switch and pause reach "state.json"."""
    program = world.start()
    program.tray_item()
    world.wait_window_visible()
    screen.wait_for(world, drawn, 30, "the page never drew the program's state")

    # The preview backend would show its sample Chrome and Edge; the program has no browser.
    screen.scroll_down(world)
    time.sleep(0.5)
    first = screen.shot(world)
    for colour in (screen.CHROME_LOGO, screen.EDGE_LOGO, screen.FIREFOX_LOGO):
        check(first.find(colour) is None, f"a browser logo {colour} before any report")

    # A report: the program emits "state" and the page draws the new browser.
    posted = time.monotonic()
    post(world, report("fx-1", "Firefox", links(3)))
    logo = screen.wait_for(world, lambda s: s.find(screen.FIREFOX_LOGO), 30,
                           "the reported Firefox never showed")
    print(f"report to redraw: {time.monotonic() - posted:.2f}s")
    screen.settled(world)

    # Rename in place: a click on the name selects it whole, typing replaces it, Enter ends.
    # The blanks go and the program keeps the first 40 characters.
    screen.click(world, logo[2] + 30, (logo[1] + logo[3]) // 2 - 10)
    time.sleep(0.3)
    screen.type_text(world, "  Work laptop of the whole family, upstairs  ")
    screen.keys(world, "Return")
    wait_state(world, lambda s: s["clients"][0]["label"] == LABEL,
               "the rename did not reach state.json")

    # The switch in the browser's row turns it off; the redraw dims the row. (The row moved:
    # the setup card names the browser too, in a longer line now.)
    row = screen.settled(world)
    logo = row.find(screen.FIREFOX_LOGO)
    check(logo is not None, "the renamed browser's row is gone")
    switch = row.find(screen.SWITCH_ON, logo[1], logo[3] + 1)
    check(switch is not None, "no switch that is on in the browser's row")
    screen.click(world, (switch[0] + switch[2]) // 2, (switch[1] + switch[3]) // 2)
    wait_state(world, lambda s: s["clients"][0]["enabled"] is False,
               "the switch did not reach state.json")
    screen.wait_for(world, lambda s: s.find(screen.FIREFOX_LOGO) is None, 20,
                    "the switched-off row was not dimmed")
    check(state_file(world)["clients"][0]["label"] == LABEL, "the label changed")

    # A held deletion (a second browser reports 5 of its 10 links gone): its card's first
    # button puts them back.
    full = links(10, "Chrome")
    post(world, report("chrome-1", "Chrome", full))
    post(world, report("chrome-1", "Chrome", full[:5]))
    wait_state(world, lambda s: s["clients"][1].get("pending") is not None,
               "the deletion was not held")

    def restore_button(shot):
        card = shot.find(screen.HELD_CARD)
        return card and shot.find(screen.NAVY, card[1], card[3] + 1)
    restore = screen.scroll_to(world, restore_button)
    screen.click(world, (restore[0] + restore[2]) // 2, (restore[1] + restore[3]) // 2)
    wait_state(world, lambda s: s["clients"][1].get("pending") is None,
               "the restore did not reach state.json")
    wait_until(lambda: "Chrome: you chose to restore its bookmarks" in world.log_lines(), 20,
               f"no restore line in the log: {world.log_lines()}")
    screen.wait_for(world, lambda s: s.find(screen.HELD_CARD) is None, 20,
                    "the held card stayed")

    # Pause, next to "Sync now"; the redraw disables "Sync now", so its gold fades.
    screen.scroll_up(world)
    button = sync_button(screen.settled(world))
    check(button is not None, "no Sync now button")
    screen.click(world, button[2] + 40, (button[1] + button[3]) // 2)
    wait_state(world, lambda s: s["paused"] is True,
               "the pause did not reach state.json")
    screen.wait_for(world, lambda s: sync_button(s) is None, 20,
                    "Sync now stayed enabled while paused")
    check("sync paused" in world.log_lines(), f"log: {world.log_lines()}")

    # The same button, now "Resume" and moved up with the shorter line above it, still has
    # the focus: the space bar resumes.
    screen.settled(world)
    screen.keys(world, "space")
    wait_state(world, lambda s: s["paused"] is False,
               "the resume did not reach state.json")
    screen.wait_for(world, sync_button, 20, "Sync now stayed disabled after resuming")
    check("sync resumed" in world.log_lines(), f"log: {world.log_lines()}")
    check(program.running(), "the program ended")
