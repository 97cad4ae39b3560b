"""The ground grid as a user sees it at start: both families of lines where the
camera puts them, the band where the lines crowd at the far plane, and the
clear colour above it."""

import math
import unittest

from harness import WindowTest, is_green, is_red, window_place

GRID = (76, 255, 128)  # (0.3, 1, 0.5) at full cover
FAR = 200.0  # the far plane, in front of the camera
CAMERA_Z = -7.0  # the start view's translation along z; it looks along -z


def is_grid(r, g, b):
    """A pixel a grid line covers at least in part: the grid's colour over the
    black background, at any strength."""
    return (g >= 80 and abs(r - 0.3 * g) <= 0.05 * g + 3
            and abs(b - 0.5 * g) <= 0.05 * g + 3)


def pixel(image, column, row):
    i = row * image.width + column
    return image.red[i], image.green[i], image.blue[i]


class Grid(WindowTest):
    def brightest_near(self, image, place, along_rows, reach=2):
        """The brightest pixel within reach of a place, looking across a line:
        along the column for a horizontal line, along the row otherwise."""
        column, row = map(math.floor, place)
        if along_rows:
            candidates = [(column, row + d) for d in range(-reach, reach + 1)]
        else:
            candidates = [(column + d, row) for d in range(-reach, reach + 1)]
        pixels = [pixel(image, *where) for where in candidates]
        for rgb in pixels:
            self.assertFalse(is_red(*rgb) or is_green(*rgb),
                             f"a point hides the grid near {place}: choose another place")
        return max(pixels, key=lambda rgb: rgb[1])

    def test_the_start_view_shows_the_grid_to_the_horizon_over_the_clear_colour(self):
        program = self.started()
        image = program.wait_still()
        self.assertEqual((image.width, image.height), (800, 600))

        # Lines parallel to x (z = 2, 3) appear as rows; looked at halfway
        # between two lines of the other family.
        for z in (2.0, 3.0):
            for x in (-2.5, -0.5, 1.5, 2.5):
                with self.subTest(family="parallel to x", x=x, z=z):
                    rgb = self.brightest_near(image, window_place((x, 0.0, z)), True)
                    self.assertTrue(is_grid(*rgb), f"no grid line but {rgb}")

        # Lines parallel to z (x = -2 ... 2) converge on the middle of the
        # picture; looked at halfway between two lines of the other family.
        for z in (1.5, 2.5):
            for x in (-2.0, -1.0, 0.0, 1.0, 2.0):
                with self.subTest(family="parallel to z", x=x, z=z):
                    rgb = self.brightest_near(image, window_place((x, 0.0, z)), False)
                    self.assertTrue(is_grid(*rgb), f"no grid line but {rgb}")

        # Inside a cell of the grid the ground is not filled.
        for cell in ((0.5, 0.0, 2.5), (-1.5, 0.0, 3.5)):
            with self.subTest(cell=cell):
                self.assertEqual(pixel(image, *map(math.floor, window_place(cell))), (0, 0, 0))

        # The lines end at the far plane: between there and the ground's
        # horizon they crowd into a band of the full grid colour.
        horizon_row = window_place((0.0, 0.0, CAMERA_Z - FAR))[1]
        top = math.floor(horizon_row)
        for column in (20, 100, 700, 780):
            with self.subTest(band_column=column):
                for row in range(top + 1, top + 11):
                    rgb = pixel(image, column, row)
                    self.assertTrue(all(abs(c - w) <= 3 for c, w in zip(rgb, GRID)),
                                    f"row {row} is {rgb}, not the band's {GRID}")
                self.assertEqual(pixel(image, column, top - 2), (0, 0, 0), "grid above the band")

        # Above the band, away from the points, there is only the clear colour.
        points = image.where(is_red) | image.where(is_green)
        left = min(i % image.width for i in points) - 3
        right = max(i % image.width for i in points) + 3
        upper = min(i // image.width for i in points) - 3
        not_clear = [(column, row) for row in range(top - 1)
                     for column in range(image.width)
                     if not (left <= column <= right and row >= upper)
                     and pixel(image, column, row) != (0, 0, 0)]
        self.assertEqual(not_clear[:5], [], f"{len(not_clear)} pixels not of the clear colour")
        self.assertQuiet(program)


if __name__ == "__main__":
    unittest.main()
