"""Pictures of the tray icon as panels show it, to look at: the picture the program offers and
its symbolic icon recoloured as GTK does, on a light and on a dark panel.

    /usr/bin/python3 tests/e2e/run_case.py build/src/wendle tray_screenshots shots

writes PNGs to $WENDLE_SHOTS (default: build/tray-shots of the checkout). Needs ImageMagick's
convert and rsvg-convert.
"""

import base64
import os
import subprocess
from pathlib import Path

from harness import SettingsPortal, wait_until
from tray_cases import colours, pixmap

OUT = Path(os.environ.get("WENDLE_SHOTS", Path(__file__).resolve().parents[2] / "build" / "tray-shots"))
# Panel background and the foreground colour a host recolours symbolic icons with.
PANELS = {"light": ("#f6f5f4", "#2e3436"), "dark": ("#242424", "#ffffff")}


def png_of_pixmap(world, item, path):
    width, height, argb = pixmap(world, item)
    rgba = bytearray()
    for i in range(0, len(argb), 4):
        rgba += bytes((argb[i + 1], argb[i + 2], argb[i + 3], argb[i]))
    raw = path.with_suffix(".rgba")
    raw.write_bytes(bytes(rgba))
    subprocess.run(["convert", "-size", f"{width}x{height}", "-depth", "8", f"rgba:{raw}", str(path)],
                   check=True)
    raw.unlink()


def png_of_symbolic(world, item, colour, path):
    """The symbolic icon as GTK draws one: every path filled with the host's colour."""
    name = world.watcher.item_property(item, "IconName")
    folder = Path(world.watcher.item_property(item, "IconThemePath"))
    svg = (folder / "hicolor" / "scalable" / "apps" / f"{name}.svg").read_bytes()
    wrapper = path.with_suffix(".svg")
    wrapper.write_text(
        '<svg xmlns="http://www.w3.org/2000/svg" xmlns:xi="http://www.w3.org/2001/XInclude" '
        f'width="24" height="24"><style>rect,circle,path {{ fill: {colour} !important; }}</style>'
        f'<xi:include href="data:text/xml;base64,{base64.b64encode(svg).decode()}"/></svg>')
    subprocess.run(["rsvg-convert", "-w", "36", "-h", "36", str(wrapper), "-o", str(path)], check=True)
    wrapper.unlink()


def on_panel(icon, background, path):
    """The icon at panel size on a patch of panel, enlarged four times without smoothing."""
    subprocess.run(["convert", "-size", "60x44", f"xc:{background}", str(icon), "-gravity", "center",
                    "-composite", "-filter", "point", "-resize", "400%", str(path)], check=True)


def shots(world):
    OUT.mkdir(parents=True, exist_ok=True)
    pictures = {}
    for panel, (background, foreground) in PANELS.items():
        world.new_home()
        world.make_later_start()
        if panel == "dark":
            SettingsPortal(world.bus_address, 1)
        program = world.start("--background")
        item = program.tray_item()
        if panel == "dark":
            wait_until(lambda: colours(pixmap(world, item)[2])[0] == {(255, 255, 255)}, 30,
                       "the picture did not turn white")
        png_of_pixmap(world, item, OUT / f"{panel}-picture-36.png")
        png_of_symbolic(world, item, foreground, OUT / f"{panel}-symbolic-36.png")
        program.kill()
    for panel, (background, _) in PANELS.items():
        for kind in ("picture", "symbolic"):
            on_panel(OUT / f"{panel}-{kind}-36.png", background, OUT / f"{panel}-{kind}.png")
    # What a dark panel showed before: the light panel's black picture.
    on_panel(OUT / "light-picture-36.png", PANELS["dark"][0], OUT / "dark-picture-before.png")
    subprocess.run(["convert", "(", str(OUT / "light-picture.png"), str(OUT / "light-symbolic.png"),
                    "+append", ")", "(", str(OUT / "dark-picture.png"), str(OUT / "dark-symbolic.png"),
                    "+append", ")", "(", str(OUT / "dark-picture-before.png"), "-size", "240x176",
                    f"xc:{PANELS['dark'][0]}", "+append", ")", "-append", str(OUT / "all.png")], check=True)
    print(f"pictures in {OUT}")
