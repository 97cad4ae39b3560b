"""--apply in each command, judged against numpy: coordinates wherever their
fields stand, every row written, and a failed write never a success."""

import os
import subprocess
import tempfile
import unittest

import numpy

ALIGN = os.environ.get("TARNWICK_ALIGN", "tarnwick-align")
SUPERPOSE = os.environ.get("TARNWICK_SUPERPOSE", "tarnwick-superpose")


def run(command, *args):
    return subprocess.run([command, *args], capture_output=True, text=True, timeout=120)


def write(folder, name, text):
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        f.write(text)
    return path


def read(path):
    with open(path) as f:
        return f.read()


def rotation(axis, degrees):
    axis = numpy.asarray(axis, float) / numpy.linalg.norm(axis)
    x, y, z = axis
    K = numpy.array([[0, -z, y], [z, 0, -x], [-y, x, 0]])
    a = numpy.radians(degrees)
    return numpy.eye(3) + numpy.sin(a) * K + (1 - numpy.cos(a)) * K @ K


def fitted(A, B):
    """numpy's least-squares rotation and translation carrying B onto A."""
    a, b = A.mean(axis=0), B.mean(axis=0)
    U, _, Vt = numpy.linalg.svd((A - a).T @ (B - b))
    D = numpy.diag([1, 1, numpy.sign(numpy.linalg.det(U @ Vt))])
    R = U @ D @ Vt
    return R, a - R @ b


def scene(n=9, seed=3):
    """B with 9 decimals, A = B turned and shifted with noise: the fit is not exact."""
    rng = numpy.random.default_rng(seed)
    B = numpy.round(rng.uniform(-50, 50, (n, 3)), 9)
    A = B @ rotation([1, 2, 3], 40).T + [10, -20, 5] + rng.normal(0, 0.01, (n, 3))
    return A, B


def points_text(points):
    return "".join(" ".join(repr(float(c)) for c in p) + "\n" for p in points)


class FieldsInAnyOrder(unittest.TestCase):
    """The moved coordinates go into their own fields whatever the order the
    fields stand in: a survey table N,E,H read as E,N,H, and a PLY that
    declares y before x."""

    def check_moved(self, moved, A, B, in_float):
        # tarnwick-superpose fits the points rounded to float, then moves the file's own.
        R, t = fitted(*(numpy.float32(P).astype(float) for P in (A, B))) if in_float else fitted(A, B)
        expected = B @ R.T + t
        self.assertEqual(moved.shape, expected.shape)
        self.assertLess(numpy.abs(moved - expected).max(), 2e-9)

    def survey(self, folder, B):
        lines = ["Point,N,E,H"] + [f"P{i},{n:.9f},{e:.9f},{h:.9f}" for i, (e, n, h) in enumerate(B)]
        return write(folder, "survey.csv", "\n".join(lines) + "\n")

    def ply(self, folder, B):
        header = ("ply\nformat ascii 1.0\nelement vertex %d\nproperty uchar red\n"
                  "property float y\nproperty double x\nproperty double z\n"
                  "element face 1\nproperty list uchar int vertex_indices\nend_header\n" % len(B))
        body = "".join(f"7 {y:.9f} {x:.9f} {z:.9f}\n" for x, y, z in B) + "3 0 1 2\n"
        return write(folder, "mesh.ply", header + body)

    def read_survey(self, path, n):
        lines = read(path).splitlines()
        self.assertEqual(lines[1], "Point,N,E,H")
        rows = [line.split(",") for line in lines[2:]]
        self.assertEqual([r[0] for r in rows], [f"P{i}" for i in range(n)])
        return numpy.array([[float(r[2]), float(r[1]), float(r[3])] for r in rows])

    def read_ply(self, path, n):
        lines = read(path).splitlines()
        body = lines[lines.index("end_header") + 1:]
        self.assertEqual(len(body), n + 1)
        self.assertEqual(body[-1], "3 0 1 2")
        rows = [line.split() for line in body[:n]]
        self.assertEqual({r[0] for r in rows}, {"7"})
        return numpy.array([[float(r[2]), float(r[1]), float(r[3])] for r in rows])

    def test_align_and_superpose_write_every_field_of_every_row(self):
        A, B = scene()
        with tempfile.TemporaryDirectory() as folder:
            a = write(folder, "design.txt", points_text(A))
            for make, options, reader in ((self.survey, ["--columns-b", "E,N,H"], self.read_survey),
                                          (self.ply, [], self.read_ply)):
                b = make(folder, B)
                for command, method in ((ALIGN, "reference"), (SUPERPOSE, "2")):
                    with self.subTest(os.path.basename(b), command=os.path.basename(command)):
                        out = os.path.join(folder, "out" + os.path.splitext(b)[1])
                        done = run(command, a, b, "--method", method, *options, "--apply", out)
                        self.assertEqual(done.returncode, 0, done.stderr)
                        self.check_moved(reader(out, len(B)), A, B, command == SUPERPOSE)

    def test_a_column_chosen_twice_is_a_usage_error(self):
        A, B = scene()
        with tempfile.TemporaryDirectory() as folder:
            a = write(folder, "design.txt", points_text(A))
            done = run(ALIGN, a, self.survey(folder, B), "--columns-b", "E,E,H", "--apply",
                       os.path.join(folder, "out.csv"))
            self.assertEqual(done.returncode, 2)
            self.assertIn('three different columns are expected, not "E,E,H"', done.stderr)
            self.assertFalse(os.path.exists(os.path.join(folder, "out.csv")))


if __name__ == "__main__":
    unittest.main()
