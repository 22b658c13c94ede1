#!/usr/bin/env python3
"""The Qt-free configure: the source tree configured with MIRVO_WIDGETS=OFF and every search for
Qt turned into an error (forbid_qt.cmake) must succeed, must offer the solver library, the two
console programs, the minimiser and the stand-in programs as targets, and must run moc on none.

Usage: check_qt_free_configure.py CMAKE GENERATOR CXX_COMPILER SOURCE_ROOT
Configures into a temporary folder (nothing is built), prints what is wrong and exits 1 on a fault.
"""

import os
import subprocess
import sys
import tempfile

# Targets the Qt-free configure must define: the deliverables that need no Qt, and the
# minimiser, indexer and converter libraries they are built from.
REQUIRED_TARGETS = [
    "mirvocalc_solver", "Tessal", "Grenlap", "minuit", "solver_core", "indexer", "converter",
    "Harbelux", "Pendrax1", "Brisolt_2", "Falvon2", "LePage",
]


def main(argv):
    cmake, generator, compiler, source = argv[1:5]
    here = os.path.dirname(os.path.abspath(__file__))
    with tempfile.TemporaryDirectory(prefix="qt_free_configure_") as folder:
        build = os.path.join(folder, "build")
        configure = subprocess.run(
            [cmake, "-S", source, "-B", build, "-G", generator,
             "-DCMAKE_CXX_COMPILER=" + compiler,
             "-DMIRVO_WIDGETS=OFF", "-DCMAKE_DISABLE_FIND_PACKAGE_Qt6=TRUE",
             "-DCMAKE_PROJECT_INCLUDE=" + os.path.join(here, "forbid_qt.cmake")],
            capture_output=True, text=True)
        if configure.returncode != 0:
            print("The configure with MIRVO_WIDGETS=OFF failed:")
            print(configure.stdout[-4000:])
            print(configure.stderr[-4000:])
            return 1
        listing = subprocess.run([cmake, "--build", build, "--target", "help"],
                                 capture_output=True, text=True)
        if listing.returncode != 0:
            print("The target list of the Qt-free build cannot be read:", listing.stderr[-2000:])
            return 1
        # Ninja lists "name: phony", make "... name"; the first word without its colon is the target.
        targets = set()
        for line in listing.stdout.splitlines():
            words = line.replace("...", " ").split()
            if words:
                targets.add(words[0].rstrip(":"))
        faults = ["target %s is missing from the Qt-free build" % t for t in REQUIRED_TARGETS
                  if t not in targets]
        faults += ["target %s runs moc in the Qt-free build" % t for t in sorted(targets)
                   if t.endswith("_autogen")]
        for fault in faults:
            print(fault)
        return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
