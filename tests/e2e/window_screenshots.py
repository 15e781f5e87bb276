"""Pictures of the page in the real window, to look at: light and dark, wide and narrow, English
and Portuguese, each with a held deletion.

    /usr/bin/python3 tests/e2e/run_case.py build/src/wendle window_screenshots shots

writes PNGs to $WENDLE_SHOTS (default: build/window-shots of the checkout).
"""

import os
from pathlib import Path

import screen
from reports import links, post, report, wait_state

OUT = Path(os.environ.get("WENDLE_SHOTS", Path(__file__).resolve().parents[2] / "build" / "window-shots"))
LANGUAGES = {"en": '(\n    "en-US"\n)\n', "pt": '(\n    "pt-BR",\n    "en-US"\n)\n'}
THEMES = {"light": None, "dark": "Adwaita:dark"}
# Size, and the wheel clicks from the top that bring the held card into view.
SIZES = {"wide": (980, 700, 5), "narrow": (600, 700, 12)}


def held_deletion(world):
    """Two browsers in sync on 10 links, then one of them reports 5 of them gone."""
    full = links(10)
    post(world, report("chrome-1", "Chrome", full))
    post(world, report("edge-1", "Edge", full))
    post(world, report("chrome-1", "Chrome", full[:5]))
    wait_state(world, lambda s: s["clients"][0].get("pending") is not None,
               "the deletion was not held")


def shots(world):
    OUT.mkdir(parents=True, exist_ok=True)
    for theme, gtk_theme in THEMES.items():
        for lang, languages in LANGUAGES.items():
            world.new_home()
            world.stand_in("defaults", out=languages)
            if gtk_theme:
                world.env["GTK_THEME"] = gtk_theme
            program = world.start()
            program.tray_item()
            world.wait_window_visible()
            held_deletion(world)
            for size, (width, height, to_held) in SIZES.items():
                if world.window_geometry() != (width, height):
                    screen.resize(world, width, height)
                screen.scroll_up(world)
                screen.settled(world)
                screen.save(world, OUT / f"{theme}-{lang}-{size}-top.png")
                # Down to the held card, then to the end.
                for part, clicks in (("held", to_held), ("end", 40)):
                    screen.scroll_down(world, clicks)
                    screen.settled(world)
                    screen.save(world, OUT / f"{theme}-{lang}-{size}-{part}.png")
            program.kill()
    print(f"pictures in {OUT}")
