#!/usr/bin/env python3
"""Reads a photograph of the search window (the virtual display's frame buffer, copied by
watch-window) against what watch-window saw of the window just before it: the window lies on the
screen and each text inside the window; each text gets the height its text needs in the message
font (no line cut, no blank line under it); and in the picture each text shows, in the system's
text colour on its window colour. Leaves the window's picture as PNG and prints what it measured.
Usage: check_progress_shot.py WATCH XWD PNG [--colors WINDOW,TEXT] [--no-needs]
  --colors  the colours to expect (RRGGBB), when they changed after watch-window read them
  --no-needs  skip the heights' check, when the font changed after watch-window read it"""
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from xwd_to_png import read_xwd, write_png  # noqa: E402

LINE = re.compile(r" window=1 .* rect=(\S+) dpi=\d+ boxes=(\S+) needs=(\S+) line=(\d+) "
                  r"colors=([0-9a-f]{6}),([0-9a-f]{6}) ")
MARGIN = 24


def rect(text):
    return tuple(int(v) for v in text.split(","))


def colorref(text):  # 0x00BBGGRR
    value = int(text, 16)
    return (value & 0xff, (value >> 8) & 0xff, (value >> 16) & 0xff)


def rgb(text):
    return tuple(int(text[i:i + 2], 16) for i in (0, 2, 4))


def distance(a, b):
    return max(abs(x - y) for x, y in zip(a, b))


def seen_at_shot(watch):
    lines = open(watch, encoding="utf-8").read().splitlines()
    shot = next((i for i, line in enumerate(lines) if line.endswith(" shot=1")), None)
    if shot is None:
        sys.exit("no picture was taken")
    for line in reversed(lines[:shot]):
        found = LINE.search(line)
        if found:
            return found
    sys.exit("no window was seen before the picture")


def main():
    args = sys.argv[1:]
    colors = args[args.index("--colors") + 1] if "--colors" in args else None
    watch, xwd, png = args[:3]
    seen = seen_at_shot(watch)
    window = rect(seen.group(1))
    boxes = [rect(b) for b in seen.group(2).split(";")]
    needs = [int(n) for n in seen.group(3).split(";")]
    line = int(seen.group(4))
    background, ink = colorref(seen.group(5)), colorref(seen.group(6))
    if colors:
        background, ink = (rgb(c) for c in colors.split(","))
    width, height, rows = read_xwd(xwd)
    pixel = lambda x, y: tuple(rows[y][3 * x:3 * x + 3])  # noqa: E731
    problems = []
    left, top, right, bottom = window
    if left < 0 or top < 0 or right > width or bottom > height:
        problems.append(f"the window {window} is not all on the {width}x{height} screen")
    report = [f"window {right - left}x{bottom - top}"]
    for index, (box, need) in enumerate(zip(boxes, needs)):
        name = ("headline", "detail")[index] if index < 2 else f"text {index + 1}"
        bl, bt, br, bb = box
        lines = "" if "--no-needs" in args else f" ({round((bb - bt) / line)} lines of {line})"
        report.append(f"{name} {br - bl}x{bb - bt}{lines}")
        if bl < left or bt < top or br > right or bb > bottom:
            problems.append(f"the {name} {box} is not inside the window {window}")
            continue
        if "--no-needs" not in args:
            if need > bb - bt:
                problems.append(f"the {name} needs {need} px and has {bb - bt}: cut")
            if bb - bt - need >= line:
                problems.append(f"the {name} has {bb - bt} px for {need} px of text: a blank line")
        pixels = [pixel(x, y) for y in range(bt, bb) for x in range(bl, br)]
        if not pixels:
            problems.append(f"the {name} is empty")
            continue
        common = max(set(pixels), key=pixels.count)
        if distance(common, background) > 16:
            problems.append(f"the {name}'s background is {common}, not the window colour {background}")
        if len(set(pixels)) == 1:
            problems.append(f"the {name} is all one colour {common}: no text shows")
        elif min(distance(p, ink) for p in pixels) > 64:
            problems.append(f"no pixel of the {name} is near the text colour {ink}")
    cut = [row[3 * max(0, left - MARGIN):3 * min(width, right + MARGIN)]
           for row in rows[max(0, top - MARGIN):min(height, bottom + MARGIN)]]
    write_png(png, min(width, right + MARGIN) - max(0, left - MARGIN), len(cut), cut)
    print("  " + ", ".join(report))
    for problem in problems:
        print(f"  {problem}")
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
