"""The command line: the user's own point lists, the quad view, the overlay,
and the errors and help that come before any window."""

import json
import math
import os
import re
import struct
import subprocess
import tempfile
import time
import unittest

from harness import (AFTER_VIEW_TOGGLE, FIRST_ANIMATION_END, MARGIN, TIMEOUT, Image, WindowTest,
                     is_green, program_path, share_on_red)

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data")
LIST_A, LIST_B = os.path.join(DATA, "A.txt"), os.path.join(DATA, "B.txt")
EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples")
# The spread a generated scene has and the user's list A is brought to: the
# root mean square distance of the points from their centroid.
GENERATED_EXTENT = 1.3730517
USER_LINE = r"user points: centred on \((\S+), (\S+), (\S+)\), scaled by (\S+)\n"
HELP_START = "help:\n"


def is_text(r, g, b):
    """A pixel of the overlay's light cyan (0.4, 1, 1); bitmap text is not smoothed."""
    return 90 <= r <= 115 and g >= 245 and b >= 245


def is_outline(r, g, b):
    """A pixel of the selected viewport's yellow frame: no blend of red and
    green points reaches both channels at once."""
    return r >= 200 and g >= 200 and b <= 80


def crop(image, x, y, width, height):
    """The part of a picture from (x, y), counted from the top left."""
    def plane(data):
        return b"".join(data[(y + row) * image.width + x:(y + row) * image.width + x + width]
                        for row in range(height))
    return Image(width, height, plane(image.red), plane(image.green), plane(image.blue))


def quad_boxes(width, height):
    """(x, y, width, height) from the top left of the viewports of methods 0 to 3:
    half the window each, rounded down; an odd height leaves the top row over."""
    w, h = width // 2, height // 2
    top = height - 2 * h
    return [(0, top, w, h), (w, top, w, h), (0, top + h, w, h), (w, top + h, w, h)]


def outline_share(image, box):
    """Share of the pixels one in from the viewport's four edges that are outline."""
    x, y, w, h = box
    points = ([(i, y + 1) for i in range(x + 4, x + w - 4)]
              + [(i, y + h - 2) for i in range(x + 4, x + w - 4)]
              + [(x + 1, j) for j in range(y + 4, y + h - 4)]
              + [(x + w - 2, j) for j in range(y + 4, y + h - 4)])
    outline = image.where(is_outline)
    return sum(1 for i, j in points if j * image.width + i in outline) / len(points)


def mean_and_extent(path):
    """What the program should find for list A: its centroid and RMS spread."""
    points = []
    with open(path) as text:
        for line in text:
            fields = line.replace(",", " ").split()
            try:
                points.append([float(f) for f in fields])
            except ValueError:
                continue  # the comment and the header
    centre = [sum(p[k] for p in points) / len(points) for k in range(3)]
    spread = math.sqrt(sum(sum((p[k] - centre[k]) ** 2 for k in range(3)) for p in points)
                       / len(points))
    return centre, spread


def started_with(test, *args, ready=r"scale is 1\.000000\n"):
    """A program of the test on the given command line, its first animation over."""
    program = test.launch(*args)
    program.wait_output(ready)
    program.wait_clock(FIRST_ANIMATION_END + MARGIN)
    program.wait_still()
    return program


