"""tarnwick-align's figures against a motion known here: the angle in degrees,
the axis and the quaternion with its sign and convention, the angle between a
method and the reference, and which estimate the files get without --method."""

import json
import math
import os
import random
import subprocess
import tempfile
import unittest

from processes import ALIGN, TIMEOUT, write


def rotation(axis, angle):
    n = math.sqrt(sum(a * a for a in axis))
    x, y, z = (a / n for a in axis)
    c, s = math.cos(angle), math.sin(angle)
    return [[c + x * x * (1 - c), x * y * (1 - c) - z * s, x * z * (1 - c) + y * s],
            [y * x * (1 - c) + z * s, c + y * y * (1 - c), y * z * (1 - c) - x * s],
            [z * x * (1 - c) - y * s, z * y * (1 - c) + x * s, c + z * z * (1 - c)]]


def quaternion_matrix(q):
    """The rotation of a unit quaternion, entry (0, 1) = 2 (xy - wz)."""
    w, x, y, z = q["w"], q["x"], q["y"], q["z"]
    return [[1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)],
            [2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)],
            [2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)]]


def scene(folder, axis, degrees, noise, seed=3, n=30):
    """A.txt = R B.txt + t, with noise on A; the files' paths."""
    rng = random.Random(seed)
    R = rotation(axis, math.radians(degrees))
    t = [12.5, -40.0, 7.25]
    B = [[rng.uniform(-3, 3) for _ in range(3)] for _ in range(n)]
    A = [[sum(R[i][j] * p[j] for j in range(3)) + t[i] + rng.gauss(0, noise) for i in range(3)]
         for p in B]
    text = lambda points: "".join("%r %r %r\n" % tuple(p) for p in points)
    return write(folder, "A.txt", text(A)), write(folder, "B.txt", text(B))


def run_json(*args):
    done = subprocess.run([ALIGN, "--json", *args], capture_output=True, text=True,
                          timeout=TIMEOUT)
    assert done.returncode == 0, done.stderr
    return {row["method"]: row for row in json.loads(done.stdout)["results"]}


class Figures(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="tarnwick-align-")
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", self.folder]))

    def test_angle_axis_and_quaternion_describe_the_known_rotation(self):
        axis = [1 / 3, -2 / 3, 2 / 3]
        for degrees in (35.0, 170.0):
            rows = run_json(*scene(self.folder, axis, degrees, noise=0.0))
            for method, row in rows.items():
                with self.subTest(degrees=degrees, method=method):
                    # The iterative method only approximates, even on exact pairs.
                    tolerance = 1.0 if method == "1" else 1e-3
                    self.assertAlmostEqual(row["angle_deg"], degrees, delta=tolerance)
                    for got, want in zip(row["axis"], axis):
                        self.assertAlmostEqual(got, want, delta=tolerance / 10)
                    q = row["quaternion"]
                    self.assertGreaterEqual(q["w"], 0)
                    self.assertAlmostEqual(q["w"], math.cos(math.radians(degrees) / 2),
                                           delta=tolerance / 50)
                    # The quaternion is the matrix's rotation, in the stated convention.
                    R = quaternion_matrix(q)
                    for r in range(3):
                        for c in range(3):
                            self.assertAlmostEqual(R[r][c], row["matrix"][r][c] / row["scale"],
                                                   delta=1e-5)

    def test_the_angle_to_the_reference_is_the_angle_between_the_rotations(self):
        rows = run_json(*scene(self.folder, [0.2, 1, -0.4], 60.0, noise=0.05))
        reference = rows["reference"]["quaternion"]
        self.assertEqual(rows["reference"]["angle_to_reference_deg"], 0)
        for method in "01234":
            with self.subTest(method=method):
                # The rotation from the reference's to the method's, conj(r) q.
                q, r = rows[method]["quaternion"], reference
                w = r["w"] * q["w"] + r["x"] * q["x"] + r["y"] * q["y"] + r["z"] * q["z"]
                v = [r["w"] * q["x"] - r["x"] * q["w"] - r["y"] * q["z"] + r["z"] * q["y"],
                     r["w"] * q["y"] - r["y"] * q["w"] - r["z"] * q["x"] + r["x"] * q["z"],
                     r["w"] * q["z"] - r["z"] * q["w"] - r["x"] * q["y"] + r["y"] * q["x"]]
                expected = math.degrees(2 * math.atan2(math.sqrt(sum(c * c for c in v)), abs(w)))
                # The command measures between matrices; a float one is a rotation to rounding.
                self.assertAlmostEqual(rows[method]["angle_to_reference_deg"], expected,
                                       delta=1e-5 + 1e-4 * expected)
        self.assertGreater(rows["1"]["angle_to_reference_deg"], 1e-3)

    def test_without_a_method_the_files_get_the_reference(self):
        a, b = scene(self.folder, [0.2, 1, -0.4], 60.0, noise=0.05)
        rows = run_json(a, b)
        matrix, moved = os.path.join(self.folder, "M.txt"), os.path.join(self.folder, "P.txt")
        done = subprocess.run([ALIGN, "--matrix", matrix, "--apply", moved, a, b],
                              capture_output=True, text=True, timeout=TIMEOUT)
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(matrix) as file:
            written = [[float(v) for v in line.split()] for line in file]
        self.assertEqual(written, rows["reference"]["matrix"])  # every digit of the double
        self.assertNotEqual(written, rows["2"]["matrix"])
        # B moved in double: as many decimals as B's numbers have, 17 significant digits.
        M = written
        with open(b) as file_b, open(moved) as file_moved:
            moved_lines = [line for line in file_moved if not line.startswith("#")]
            b_lines = file_b.readlines()
        self.assertEqual(len(moved_lines), len(b_lines))
        for line_b, line_moved in zip(b_lines, moved_lines):
            p = [float(v) for v in line_b.split()]
            want = [sum(M[i][j] * p[j] for j in range(3)) + M[i][3] for i in range(3)]
            for got, expected in zip(map(float, line_moved.split()), want):
                self.assertAlmostEqual(got, expected, delta=1e-12 * max(1, abs(expected)))


if __name__ == "__main__":
    unittest.main()
