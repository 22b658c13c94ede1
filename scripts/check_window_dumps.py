#!/usr/bin/python3
"""Checks the program's measures of its windows (the dumps written while MIRVO_UI_DUMP names a
folder, see app/window_measures.h) for what a person would see as broken:

- a text wider than the room its control gives it (a cut caption, label or box content);
- a control over a sibling control;
- a control reaching out of its parent, or a window out of the screen;
- the main window and the pattern window covering one another.

Usage: check_window_dumps.py SCREEN_WIDTH SCREEN_HEIGHT DUMP... ; prints one line per problem
and exits 1 when there is any. A dump named main-window.txt or pattern-window.txt is taken for
the window of that name.
"""

import os
import sys

# Qt's own helpers (scroll bars, viewports, corner widgets, stacked pages) are not the
# program's controls.
HELPER_CLASSES = {"QScrollBar", "QWidget", "QStackedWidget", "QFocusFrame"}

# Frames that share a pixel or two are the twips of a fixed layout rounded to pixels (the tuning
# arrows are laid out that way), not controls over one another.
TOUCHING = 2


def read_dump(path):
    window, controls, texts = None, {}, []
    with open(path, encoding="utf-8") as f:
        for line in f:
            field = line.rstrip("\n").split("\t")
            if field[0] == "window":
                window = {"name": field[1], "rect": tuple(int(v) for v in field[4:8])}
            elif field[0] == "control":
                controls[int(field[1])] = {
                    "parent": int(field[2]),
                    "name": field[3] or "(" + field[4] + ")",
                    "cls": field[4],
                    "rect": tuple(int(v) for v in field[5:9]),
                }
            elif field[0] == "text":
                texts.append((int(field[1]), int(field[2]), int(field[3]), field[4] if len(field) > 4 else ""))
    if window is None:
        raise ValueError(f"{path}: no window line")
    return window, controls, texts


def inside(a, b):
    return a[0] >= b[0] and a[1] >= b[1] and a[0] + a[2] <= b[0] + b[2] and a[1] + a[3] <= b[1] + b[3]


def overlap(a, b, touching=0):
    return (min(a[0] + a[2], b[0] + b[2]) - max(a[0], b[0]) > touching and
            min(a[1] + a[3], b[1] + b[3]) - max(a[1], b[1]) > touching)


def check(paths, screen):
    """The problems of the dumps at paths, one text each."""
    problems = []
    shown = {}
    for path in paths:
        shot = os.path.splitext(os.path.basename(path))[0]
        window, controls, texts = read_dump(path)
        shown[shot] = window["rect"]

        def report(what):
            problems.append(f"{shot}: {what}")

        own = {i: c for i, c in controls.items() if not c["name"].startswith("qt_") and c["cls"] not in HELPER_CLASSES}
        if not inside(window["rect"], screen):
            report(f"the window {window['rect']} reaches out of the screen {screen}")
        for i, needed, room, text in texts:
            if i in own and needed > room:
                report(f"{own[i]['cls']} {own[i]['name']}: \"{text}\" needs {needed} pixels and has {room}")
        for c in own.values():
            parent = controls[c["parent"]]["rect"] if c["parent"] in controls else window["rect"]
            if not inside(c["rect"], parent):
                report(f"{c['cls']} {c['name']} {c['rect']} reaches out of its parent {parent}")
        siblings = sorted(own.items())
        for k, (_, a) in enumerate(siblings):
            for _, b in siblings[k + 1:]:
                if a["parent"] == b["parent"] and overlap(a["rect"], b["rect"], TOUCHING):
                    report(f"{a['cls']} {a['name']} {a['rect']} overlaps {b['cls']} {b['name']} {b['rect']}")
    if "main-window" in shown and "pattern-window" in shown and overlap(shown["main-window"], shown["pattern-window"]):
        problems.append(f"the main window {shown['main-window']} and the pattern window "
                        f"{shown['pattern-window']} cover one another")
    return problems


def main(argv):
    if len(argv) < 4:
        print("usage: check_window_dumps.py SCREEN_WIDTH SCREEN_HEIGHT DUMP...", file=sys.stderr)
        return 2
    screen = (0, 0, int(argv[1]), int(argv[2]))
    problems = check(argv[3:], screen)
    for p in problems:
        print(f"screenshots: {p}")
    print(f"screenshots: {len(problems)} problem(s) in {len(argv) - 3} window(s)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