class UserLists(WindowTest):
    def test_the_users_points_are_aligned_and_the_similarity_printed(self):
        # The test's own pair, and the example files the README shows.
        for list_a, list_b in ((LIST_A, LIST_B),
                               (os.path.join(EXAMPLES, "A.csv"), os.path.join(EXAMPLES, "B.txt"))):
            with self.subTest(list_a=os.path.basename(list_a)):
                program = started_with(self, list_a, list_b, ready=HELP_START)
                self.assertAligned(program.wait_still(), "after the first animation")
                match = re.match(USER_LINE + re.escape(HELP_START), program.output)
                self.assertIsNotNone(match, f"console: {program.output[:200]!r}")
                self.assertNotIn("scale is", program.output)  # no random scene was made
                centre, spread = mean_and_extent(list_a)
                for k in range(3):
                    self.assertAlmostEqual(float(match.group(1 + k)), centre[k],
                                           delta=1e-6 * max(1.0, abs(centre[k])))
                self.assertAlmostEqual(float(match.group(4)), GENERATED_EXTENT / spread,
                                       delta=1e-5 * GENERATED_EXTENT / spread)
                self.assertQuiet(program)
                program.stop()

    def test_other_formats_through_the_input_options(self):
        points = {}
        for name, path in (("A", LIST_A), ("B", LIST_B)):
            with open(path) as f:
                points[name] = [[float(v) for v in line.replace(",", " ").split()] for line in f
                                if line.strip() and line.strip()[0] in "-0123456789"]
        with tempfile.TemporaryDirectory() as folder:
            # A as raw float64 under a name that says nothing, B as a table with ids.
            header = "{'descr': '<f8', 'fortran_order': False, 'shape': (%d, 3), }" % len(points["A"])
            header += " " * (63 - (10 + len(header)) % 64) + "\n"
            array = os.path.join(folder, "A.bin")
            with open(array, "wb") as f:
                f.write(b"\x93NUMPY\x01\x00" + struct.pack("<H", len(header)) + header.encode())
                f.write(struct.pack("<%dd" % (3 * len(points["A"])), *sum(points["A"], [])))
            table = os.path.join(folder, "B.csv")
            with open(table, "w") as f:
                f.write("".join(f"p{i},{x!r},{y!r},{z!r},kept\n" for i, (x, y, z) in enumerate(points["B"])))
            # The same pairs as structures, A with one atom B lacks, paired by identity.
            structures = []
            for name, extra in (("A", 1), ("B", 0)):
                path = os.path.join(folder, name + ".pdb")
                # Near the origin, so that eight columns hold them.
                origin = [round(c) for c in points[name][0]]
                with open(path, "w") as f:
                    for i, p in enumerate(points[name] + points[name][:extra]):
                        x, y, z = (c - o for c, o in zip(p, origin))
                        f.write(f"ATOM  {i + 1:5d}  CA  ALA A{i + 1:4d}    "
                                f"{x:8.3f}{y:8.3f}{z:8.3f}  1.00  0.00           C\n")
                structures.append(path)
            for args, warning in (([array, table, "--format-a", "npy", "--columns-b", "2,3,4"], ""),
                                  ([*structures, "--ca"], f"warning: 1 atom of {structures[0]} has no "
                                   f"partner in {structures[1]} and is left out (the first: A/ALA 31/CA)\n")):
                with self.subTest(args=args[-1]):
                    program = started_with(self, *args, ready=HELP_START)
                    self.assertAligned(program.wait_still(), "after the first animation")
                    self.assertRegex(program.output, "^" + USER_LINE)
                    self.assertEqual(program.errors, warning)
                    program.stop()

    def test_a_bake_of_the_users_points_stores_them_on_list_a(self):
        program = started_with(self, LIST_A, LIST_B, ready=HELP_START)
        program.key("b")
        program.settle(AFTER_VIEW_TOGGLE)
        program.key("f")
        self.assertAligned(program.settle(MARGIN), "once baked")
        self.assertQuiet(program)


class BadCommandLines(WindowTest):
    def run_to_end(self, *args):
        program = self.launch(*args)
        status = program.wait_exit()
        return status, program

    def test_a_bad_file_gives_its_one_line_and_status_1_without_a_window(self):
        with tempfile.TemporaryDirectory() as folder:
            def write(name, text):
                path = os.path.join(folder, name)
                with open(path, "w") as f:
                    f.write(text)
                return path
            bad = write("bad.txt", "0 0 0\n1 1,5e 2\n")
            three = write("three.txt", "0 0 0\n1 0 0\n0 1 0\n")
            two = write("two.txt", "0 0 0\n1 0 0\n")
            missing = os.path.join(folder, "missing.txt")
            cases = [
                ((bad, three), f'{bad}:2:3: expected a number, found "1,5e"\n'),
                ((three, three, "--format-b", "npy"),
                 f"{three}: byte 0: not a NumPy .npy file (no \\x93NUMPY magic)\n"),
                ((three, bad), f'{bad}:2:3: expected a number, found "1,5e"\n'),
                ((three, missing), f"{missing}: cannot open: No such file or directory\n"),
                ((three, two), f"{two}: 2 points, but {three} has 3\n"),
            ]
            for args, error in cases:
                with self.subTest(args=[os.path.basename(a) for a in args]):
                    status, program = self.run_to_end(*args)
                    self.assertEqual(status, 1)
                    self.assertEqual(program.errors, error)
                    self.assertEqual(program.output, "", "the help means a window was opened")

    def test_a_wrong_command_line_gives_status_2(self):
        for args in [(LIST_A,), ("--bogus",), (LIST_A, LIST_B, LIST_A),
                     (LIST_A, LIST_B, "--columns", "x,y"), ("-", "-")]:
            with self.subTest(args=args):
                status, program = self.run_to_end(*args)
                self.assertEqual(status, 2)
                self.assertEqual(program.output, "")
                self.assertNotEqual(program.errors, "")

    def test_glut_options_still_work_before_the_programs_own(self):
        # -display names the server while DISPLAY names none; the file error
        # shows that glutInit took -display and the rest reached the reader.
        env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
        done = subprocess.run([program_path(), "-display", self.xvfb.display, "--quad",
                               LIST_A, os.path.join(DATA, "none.txt")],
                              env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=TIMEOUT)
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertRegex(done.stderr, r"^\S*none\.txt: cannot open: .*\n$")


