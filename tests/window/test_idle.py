"""The program draws and prints only while something moves, and sleeps otherwise."""

import time
import unittest

from harness import AFTER_METHOD_KEY, WindowTest

IDLE_SPAN = 1.5  # seconds watched for output and CPU use
IDLE_CPU = 0.1  # seconds of CPU allowed in that span: no drawing, no polling


class Idle(WindowTest):
    def assertIdle(self, program):
        written, cpu = len(program.output), program.cpu_seconds()
        time.sleep(IDLE_SPAN)  # idleness is measured over a span: nothing to wait for
        self.assertEqual(program.output[written:], "", "output while nothing moves")
        self.assertLess(program.cpu_seconds() - cpu, IDLE_CPU, "CPU use while nothing moves")

    def test_nothing_happens_after_the_first_animation(self):
        self.assertIdle(self.started())

    def test_method_3_reports_four_numbers_per_frame_while_it_animates(self):
        program = self.started()
        start = len(program.output)
        program.key("3")
        program.wait_output(r"(?:.+\n){8}", start)  # two frames at least
        program.settle(AFTER_METHOD_KEY)
        report = program.output[start:].splitlines()
        self.assertEqual(len(report) % 4, 0, report[-8:])
        for line in report:
            float(line)  # each line one number; raises otherwise
        self.assertIdle(program)
        self.assertQuiet(program)


if __name__ == "__main__":
    unittest.main()
