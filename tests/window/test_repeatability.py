"""Runs given the same keys show the same scene: the random source is never seeded."""

import unittest

from harness import AFTER_METHOD_KEY, AFTER_NEW_TRANSFORM, WindowTest


class Repeatability(WindowTest):
    def picture_after_keys(self):
        program = self.started()
        program.key("t")
        program.settle(AFTER_NEW_TRANSFORM)
        program.key("n", "0")
        picture = program.settle(AFTER_METHOD_KEY)
        program.key("Escape")
        program.wait_exit()
        return picture

    def test_two_runs_with_the_same_keys_look_the_same(self):
        first, second = self.picture_after_keys(), self.picture_after_keys()
        self.assertTrue(first == second, "the two runs show different pictures")


if __name__ == "__main__":
    unittest.main()
