#!/usr/bin/env python3
"""The layer check on small trees written into a temporary folder: each case is one source file
with one include, and the offences the check must (or must not) report."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_includes  # noqa: E402

# (file, include line, expected offence text or None for a clean include)
CASES = [
    ("core/kossel_conics.cpp", '#include "app/form1.h"', "a layer above it"),
    ("model/program_state.h", '#include "core/crystal_math.h"', "a layer above it"),
    ("core/simulation_tuning.cpp", '#include "workspace/cone_fit.h"', "not an allowed edge"),
    ("workspace/cone_fit.cpp", '#include "workspace/gui/form_pattern.h"', "a layer above it"),
    ("core/canvas.h", '#include "core/gui/tuning_widgets.h"', "a layer above it"),
    ("solver/run_flow.cpp", '#include "indexer/records.h"', "not an allowed edge"),
    ("outside/vandrel/vandrel.cpp", '#include "workspace/cone_fit.h"', "not an allowed edge"),
    ("core/reflection_list.cpp", '#include "outside/quintar2/quintar2.h"', "not an allowed edge"),
    ("core/reflection_list.cpp", '#include "tests/support/test_folder.h"', "a layer above it"),
    ("converter/line_conversion.h", '#include "solver/working_data.h"', "only the named interface"),
    ("workflow/strain_driver.cpp", '#include "solver/run_flow.h"', "only the named interface"),
    ("core/gui/tuning_widgets.h", '#include "workspace/gui/form_pattern.h"', "not an allowed edge"),
    ("core/canvas.h", "#include <QLabel>", "Qt Widgets header"),
    ("workspace/line_editor.h", "#include <QtWidgets/QWidget>", "Qt Widgets header"),
    # Clean: downward, allowed sideways edges, named interfaces, the gui folders and app.
    ("converter/line_conversion.h", '#include "solver/orientation_math.h"', None),
    ("outside/vandrel/vandrel.cpp", '#include "core/vandrel.h"', None),
    ("workflow/line_indexing.cpp", '#include "outside/selmorak/selmorak.h"', None),
    ("workspace/marked_lines.h", '#include "core/canvas.h"', None),
    ("workspace/gui/form_pattern.h", '#include "core/qimage_canvas.h"', None),
    ("core/gui/tuning_widgets.h", '#include "model/platform_services.h"', None),
    ("app/form1.cpp", '#include "workspace/gui/form_pattern.h"', None),
    ("workflow/gui/frm_result_analysis.cpp", '#include "core/gui/calculator_dialogs.h"', None),
    ("core/gui/tuning_widgets.h", "#include <QLabel>", None),
    ("core/qimage_canvas.h", "#include <QImage>", None),
    ("tests/core/canvas_test.cpp", '#include "app/form1.h"', None),
]


class LayerCheck(unittest.TestCase):
    def test_each_include(self):
        for path, line, expected in CASES:
            with self.subTest(path=path, line=line), tempfile.TemporaryDirectory() as root:
                widgets = os.path.join(root, "qt", "QtWidgets")
                os.makedirs(widgets)
                for header in ("QLabel", "QWidget"):
                    open(os.path.join(widgets, header), "w").close()
                full = os.path.join(root, path)
                os.makedirs(os.path.dirname(full), exist_ok=True)
                with open(full, "w") as f:
                    f.write("// one include\n" + line + "\n")
                problems = check_includes.scan(root, widgets)
                if expected is None:
                    self.assertEqual(problems, [])
                else:
                    self.assertEqual(len(problems), 1, problems)
                    self.assertEqual(problems[0][:2], (path, 2))
                    self.assertIn(expected, problems[0][2])

    def test_the_sideways_edges_form_no_cycle(self):
        self.assertEqual(check_includes.check_table(), [])
        saved = check_includes.SAME_LAYER
        try:
            check_includes.SAME_LAYER = dict(saved, core={"workspace": None})
            self.assertTrue(any("cycle" in p for p in check_includes.check_table()))
            check_includes.SAME_LAYER = {"core": {"model": None}}
            self.assertTrue(any("crosses layers" in p for p in check_includes.check_table()))
        finally:
            check_includes.SAME_LAYER = saved

    def test_every_edge_limited_to_named_headers_names_its_libraries(self):
        saved = check_includes.NAMED_LINKS
        try:
            check_includes.NAMED_LINKS = {"workflow": {"solver": []}}
            self.assertTrue(any("what converter may link of solver" in p for p in check_includes.check_table()))
            check_includes.NAMED_LINKS = dict(saved, profiles={"core": ["core"]})
            self.assertTrue(any("open edge profiles -> core" in p for p in check_includes.check_table()))
            check_includes.NAMED_LINKS = dict(saved, core={"workspace": []})
            self.assertTrue(any("does not have: core -> workspace" in p for p in check_includes.check_table()))
        finally:
            check_includes.NAMED_LINKS = saved


if __name__ == "__main__":
    unittest.main()
