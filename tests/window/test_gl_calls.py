"""The OpenGL and GLUT calls of the program, in order and with their arguments:
at start-up, in a frame at rest, in a frame of the animation, after a resize."""

import math
import unittest

from harness import AFTER_VIEW_TOGGLE, TITLE, WindowTest, f32, view_projection

# The values of the OpenGL and GLUT names the program passes.
GL_NO_ERROR = 0
GL_FALSE, GL_TRUE = 0, 1
GL_POINTS, GL_LINES = 0x0000, 0x0001
GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA = 0x0302, 0x0303
GL_POINT_SMOOTH, GL_LINE_SMOOTH, GL_BLEND = 0x0B10, 0x0B20, 0x0BE2
GL_DEPTH_BUFFER_BIT, GL_COLOR_BUFFER_BIT = 0x0100, 0x4000
GL_MODELVIEW, GL_PROJECTION = 0x1700, 0x1701
GL_FLOAT = 0x1406
GL_VERTEX_ARRAY = 0x8074
GLUT_RGBA, GLUT_INDEX, GLUT_DOUBLE, GLUT_DEPTH = 0, 1, 2, 16

POINT_NUM = 100
GRID_VERTEX_NUM = 8192  # 2048 lines, four vertices each


class Near:
    """A computed float: equal to the value within a relative 1e-5."""

    def __init__(self, value):
        self.value = value

    def __eq__(self, other):
        return (isinstance(other, (int, float))
                and abs(other - self.value) <= 1e-5 * max(1.0, abs(self.value)))

    def __repr__(self):
        return f"~{self.value:.7g}"


def vertices(number):
    """A run of that many glVertex3f calls, as the record's summary folds them."""
    return ("glVertex3f*", number)


def frame_calls(width, height, redisplay):
    """Every call of one frame; redisplay: the animation is not over."""
    calls = [
        ("glClearColor", 0, 0, 0, 0),
        ("glClear", GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT),
        ("glMatrixMode", GL_PROJECTION),
        ("glLoadIdentity",),
        ("glMatrixMode", GL_MODELVIEW),
        ("glLoadMatrixf", *map(Near, view_projection(width, height))),
        # the ground grid: one family of lines, drawn under two rotations
        ("glDepthMask", GL_FALSE),
        ("glEnable", GL_BLEND),
        ("glBlendFunc", GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA),
        ("glEnable", GL_LINE_SMOOTH),
        ("glColor3f", f32(0.3), 1, 0.5),
        ("glLineWidth", 0.25),
        ("glEnableClientState", GL_VERTEX_ARRAY),
        ("glVertexPointer", 4, GL_FLOAT, 16, "data"),
        ("glMatrixMode", GL_MODELVIEW),
        ("glPushMatrix",),
        ("glRotatef", 90, 1, 0, 0),
        ("glDrawArrays", GL_LINES, 0, GRID_VERTEX_NUM),
        ("glRotatef", 90, 0, 0, 1),
        ("glDrawArrays", GL_LINES, 0, GRID_VERTEX_NUM),
        ("glPopMatrix",),
        ("glDisableClientState", GL_VERTEX_ARRAY),
        ("glLineWidth", 1),
        ("glDepthMask", GL_TRUE),
        # list A
        ("glEnable", GL_POINT_SMOOTH),
        ("glPointSize", 13),
        ("glColor3f", 1, 0, 0),
        ("glBegin", GL_POINTS),
        vertices(POINT_NUM),
        ("glEnd",),
        # list B
        ("glPointSize", 9),
        ("glColor3f", 0, 1, 0),
        ("glBegin", GL_POINTS),
        vertices(POINT_NUM),
        ("glEnd",),
        # a line from every point of list A to its partner
        ("glColor4f", 1, 1, 1, 0.5),
        ("glBegin", GL_LINES),
        vertices(2 * POINT_NUM),
        ("glEnd",),
        ("glutSwapBuffers",),
    ]
    if redisplay:
        calls.append(("glutPostRedisplay",))
    calls.append(("glGetError", GL_NO_ERROR))
    return calls


START_UP_CALLS = [
    ("glutInit",),
    ("glutInitDisplayMode", GLUT_DOUBLE | GLUT_DEPTH | GLUT_RGBA),
    ("glutInitWindowSize", 800, 600),
    ("glutInitWindowPosition", 200, 200),
    ("glutCreateWindow", TITLE),
    ("glGetError", GL_NO_ERROR),
    ("glutDisplayFunc",),
    ("glutReshapeFunc",),
    ("glutMouseFunc",),
    ("glutMotionFunc",),
    ("glutPassiveMotionFunc",),
    ("glutKeyboardFunc",),
    ("glutMainLoop",),
]


def mean_distance(points, others):
    return sum(map(math.dist, points, others)) / len(points)


class StartUp(WindowTest):
    def test_a_double_buffered_rgba_window_with_depth_then_the_callbacks(self):
        program = self.launch(record=True)
        events = program.record.wait_events(1)
        start_up = program.record.read()[0]
        modes = [call[1] for call in start_up if call[0] == "glutInitDisplayMode"]
        self.assertEqual(len(modes), 1, start_up)
        self.assertTrue(modes[0] & GLUT_DOUBLE, "no double buffering")
        self.assertTrue(modes[0] & GLUT_DEPTH, "no depth buffer")
        self.assertFalse(modes[0] & GLUT_INDEX, "a colour-index window, not RGBA")
        self.assertCalls(start_up, START_UP_CALLS, "start-up")
        # GLUT announces the new window's size before the first frame.
        self.assertEqual((events[0].kind, events[0].arguments), ("reshape", (800, 600)))
        self.assertCalls(events[0].calls, [("glViewport", 0, 0, 800, 600)], "first reshape")
        self.assertQuiet(program)