class Help(unittest.TestCase):
    def test_help_lists_the_options_and_needs_no_display(self):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        for flag in ("--help", "-h"):
            with self.subTest(flag=flag):
                done = subprocess.run([program_path(), flag], env=env, stdin=subprocess.DEVNULL,
                                      capture_output=True, text=True, timeout=TIMEOUT)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(done.stderr, "")
                for word in ("Usage", "--quad", "--overlay", "--version", "-geometry", "A", "B",
                             "default"):
                    self.assertIn(word, done.stdout)

    def test_version_needs_no_display(self):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        done = subprocess.run([program_path(), "--version"], env=env, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=TIMEOUT)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stderr, "")
        self.assertRegex(done.stdout, r"^tarnwick \d+\.\d+(\.\d+)*\n$")


class Quad(WindowTest):
    def assertViewsAligned(self, picture, methods, when=""):
        boxes = quad_boxes(picture.width, picture.height)
        for method in methods:
            self.assertAligned(crop(picture, *boxes[method]), f"in viewport {method} {when}")

    def assertOutlined(self, picture, selected):
        boxes = quad_boxes(picture.width, picture.height)
        for method, box in enumerate(boxes):
            share = outline_share(picture, box)
            if method == selected:
                self.assertGreater(share, 0.9, f"viewport {method} is not outlined")
            else:
                self.assertLess(share, 0.1, f"viewport {method} is outlined")

    def test_four_viewports_align_and_the_selected_one_is_outlined(self):
        program = started_with(self, "--quad")
        picture = program.wait_still()
        self.assertViewsAligned(picture, (0, 2, 3))
        boxes = quad_boxes(picture.width, picture.height)
        self.assertGreater(len(crop(picture, *boxes[1]).where(is_green)), 50,
                           "method 1's list B is not drawn")
        for method, box in enumerate(boxes):
            label = crop(picture, box[0], box[1], 200, 30)
            self.assertGreater(len(label.where(is_text)), 30, f"viewport {method} has no label")
        self.assertOutlined(picture, 2)
        for key in "031":
            with self.subTest(method=key):
                program.key(key)
                picture = program.settle(MARGIN)
                self.assertOutlined(picture, int(key))
                self.assertViewsAligned(picture, (0, 2, 3), f"with method {key} selected")
        self.assertQuiet(program)

    def test_resizing_keeps_four_equal_viewports(self):
        program = started_with(self, "--quad")
        for size in ((641, 481), (500, 700)):
            with self.subTest(size=size):
                program.resize(*size)
                picture = program.settle(MARGIN)
                self.assertEqual((picture.width, picture.height), size)
                self.assertOutlined(picture, 2)
        self.assertQuiet(program)

    def test_a_bake_stores_the_current_estimate_and_every_view_follows(self):
        program = started_with(self, "--quad", LIST_A, LIST_B, ready=HELP_START)
        self.assertViewsAligned(program.wait_still(), (0, 2, 3), "on the user's points")
        program.key("3", "b")
        program.settle(AFTER_VIEW_TOGGLE)
        program.key("f")
        self.assertViewsAligned(program.settle(MARGIN), (0, 1, 2, 3), "in the stored view once baked")
        program.key("f")
        self.assertViewsAligned(program.settle(AFTER_VIEW_TOGGLE), (0, 2, 3),
                                "estimating the baked list")
        self.assertQuiet(program)


