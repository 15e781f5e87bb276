"""The program's window as a user meets it: pixels read back from X, clicks and keys from xdotool.

The page cannot be asked where its elements are, so they are found by colours that only they
carry (a browser's logo square, the switch, the gold "Sync now" button).
"""

import subprocess
import time

from harness import CaseFailed, wait_until

# Colours of the page's style sheet that mark one kind of element each.
FIREFOX_LOGO = (0xE8, 0x59, 0x0C)
CHROME_LOGO = (0x1A, 0x73, 0xE8)
EDGE_LOGO = (0x0C, 0x8E, 0xE8)
SWITCH_ON = (0x1F, 0x8A, 0x4C)
SWITCH_OFF = (0xC3, 0xC9, 0xD4)
GOLD = (0xE2, 0xA9, 0x3B)
HELD_CARD = (0xFF, 0xF7, 0xE8)
NAVY = (0x13, 0x31, 0x5C)


class Shot:
    """One picture of the window: width, height and packed RGB rows."""

    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, rgb

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.rgb[i:i + 3])

    def find(self, colour, top=0, bottom=None):
        """The bounding box (x0, y0, x1, y1) of the pixels of exactly `colour`, or None."""
        bottom = self.height if bottom is None else bottom
        pattern = bytes(colour)
        start, end = top * self.width * 3, bottom * self.width * 3
        xs, ys = [], []
        i = self.rgb.find(pattern, start, end)
        while i >= 0:
            if i % 3 == 0:
                xs.append((i // 3) % self.width)
                ys.append((i // 3) // self.width)
            i = self.rgb.find(pattern, i + 1, end)
        if not xs:
            return None
        return min(xs), min(ys), max(xs), max(ys)

    def rows_with_run(self, colour, length):
        """Rows holding `length` or more consecutive pixels of `colour` (a button, not a glyph)."""
        run = bytes(colour) * length
        rows = []
        for y in range(self.height):
            line = self.rgb[y * self.width * 3:(y + 1) * self.width * 3]
            i = line.find(run)
            while i >= 0 and i % 3:
                i = line.find(run, i + 1)
            if i >= 0:
                rows.append((y, i // 3))
        return rows


def _env(world):
    return {"DISPLAY": world.display, "PATH": "/usr/bin:/bin"}


def xdotool(world, *args):
    subprocess.run(["xdotool", *map(str, args)], env=_env(world), check=True, capture_output=True)


def window_id(world):
    ids = world.windows()
    if len(ids) != 1:
        raise CaseFailed(f"shown windows: {ids}")
    return ids[0]


def shot(world):
    out = subprocess.run(["import", "-window", window_id(world), "-depth", "8", "ppm:-"],
                         env=_env(world), capture_output=True, check=True).stdout
    # P6 header: magic, width, height, maxval, each followed by one blank.
    fields, pos = [], 0
    while len(fields) < 4:
        while out[pos:pos + 1].isspace():
            pos += 1
        end = pos
        while not out[end:end + 1].isspace():
            end += 1
        fields.append(out[pos:end])
        pos = end
    width, height = int(fields[1]), int(fields[2])
    return Shot(width, height, out[pos + 1:pos + 1 + width * height * 3])


def save(world, path):
    subprocess.run(["import", "-window", window_id(world), str(path)], env=_env(world), check=True)


def wait_for(world, found, timeout, message):
    """Takes pictures until `found(shot)` answers something true, and answers that."""
    return wait_until(lambda: found(shot(world)), timeout, message, interval=0.2)


def settled(world, timeout=30):
    """A picture once two taken apart are the same: a click during a redraw can miss, since
    every redraw builds the lists anew."""
    last = shot(world)

    def same():
        nonlocal last
        time.sleep(0.4)
        now = shot(world)
        stable, last = now.rgb == last.rgb, now
        return now if stable else None
    return wait_until(same, timeout, "the page did not come to rest", interval=0)


def click(world, x, y):
    xdotool(world, "mousemove", "--window", window_id(world), x, y)
    xdotool(world, "click", "1")


def keys(world, *names):
    # No window manager: the keyboard follows the pointer, which a click left in the window.
    xdotool(world, "key", "--clearmodifiers", *names)


def type_text(world, text):
    xdotool(world, "type", "--clearmodifiers", "--delay", "20", text)


def scroll_down(world, clicks=15):
    wid = window_id(world)
    xdotool(world, "mousemove", "--window", wid, 490, 350)
    for _ in range(clicks):
        xdotool(world, "click", "5")


def scroll_up(world, clicks=30):
    wid = window_id(world)
    xdotool(world, "mousemove", "--window", wid, 490, 350)
    for _ in range(clicks):
        xdotool(world, "click", "4")


def scroll_to(world, found, steps=25):
    """Scrolls down from the top until `found(shot)` answers something true, and answers it."""
    scroll_up(world)
    for _ in range(steps):
        value = found(settled(world))
        if value:
            return value
        scroll_down(world, 2)
    raise CaseFailed("scrolled to the end without finding it")


def resize(world, width, height):
    xdotool(world, "windowsize", window_id(world), width, height)
    wait_until(lambda: world.window_geometry() == (width, height), 20,
               f"the window did not take {width}x{height}")
