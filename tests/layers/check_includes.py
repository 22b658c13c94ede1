#!/usr/bin/env python3
"""The layer check: every quoted #include "folder/..." of the source tree must point down the
layer order, or sideways only along an edge listed in SAME_LAYER; Qt Widgets headers only in
the gui/ subfolders and app/.

Layers, bottom to top (the root CMakeLists.txt and the README state the same order):
  1 common/
  2 minuit/, model/
  3 the Qt-free subsystem libraries: outside/ (stand-ins), core/, workspace/, workflow/,
    profiles/, solver/, indexer/, converter/
  4 their widgets: core/gui/, workspace/gui/, workflow/gui/, profiles/gui/, outside/gui/
  5 app/
samples/ (the build-time generator of the sample project), tests/ and bench/ sit above
everything; nothing may include them, and tests/ and bench/ are not checked.
The link check (check_links.py) holds the targets' links to the same tables.

Usage: check_includes.py SOURCE_ROOT [--qt-widgets-dir DIR]
Prints one line per offending include (file:line: what is wrong) and exits 1 when there is one.
"""

import argparse
import os
import re
import sys

# Folder -> layer. A file belongs to the longest folder of this table that contains it.
LAYERS = {
    "common": 1,
    "minuit": 2,
    "model": 2,
    "outside": 3,
    "core": 3,
    "workspace": 3,
    "workflow": 3,
    "profiles": 3,
    "solver": 3,
    "indexer": 3,
    "converter": 3,
    "core/gui": 4,
    "workspace/gui": 4,
    "workflow/gui": 4,
    "profiles/gui": 4,
    "outside/gui": 4,
    "app": 5,
    "samples": 6,
    "tests": 6,
    "bench": 6,
}

# Folders whose sources are not checked (they may include anything below them).
UNCHECKED = {"tests", "bench"}

# The edges allowed within one layer: folder -> {included folder: header patterns}. A pattern
# is a regular expression the whole include path must match; None allows every header of the
# folder. The edges form no cycle (checked below).
SAME_LAYER = {
    "workspace": {"core": None},
    # The stand-ins implement the entries the core declares for the outside libraries it calls
    # (core/quintar2.h, core/vandrel.h), and may build on the core and the converter.
    "outside": {"core": None, "converter": None},
    # The workflow calls the stand-ins, the solver library by its exported signature, and the
    # workspace's project writer.
    "workflow": {
        "core": None,
        "workspace": None,
        "outside": None,
        "solver": [r"solver/strain_solver\.h"],
    },
    "profiles": {"core": None, "workspace": None},
    # The converter carries the solver's orientation and tensor mathematics (the library
    # solver_math: orientation_math, linpack_lu, eispack_eigen).
    "converter": {"solver": [r"solver/(orientation_math|linpack_lu|eispack_eigen)\.h"]},
    # The windows of a subsystem may open the windows of the subsystems it builds on.
    "workspace/gui": {"core/gui": None},
    "workflow/gui": {"core/gui": None, "workspace/gui": None},
    "profiles/gui": {"core/gui": None, "workspace/gui": None},
}

# The targets that may be linked along an edge of SAME_LAYER limited to named headers: the
# libraries that implement those headers. The solver's export header has none: the workflow loads
# the solver library at run time.
NAMED_LINKS = {
    "converter": {"solver": ["solver_math"]},
    "workflow": {"solver": []},
}

# Folders that may include Qt Widgets headers.
WIDGET_FOLDERS = {folder for folder, layer in LAYERS.items() if layer >= 4}

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc")
QUOTED = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
ANGLED = re.compile(r"^\s*#\s*include\s+<([^>]+)>")


def folder_of(path):
    """The table folder of a path relative to the source root, or None."""
    parts = path.split("/")
    for n in range(len(parts) - 1, 0, -1):
        folder = "/".join(parts[:n])
        if folder in LAYERS:
            return folder
    return None


