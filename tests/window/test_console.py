"""What the program writes to the console, and how it ends."""

import os
import re
import subprocess
import unittest

from harness import TIMEOUT, WindowTest, program_path

HELP = (
    "help:\n"
    "use mouse to look around (right mouse drag changes zoom)\n"
    "\tp to generate a new point set\n"
    "\tt to generate a new random transformation on the same point set\n"
    "\tf to toggle transformed / untransformed view\n"
    "\tm to toggle animations\n"
    "\tn to add noise to the current point set\n"
    "\tb to bake the currently estimated transformation to the second point set\n"
    "\t0 to use Tamsel's method (52 add, 48 mul, 2 div, 2 sqrt per point pair"
    " + 4x4 eigendecomposition)\n"
    "\t1 to use Morvas' method (18 add, 19 mul, 3 div, 3 sqrt per point pair,"
    " times number of iterations + qnorm)\n"
    "\t2 to use Kabsch's method (15 add, 9 mul per point pair + 3x3 SVD)\n"
    "\t3 to use Coutsias' method (15 add, 9 mul per point pair + 4x4 eigendecomposition)\n"
)
SCALE = "scale is 1.000000\n"


class Console(WindowTest):
    def test_start_prints_the_help_then_the_scale(self):
        program = self.launch()
        program.wait_output(re.escape(SCALE))
        self.assertEqual(program.output, HELP + SCALE)
        self.assertQuiet(program)

    def test_new_transformation_and_new_point_set_print_the_scale(self):
        program = self.launch()
        program.wait_output(re.escape(SCALE))
        for key in ("t", "p"):
            with self.subTest(key=key):
                before = len(program.output)
                program.key(key)
                program.wait_output(re.escape(SCALE), start=before)
                self.assertEqual(program.output[before:], SCALE)
        self.assertQuiet(program)

    def test_escape_ends_the_program_with_status_0(self):
        program = self.launch()
        program.wait_output(re.escape(SCALE))
        program.key("Escape")
        self.assertEqual(program.wait_exit(), 0)


class WithoutDisplay(unittest.TestCase):
    def test_one_clear_line_and_a_failure_status(self):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        done = subprocess.run([program_path()], env=env, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=TIMEOUT)
        self.assertGreater(done.returncode, 0, "not a clean failure exit")
        lines = [line for line in (done.stdout + done.stderr).splitlines() if line.strip()]
        self.assertEqual(len(lines), 1, lines)
        self.assertIn("display", lines[0].lower())


if __name__ == "__main__":
    unittest.main()