class Frames(WindowTest):
    def assertFrame(self, frame, width, height, redisplay, what):
        self.assertCalls(frame.summary(), frame_calls(width, height, redisplay), what)
        list_a, list_b, lines = frame.vertex_runs()
        # Each line runs from a point of list A to its partner as list B's point is drawn.
        for ends, points, which in ((lines[0::2], list_a, "start at list A"),
                                    (lines[1::2], list_b, "end at list B")):
            wrong = next((i for i, (end, point) in enumerate(zip(ends, points))
                          if end != point), None)
            if wrong is not None:
                self.fail(f"{what}: line {wrong} does not {which}: {ends[wrong]} "
                          f"against {points[wrong]}")
        return list_a, list_b

    def frames_after(self, program, event_num):
        """The frames drawn after the first event_num callbacks, once the picture is still."""
        program.wait_still()
        return [event for event in program.record.read()[1][event_num:]
                if event.kind == "display"]

    def test_a_frame_at_rest_draws_list_b_on_list_a_and_asks_for_no_other(self):
        program = self.started(record=True)
        event_num = len(program.record.read()[1])
        program.key("x")  # a key without a command: just a new frame
        frames = self.frames_after(program, event_num)
        self.assertTrue(frames, "no frame after the key")
        list_a, list_b = self.assertFrame(frames[0], 800, 600, False, "frame at rest")
        self.assertLess(max(map(math.dist, list_a, list_b)), 1e-3, "list B is not on list A")
        self.assertQuiet(program)

    def test_a_frame_of_the_animation_draws_list_b_part_way_and_asks_for_the_next(self):
        program = self.started(record=True)
        program.key("f")  # the stored view shows where list B starts from
        stored = self.frames_after(program, 0)[-1].vertex_runs()[1]
        event_num = len(program.record.read()[1])
        program.key("f")  # the estimate again, animated from the identity at once
        program.settle(AFTER_VIEW_TOGGLE)
        frames = self.frames_after(program, event_num)
        self.assertTrue(frames, "no frame after the key")
        list_a = frames[0].vertex_runs()[0]

        def part_way(frame):
            list_b = frame.vertex_runs()[1]
            return mean_distance(list_b, stored) > 1e-3 and mean_distance(list_b, list_a) > 1e-3

        moving = [frame for frame in frames if part_way(frame)]
        self.assertTrue(moving, f"none of {len(frames)} frames shows list B part way")
        _, list_b = self.assertFrame(moving[0], 800, 600, True, "frame of the animation")
        # On its way along a rigid motion (the estimate's scale is 1): distances stay.
        for i in range(POINT_NUM - 1):
            self.assertAlmostEqual(math.dist(list_b[i], list_b[i + 1]),
                                   math.dist(stored[i], stored[i + 1]), delta=1e-3)
        # Once the animation is over, the last frame is at rest on list A.
        list_a, list_b = self.assertFrame(frames[-1], 800, 600, False, "last frame")
        self.assertLess(max(map(math.dist, list_a, list_b)), 1e-3, "list B is not on list A")
        self.assertQuiet(program)

    def test_a_frame_while_the_animation_waits_draws_the_new_list_b_unmoved(self):
        program = self.started(record=True)
        event_num = len(program.record.read()[1])
        program.key("t")  # a new motion: half a second at its place, then the animation
        frames = self.frames_after(program, event_num)
        self.assertTrue(frames, "no frame after the key")
        list_a, list_b = self.assertFrame(frames[0], 800, 600, True, "frame while waiting")
        self.assertGreater(mean_distance(list_b, list_a), 0.1, "list B is already on list A")
        # Drawn as stored: list A moved rigidly, every distance kept.
        for i in range(POINT_NUM - 1):
            self.assertAlmostEqual(math.dist(list_b[i], list_b[i + 1]),
                                   math.dist(list_a[i], list_a[i + 1]), delta=1e-4)
        self.assertQuiet(program)

    def test_after_a_resize_the_viewport_and_the_aspect_follow(self):
        program = self.started(record=True)
        event_num = len(program.record.read()[1])
        program.resize(600, 300)  # another aspect than 800 x 600
        program.wait_still()
        events = program.record.read()[1][event_num:]
        reshapes = [i for i, event in enumerate(events)
                    if event.kind == "reshape" and event.arguments == (600, 300)]
        self.assertTrue(reshapes, f"no reshape to 600 x 300 among {len(events)} callbacks")
        self.assertCalls(events[reshapes[-1]].calls, [("glViewport", 0, 0, 600, 300)],
                         "reshape")
        frames = [event for event in events[reshapes[-1]:] if event.kind == "display"]
        self.assertTrue(frames, "no frame after the reshape")
        self.assertFrame(frames[0], 600, 300, False, "frame after the resize")
        self.assertQuiet(program)


if __name__ == "__main__":
    unittest.main()
