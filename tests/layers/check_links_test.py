#!/usr/bin/env python3
"""The link check on small target graphs: each case adds one target with its links to a few
targets of the real layout, and names the offence the check must (or must not) report."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_links  # noqa: E402

ROOT = "/src"
BUILD = "/src/build"

# Targets the cases link to: name -> (folder of its CMakeLists.txt, its sources there[, links]).
KNOWN = {
    "linalg": ("common", []),
    "core": ("core", ["canvas.cpp"]),
    "core_qimage": ("core", ["qimage_canvas.cpp"], ["core", "Qt6::Gui"]),
    "quintar2": ("outside", ["quintar2/quintar2.cpp"]),
    "converter": ("converter", ["line_conversion.cpp"]),
    "solver_math": ("solver", ["orientation_math.cpp"]),
    "solver_core": ("solver", ["run_flow.cpp"]),
    "mirvocalc_solver": ("solver", ["strain_solver_export.cpp"]),
    "workspace_controller": ("workspace", ["pattern_workspace.cpp"]),
    "mirvo_app_base": ("app", ["session.cpp"]),
    "mirvo_test_support": ("tests", ["support/test_folder.cpp"]),
}


def target(name, folder, sources, links=()):
    return check_links.Target(name, "STATIC_LIBRARY", os.path.join(ROOT, folder), list(sources), list(links))


def graph_with(extra):
    targets = {name: target(name, *known) for name, known in KNOWN.items()}
    targets[extra.name] = extra
    return targets


# (target name, folder of its CMakeLists.txt, sources, links, expected offence or None)
CASES = [
    # Upward and undeclared sideways links to targets of the tree.
    ("profiles_controller", "profiles", ["profile_matching.cpp"], ["mirvo_app_base"], "a layer above it"),
    ("core2", "core", ["reflection_list.cpp"], ["quintar2"], "not an allowed edge"),
    ("outside_chain", "outside", ["chain/chain_files.cpp"], ["converter", "solver_math"], "not an allowed edge"),
    ("core3", "core", ["kossel_conics.cpp"], ["mirvo_test_support"], "a layer above it"),
    # An edge limited to named headers carries only the libraries that implement them.
    ("converter2", "converter", ["orientation_utilities.cpp"], ["solver_core"], "may link only solver_math"),
    ("workflow_strain", "workflow", ["strain_driver.cpp"], ["mirvocalc_solver"], "may link only no target"),
    # What the layers cannot place.
    ("core4", "core", ["canvas2.cpp"], ["/usr/lib/libm.so"], "no target of the tree"),
    ("core5", "core", ["canvas3.cpp", "gui/number_box.cpp"], [], "several folders"),
    ("stray", "scripts", ["tool.cpp"], [], "outside the folders of the layer table"),
    # Qt below the gui/ folders only in the targets on Qt Gui, and never Qt Widgets there.
    ("workspace_editor", "workspace", ["line_editor.cpp"], ["core_qimage"], "links Qt"),
    ("core7", "core", ["kossel_conics2.cpp"], ["Qt6::Core"], "links Qt"),
    ("mirvo_model", "model", ["program_state.cpp"], ["Qt6::Core"], "links Qt"),
    ("workspace_controller", "workspace", ["pattern_workspace.cpp"], ["core_qimage", "Qt6::Widgets"],
     "may link only Qt Core and Qt Gui"),
    # Clean: downward, allowed sideways edges, imported targets, tests on top, generated sources.
    ("workspace_controller", "workspace", ["pattern_workspace.cpp"], ["core_qimage", "Qt6::Core"], None),
    ("hh", "outside", ["gui/help_viewer.cpp"], ["Qt6::Widgets"], None),
    ("core_gui", "core/gui", ["tuning_widgets.cpp"], ["core_qimage", "Qt6::Widgets"], None),
    ("MirvoCalc", "app", ["main.cpp"], ["mirvo_app_base", "quintar2"], None),
    ("converter3", "converter", ["grenlap_main.cpp"], ["solver_math", "linalg"], None),
    ("outside_chain", "outside", ["chain/chain_files.cpp"], ["converter", "core"], None),
    ("workflow_gui", "workflow/gui", ["fit_dialogs.cpp"], ["workspace_controller", "core_qimage"], None),
    ("core_tests", "tests/core", ["canvas_test.cpp"], ["mirvo_app_base", "mirvo_test_support"], None),
    ("core6", "core", ["canvas4.cpp", "/src/build/core/core6_autogen/mocs_compilation.cpp"], ["linalg"], None),
]


class LinkCheck(unittest.TestCase):
    def test_each_target(self):
        for name, folder, sources, links, expected in CASES:
            with self.subTest(target=name, links=links):
                problems = check_links.check(graph_with(target(name, folder, sources, links)), ROOT, BUILD)
                if expected is None:
                    self.assertEqual(problems, [])
                else:
                    self.assertEqual(len(problems), 1, problems)
                    self.assertEqual(problems[0][0], name)
                    self.assertIn(expected, problems[0][2])

    def test_the_build_graph_is_read_with_private_links(self):
        # The writer's format: a static library's private link appears in its interface column
        # as $<LINK_ONLY:...>; CMake's directory markers are no links. The last column holds a
        # library's files: its archive, or an object library's objects.
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "build_graph.txt")
            with open(path, "w") as f:
                f.write("core\tSTATIC_LIBRARY\t/src/core\tcanvas.cpp;reflection_list.cpp\tlinalg\t"
                        "linalg;$<LINK_ONLY:quintar2>;::@(0x55d0)\t/src\t/src/build/lib/libcore.a\n")
                f.write("linalg\tINTERFACE_LIBRARY\t/src/common\t\t\t\t/src\t\n")
                f.write("quintar2\tOBJECT_LIBRARY\t/src/outside\tquintar2/quintar2.cpp;quintar2/tables.cpp\t"
                        "linalg\tlinalg\t/src\t/src/build/q/quintar2.cpp.o;/src/build/q/tables.cpp.o\n")
            targets = check_links.read_graph(path)
            self.assertEqual(targets["core"].links, ["linalg", "quintar2"])
            self.assertEqual(targets["core"].files, ["/src/build/lib/libcore.a"])
            self.assertEqual(targets["linalg"].files, [])
            self.assertEqual(targets["quintar2"].files, ["/src/build/q/quintar2.cpp.o", "/src/build/q/tables.cpp.o"])
            problems = check_links.check(targets, ROOT, BUILD)
            self.assertEqual([(p[0], p[1]) for p in problems], [("core", "quintar2")])
            with open(path, "a") as f:
                f.write("broken\tSTATIC_LIBRARY\n")
            with self.assertRaises(ValueError):
                check_links.read_graph(path)


if __name__ == "__main__":
    unittest.main()
