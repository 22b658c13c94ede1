#!/usr/bin/env python3
"""The C++ files of the source tree are as clang-format leaves them (.clang-format at the root).

Usage: check_format.py SOURCE_ROOT --clang-format PROGRAM
Every .cpp and .h file below SOURCE_ROOT is checked, except in hidden folders and in build
folders (a folder holding CMakeCache.txt, or named build or build-*). Prints each file clang-format
would change, with its first differing line, and exits 1 when there is one; exits 2 when
clang-format cannot be run. Format a file with: clang-format -i path/to/file.cpp
"""
import argparse
import os
import subprocess
import sys

SOURCE_SUFFIXES = (".cpp", ".h")
BATCH = 64  # files per clang-format run


def is_build_folder(path, name):
    return name == "build" or name.startswith("build-") or os.path.exists(os.path.join(path, "CMakeCache.txt"))


def source_files(root):
    """Every C++ file below root, sorted, as paths relative to root."""
    found = []
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames[:] = sorted(d for d in dirnames
                             if not d.startswith(".") and not is_build_folder(os.path.join(dirpath, d), d))
        for name in sorted(filenames):
            if name.endswith(SOURCE_SUFFIXES):
                found.append(os.path.relpath(os.path.join(dirpath, name), root).replace(os.sep, "/"))
    return found


def unformatted(root, clang_format, files):
    """The files clang-format would change, each with its first diagnostic line."""
    changed = {}
    for first in range(0, len(files), BATCH):
        batch = files[first:first + BATCH]
        run = subprocess.run([clang_format, "--dry-run", "--Werror", "--style=file", *batch], cwd=root,
                             capture_output=True, text=True)
        for line in run.stderr.splitlines():
            # "path:line:column: error: code should be clang-formatted [-Wclang-format-violations]"
            if "clang-format-violations" in line:
                path = line.split(":", 1)[0]
                changed.setdefault(path, line)
        if run.returncode != 0 and not changed and run.stderr.strip():
            raise RuntimeError(run.stderr.strip().splitlines()[0])
    return changed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("root")
    parser.add_argument("--clang-format", required=True)
    args = parser.parse_args()
    root = os.path.abspath(args.root)
    if not os.path.exists(os.path.join(root, ".clang-format")):
        print(f"no .clang-format in {root}")
        return 2
    files = source_files(root)
    try:
        changed = unformatted(root, args.clang_format, files)
    except (OSError, RuntimeError) as e:
        print(f"clang-format '{args.clang_format}' cannot be run: {e}")
        return 2
    for path in sorted(changed):
        print(changed[path])
    if changed:
        print(f"{len(changed)} of {len(files)} files are not formatted: run clang-format -i on them")
        return 1
    print(f"{len(files)} files formatted")
    return 0


if __name__ == "__main__":
    sys.exit(main())