class Overlay(WindowTest):
    LABEL_AREA = (0, 0, 260, 90)  # the block of five lines at the top left

    def test_text_appears_only_with_the_option(self):
        for args, expect_text in ((("--overlay",), True), ((), False)):
            with self.subTest(args=args):
                program = started_with(self, *args)
                label = crop(program.wait_still(), *self.LABEL_AREA)
                text = len(label.where(is_text))
                if expect_text:
                    self.assertGreater(text, 100, "no text in the label area")
                else:
                    self.assertEqual(text, 0, "text without the option")
                self.assertQuiet(program)
                program.stop()

    def test_the_overlay_costs_nothing_while_nothing_moves(self):
        program = started_with(self, "--quad", "--overlay")
        written, cpu = len(program.output), program.cpu_seconds()
        time.sleep(1.5)  # idleness is measured over a span: nothing to wait for
        self.assertEqual(program.output[written:], "", "output while nothing moves")
        self.assertLess(program.cpu_seconds() - cpu, 0.1, "CPU use while nothing moves")


METHOD_NAMES = ["Tamsel's method", "Morvas' method", "Kabsch's method", "Coutsias' method"]


def view_texts(frame, width=800, height=600):
    """{method: lines} of a recorded frame: the text drawn after each viewport
    call, the viewport told by its place (methods 0 and 1 on top, 2 and 3 below;
    the whole window for a single view, keyed by None)."""
    texts, lines = {}, None
    for call in frame.calls:
        if call[0] == "glViewport":
            x, y, w, h = call[1:]
            lines = []
            if (w, h) == (width, height):
                texts[None] = lines
            else:
                texts[(0 if y > 0 else 2) + (1 if x > 0 else 0)] = lines
        elif call[0] == "glRasterPos2f":
            lines.append("")
        elif call[0] == "glutBitmapCharacter":
            lines[-1] += chr(call[1])
    return {key: value for key, value in texts.items() if value}


def align_results(list_a, list_b):
    """tarnwick-align's JSON rows of the same two files, by method; with --scale, so
    that method 2 fits a scale as the window's does."""
    done = subprocess.run([os.environ["TARNWICK_ALIGN"], "--json", "--scale", list_a, list_b],
                          capture_output=True, text=True, timeout=TIMEOUT, check=True)
    return {row["method"]: row for row in json.loads(done.stdout)["results"]}


class ViewText(WindowTest):
    """What each viewport writes, read from the record of the program's calls."""

    def last_frame(self, program):
        program.wait_still()
        return program.record.frames()[-1]

    def test_the_quad_view_alone_labels_each_viewport_with_its_method(self):
        program = self.launch("--quad", record=True)
        program.wait_output(r"scale is 1\.000000\n")
        program.wait_clock(FIRST_ANIMATION_END + MARGIN)
        texts = view_texts(self.last_frame(program))
        self.assertEqual(texts, {m: [f"{m} {METHOD_NAMES[m]}"] for m in range(4)})
        self.assertQuiet(program)

    def test_the_overlay_shows_each_methods_own_figures_in_the_users_units(self):
        list_a, list_b = os.path.join(EXAMPLES, "A.csv"), os.path.join(EXAMPLES, "B.txt")
        program = self.launch("--quad", "--overlay", list_a, list_b, record=True)
        program.wait_output(re.escape(HELP_START))
        program.wait_clock(FIRST_ANIMATION_END + MARGIN)
        texts = view_texts(self.last_frame(program))
        expected = align_results(list_a, list_b)
        self.assertEqual(sorted(texts), [0, 1, 2, 3])
        for method, lines in texts.items():
            with self.subTest(method=method):
                self.assertEqual(len(lines), 5, lines)
                self.assertEqual(lines[0], f"{method} {METHOD_NAMES[method]}")
                figures = dict(line.split(" ", 1) for line in lines[1:])
                row = expected[str(method)]
                # Three digits shown; the window's float points went through the display
                # frame, the command's did not: the same figures to about float rounding.
                for key in ("rms", "max"):
                    self.assertAlmostEqual(float(figures[key]), row[key], delta=6e-3 * row[key])
                self.assertAlmostEqual(float(figures["scale"]), row["scale"], delta=2e-6)
                self.assertRegex(figures["time"], r"^\d+\.\d us$")
        program.key("f")
        program.settle(AFTER_VIEW_TOGGLE)
        texts = view_texts(program.record.frames()[-1])
        self.assertEqual(texts, {m: [f"{m} {METHOD_NAMES[m]}", "stored view, no estimate"]
                                 for m in range(4)})
        self.assertQuiet(program)


if __name__ == "__main__":
    unittest.main()