def check_table():
    """Problems of the tables themselves: unknown folders, sideways edges across layers, cycles."""
    problems = []
    for source, targets in SAME_LAYER.items():
        for target in targets:
            if source not in LAYERS or target not in LAYERS:
                problems.append(f"SAME_LAYER names an unknown folder: {source} -> {target}")
            elif LAYERS[source] != LAYERS[target]:
                problems.append(f"SAME_LAYER edge {source} -> {target} crosses layers")
    for source, targets in SAME_LAYER.items():
        for target, patterns in targets.items():
            named = NAMED_LINKS.get(source, {})
            if patterns is not None and target not in named:
                problems.append(f"NAMED_LINKS does not say what {source} may link of {target}")
            elif patterns is None and target in named:
                problems.append(f"NAMED_LINKS limits the links of the open edge {source} -> {target}")
    for source, targets in NAMED_LINKS.items():
        for target in targets:
            if target not in SAME_LAYER.get(source, {}):
                problems.append(f"NAMED_LINKS names an edge SAME_LAYER does not have: {source} -> {target}")
    state = {}

    def visit(node, trail):
        state[node] = "open"
        for nxt in SAME_LAYER.get(node, {}):
            if state.get(nxt) == "open":
                problems.append("SAME_LAYER has a cycle: " + " -> ".join(trail + [node, nxt]))
            elif nxt not in state:
                visit(nxt, trail + [node])
        state[node] = "done"

    for node in SAME_LAYER:
        if node not in state:
            visit(node, [])
    return problems


def edge_rule(source_folder, target_folder):
    """What source_folder may use of target_folder: (True, None) every header or target of it,
    (True, patterns) only the headers the patterns name, (False, why) nothing."""
    if target_folder == source_folder:
        return True, None
    src, dst = LAYERS[source_folder], LAYERS[target_folder]
    if dst < src:
        return True, None
    if dst > src:
        return False, f"{source_folder}/ (layer {src}) includes {target_folder}/ (layer {dst}), a layer above it"
    allowed = SAME_LAYER.get(source_folder, {})
    if target_folder not in allowed:
        return False, (f"{source_folder}/ includes {target_folder}/ of its own layer {src}, "
                       "which is not an allowed edge")
    return True, allowed[target_folder]


def include_problem(source_folder, include):
    """Why a file of source_folder may not include the path, or None when it may."""
    target = folder_of(include)
    if target is None:
        return None
    allowed, detail = edge_rule(source_folder, target)
    if not allowed:
        return detail
    if detail is not None and not any(re.fullmatch(p, include) for p in detail):
        return f"{source_folder}/ may include only the named interface of {target}/ ({', '.join(detail)})"
    return None


def scan(root, widgets_dir=None):
    """All offending includes under root, as (path, line number, text)."""
    problems = []
    widget_headers = set(os.listdir(widgets_dir)) if widgets_dir and os.path.isdir(widgets_dir) else set()
    for top in sorted(os.listdir(root)):
        if top.startswith(".") or top not in {f.split("/")[0] for f in LAYERS} or top in UNCHECKED:
            continue
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, top)):
            dirnames.sort()
            for name in sorted(filenames):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.relpath(os.path.join(dirpath, name), root).replace(os.sep, "/")
                folder = folder_of(path)
                if folder is None:
                    continue
                with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = QUOTED.match(line)
                        if m:
                            why = include_problem(folder, m.group(1))
                            if why:
                                problems.append((path, number, f'#include "{m.group(1)}": {why}'))
                            continue
                        m = ANGLED.match(line)
                        if m and folder not in WIDGET_FOLDERS:
                            header = m.group(1)
                            if header.startswith("QtWidgets/") or header in widget_headers:
                                problems.append((path, number, f"#include <{header}>: a Qt Widgets header "
                                                 f"outside the gui/ folders and app/"))
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("root")
    parser.add_argument("--qt-widgets-dir", help="the folder of the Qt Widgets headers (QWidget, QLabel, ...)")
    args = parser.parse_args()
    problems = [("check_includes.py", 0, p) for p in check_table()]
    problems += scan(args.root, args.qt_widgets_dir)
    for path, number, text in problems:
        print(f"{path}:{number}: {text}")
    if args.qt_widgets_dir is None:
        print("note: no Qt Widgets folder given; Qt Widgets headers were not looked for")
    if problems:
        print(f"{len(problems)} include(s) break the layer order")
        return 1
    print("the includes follow the layer order")
    return 0


if __name__ == "__main__":
    sys.exit(main())
