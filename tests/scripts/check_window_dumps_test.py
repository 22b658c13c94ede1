#!/usr/bin/env python3
"""The screenshot script's checks on small dumps written into a temporary folder: each case is
one window's dump and the problem the check must report (or none)."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "../../scripts"))
import check_window_dumps  # noqa: E402

SCREEN = (0, 0, 1920, 1440)
WINDOW = "window\tForm2\tmirvo::FitDialog\t0x1\t100\t100\t400\t300\tFit\n"
# Two buttons side by side in a frame; the second's caption fits with 4 pixels to spare.
FRAME = ("control\t1\t0\tframe\tQGroupBox\t110\t110\t380\t200\n"
         "control\t2\t1\tcmdOK\tQPushButton\t120\t120\t80\t24\n"
         "text\t2\t18\t70\tOK\n"
         "control\t3\t1\tcmdCancel\tQPushButton\t210\t120\t80\t24\n"
         "text\t3\t66\t70\tCancel\n")

# (case, dump after the window line, expected problem text or None)
CASES = [
    ("fitting_controls", FRAME, None),
    ("cut_caption", FRAME + "control\t4\t1\tcmdTM\tQPushButton\t300\t120\t40\t24\ntext\t4\t45\t30\tTrans. matrix\n",
     "\"Trans. matrix\" needs 45 pixels and has 30"),
    ("overlapping_siblings", FRAME + "control\t4\t1\ttxtReport\tQLineEdit\t150\t118\t30\t28\n",
     "QPushButton cmdOK (120, 120, 80, 24) overlaps QLineEdit txtReport"),
    ("touching_frames", FRAME + "control\t4\t1\tcmdTuneCL\tQPushButton\t198\t150\t40\t24\n"
     "control\t5\t1\tcmdTuneStep\tQPushButton\t236\t150\t40\t24\n", None),
    ("control_out_of_its_parent", FRAME + "control\t4\t1\tlblTitle\tQLabel\t450\t120\t60\t20\n",
     "QLabel lblTitle (450, 120, 60, 20) reaches out of its parent (110, 110, 380, 200)"),
    ("helpers_of_qt_are_not_checked",
     FRAME + "control\t4\t1\tqt_scrollarea_viewport\tQWidget\t100\t100\t900\t900\ntext\t4\t90\t10\tx\n", None),
]


def write(folder, name, text):
    path = os.path.join(folder, name + ".txt")
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    return path


class WindowDumpCheck(unittest.TestCase):
    def test_each_window(self):
        for case, controls, expected in CASES:
            with self.subTest(case=case), tempfile.TemporaryDirectory() as folder:
                problems = check_window_dumps.check([write(folder, "strain-dialog", WINDOW + controls)], SCREEN)
                if expected is None:
                    self.assertEqual(problems, [])
                else:
                    self.assertEqual(len(problems), 1, problems)
                    self.assertIn(expected, problems[0])

    def test_a_window_out_of_the_screen(self):
        with tempfile.TemporaryDirectory() as folder:
            tall = "window\tFormPattern\tmirvo::FormPattern\t0x2\t692\t422\t1051\t1111\tMirvo_Calc 1.2\n"
            problems = check_window_dumps.check([write(folder, "pattern-window", tall)], SCREEN)
            self.assertEqual(problems, ["pattern-window: the window (692, 422, 1051, 1111) reaches out of the screen "
                                        "(0, 0, 1920, 1440)"])

    def test_the_main_window_covered_by_the_pattern_window(self):
        with tempfile.TemporaryDirectory() as folder:
            pattern = write(folder, "pattern-window", "window\tFormPattern\tx\t0x2\t100\t100\t1051\t1111\tp\n")
            for left, covered in ((1104, True), (1230, False)):
                main = write(folder, "main-window", f"window\tForm1\tx\t0x1\t{left}\t100\t162\t454\tMirvoCalc\n")
                problems = check_window_dumps.check([main, pattern], SCREEN)
                self.assertEqual(any("cover one another" in p for p in problems), covered, problems)

    def test_the_command_line_reports_and_fails(self):
        with tempfile.TemporaryDirectory() as folder:
            clean = write(folder, "settings", WINDOW + FRAME)
            self.assertEqual(check_window_dumps.main(["check", "1920", "1440", clean]), 0)
            cut = write(folder, "results", WINDOW + FRAME.replace("\t66\t70\tCancel", "\t75\t70\tCancel"))
            self.assertEqual(check_window_dumps.main(["check", "1920", "1440", clean, cut]), 1)


if __name__ == "__main__":
    unittest.main()
