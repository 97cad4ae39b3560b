"""Mouse drags move the view; the alignment stays."""

import unittest

from harness import WindowTest, centre_and_spread, is_red

LEFT, RIGHT = 1, 3  # X button numbers


class Camera(WindowTest):
    def test_a_left_drag_turns_the_view(self):
        program = self.started()
        before = program.wait_still()
        program.drag(LEFT, (400, 300), (520, 260))
        after = program.wait_still()
        self.assertNotEqual(after, before, "the view did not change")
        self.assertAligned(after)

    def test_a_right_drag_to_the_right_brings_the_scene_closer(self):
        program = self.started()
        before = program.wait_still()
        program.drag(RIGHT, (200, 300), (600, 300))  # one unit closer of seven
        after = program.wait_still()
        spread_before = centre_and_spread(before, before.where(is_red))[1]
        spread_after = centre_and_spread(after, after.where(is_red))[1]
        for axis_before, axis_after in zip(spread_before, spread_after):
            self.assertGreater(axis_after / axis_before, 1.05, "list A did not grow")
        self.assertAligned(after)
        self.assertQuiet(program)


if __name__ == "__main__":
    unittest.main()
