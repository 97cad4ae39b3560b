"""The window the program opens, and how it follows a change of size."""

import unittest

from harness import (FIRST_ANIMATION_END, MARGIN, TITLE, WindowTest, centre_and_spread,
                     is_red)


class Window(WindowTest):
    def test_title_size_and_position(self):
        program = self.launch()
        self.assertEqual(program.title(), TITLE)
        self.assertEqual(program.geometry(), (200, 200, 800, 600))

    def test_geometry_sets_size_and_place(self):
        # The parts given are the user's, those left out the program's own.
        for geometry, expected in (("600x400+50+60", (50, 60, 600, 400)),
                                   ("640x480", (200, 200, 640, 480)),
                                   ("+30+40", (30, 40, 800, 600))):
            with self.subTest(geometry=geometry):
                program = self.launch("-geometry", geometry)
                program.wait_output(r"scale is 1\.000000\n")
                self.assertEqual(program.geometry(), expected)
                program.wait_clock(FIRST_ANIMATION_END + MARGIN)
                picture = program.wait_still()
                self.assertEqual((picture.width, picture.height), expected[2:])
                self.assertAligned(picture, "in a window of the given size")
                self.assertQuiet(program)
                program.stop()

    def test_a_smaller_window_is_drawn_whole(self):
        program = self.started()
        large = program.wait_still()
        program.resize(400, 300)
        small = program.wait_still()
        self.assertEqual((small.width, small.height), (400, 300))
        # The picture scales with the window: list A keeps its place relative
        # to the window and shrinks to about half its spread in pixels.
        (large_x, large_y), large_spread = centre_and_spread(large, large.where(is_red))
        (small_x, small_y), small_spread = centre_and_spread(small, small.where(is_red))
        self.assertAlmostEqual(small_x / 400, large_x / 800, delta=0.05)
        self.assertAlmostEqual(small_y / 300, large_y / 600, delta=0.05)
        for small_axis, large_axis in zip(small_spread, large_spread):
            self.assertTrue(0.35 < small_axis / large_axis < 0.7,
                            f"spread {small_spread} against {large_spread}")
        self.assertQuiet(program)


if __name__ == "__main__":
    unittest.main()
