"""List B is carried onto list A: at start, by each method, and in the stored view."""

import unittest

from harness import (AFTER_METHOD_KEY, AFTER_VIEW_TOGGLE, FIRST_ANIMATION_START, MARGIN,
                     WindowTest, is_green)


class FirstAnimation(WindowTest):
    def test_before_it_list_b_is_apart(self):
        program = self.launch()
        while True:
            picture = program.screenshot()
            if program.clock_at_most() > FIRST_ANIMATION_START - 0.1:
                self.skipTest("the first picture came too late to see the scene before "
                              "the animation")
            if picture.where(is_green):
                break
        self.assertApart(picture)

    def test_after_it_list_b_lies_on_list_a(self):
        program = self.started()
        self.assertAligned(program.wait_still())
        self.assertQuiet(program)


class Methods(WindowTest):
    def test_methods_2_3_and_0_lay_list_b_on_list_a(self):
        program = self.started()
        for key in "230":
            with self.subTest(method=key):
                program.key(key)
                self.assertAligned(program.settle(AFTER_METHOD_KEY), f"under method {key}")
        self.assertQuiet(program)

    def test_method_1_draws_without_fault(self):
        program = self.started()
        program.key("1")
        picture = program.settle(AFTER_METHOD_KEY)
        self.assertIsNone(program.process.poll(), "the program ended")
        self.assertGreater(len(picture.where(is_green)), 100, "list B is not drawn")
        self.assertQuiet(program)


class StoredView(WindowTest):
    def test_f_shows_the_stored_list_b_and_f_again_the_estimate(self):
        program = self.started()
        program.key("f")
        self.assertApart(program.settle(MARGIN), "in the stored view")
        program.key("f")
        self.assertAligned(program.settle(AFTER_VIEW_TOGGLE))
        self.assertQuiet(program)

    def test_a_bake_stores_list_b_on_list_a(self):
        program = self.started()
        program.key("b")
        program.settle(AFTER_VIEW_TOGGLE)  # the bake restarts the animation
        program.key("f")
        self.assertAligned(program.settle(MARGIN), "once baked")
        self.assertQuiet(program)


if __name__ == "__main__":
    unittest.main()
