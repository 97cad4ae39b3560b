"""tarnwick-align as a process: point files in, table, JSON, CSV, files and
exit status out."""

import json
import math
import re
import os
import random
import struct
import subprocess
import tempfile
import unittest

ALIGN = os.environ.get("TARNWICK_ALIGN", "tarnwick-align")
UMEYAMA = os.environ.get("TARNWICK_UMEYAMA", "umeyama_reference")
EXAMPLES = os.environ.get("TARNWICK_EXAMPLES", os.path.join(os.path.dirname(__file__), "../../examples"))


def run(*args, cwd=None):
    return subprocess.run([ALIGN, *args], capture_output=True, text=True, cwd=cwd, timeout=120)


def rotation(axis, angle):
    n = math.sqrt(sum(a * a for a in axis))
    x, y, z = (a / n for a in axis)
    c, s = math.cos(angle), math.sin(angle)
    return [[c + x * x * (1 - c), x * y * (1 - c) - z * s, x * z * (1 - c) + y * s],
            [y * x * (1 - c) + z * s, c + y * y * (1 - c), y * z * (1 - c) - x * s],
            [z * x * (1 - c) - y * s, z * y * (1 - c) + x * s, c + z * z * (1 - c)]]


def apply(R, t, p, s=1.0):
    return [s * sum(R[i][j] * p[j] for j in range(3)) + t[i] for i in range(3)]


def write(folder, name, text):
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        f.write(text)
    return path


def lines(points, sep=" "):
    return "".join(sep.join(repr(c) for c in p) + "\n" for p in points)


class Scene:
    """A points B and their images A = s R B + t, with noise on A if asked."""

    def __init__(self, seed, n=40, noise=0.0, s=1.0):
        rng = random.Random(seed)
        self.R = rotation([rng.gauss(0, 1) for _ in range(3)], rng.uniform(0.2, 3.0))
        self.t = [rng.uniform(-5, 5) for _ in range(3)]
        self.s = s
        self.B = [[rng.uniform(-2, 2) for _ in range(3)] for _ in range(n)]
        self.A = [[c + rng.gauss(0, noise) for c in apply(self.R, self.t, p, s)] for p in self.B]

    def files(self, folder):
        return write(folder, "A.txt", lines(self.A)), write(folder, "B.txt", lines(self.B))

    def matrix(self):
        M = [[self.s * self.R[r][c] for c in range(3)] + [self.t[r]] for r in range(3)]
        return M + [[0.0, 0.0, 0.0, 1.0]]


def float32(value):
    return struct.unpack("f", struct.pack("f", value))[0]


def results_by_method(document):
    return {r["method"]: r for r in document["results"]}


class Recovery(unittest.TestCase):
    def test_exact_motions_within_float_accuracy(self):
        with tempfile.TemporaryDirectory() as folder:
            for seed in range(1, 6):
                scene = Scene(seed)
                a, b = scene.files(folder)
                out = run("--json", a, b)
                self.assertEqual(out.returncode, 0, out.stderr)
                document = json.loads(out.stdout)
                self.assertEqual(document["pairs"], 40)
                # The iterative method's approximation is beyond float rounding: a finding.
                self.assertEqual([w for w in document["warnings"]
                                  if not w.startswith("method 1 (Morvas) is off: ")], [])
                truth = scene.matrix()
                for method, result in results_by_method(document).items():
                    if method == "1":
                        continue  # an approximation even on exact data
                    worst = max(abs(result["matrix"][r][c] - truth[r][c])
                                for r in range(4) for c in range(4))
                    self.assertLess(worst, 2e-5, f"seed {seed} method {method}")
                    self.assertLess(result["rms"], 1e-5, f"seed {seed} method {method}")
                    self.assertLess(result["angle_to_reference_deg"], 1e-3)

    def test_reference_equals_umeyama_in_double(self):
        with tempfile.TemporaryDirectory() as folder:
            for seed, scale in ((11, False), (12, True), (13, True)):
                scene = Scene(seed, n=25, noise=0.05, s=1.7 if scale else 1.0)
                a, b = scene.files(folder)
                extra = ["--scale"] if scale else []
                out = run("--json", "--method", "reference", *extra, a, b)
                self.assertEqual(out.returncode, 0, out.stderr)
                (result,) = json.loads(out.stdout)["results"]
                peer = subprocess.run([UMEYAMA, a, b, *extra], capture_output=True, text=True, check=True)
                expected = [[float(v) for v in row.split()] for row in peer.stdout.splitlines()]
                for r in range(4):
                    for c in range(4):
                        self.assertAlmostEqual(result["matrix"][r][c], expected[r][c], delta=1e-12)
                if scale:
                    self.assertAlmostEqual(result["scale"], 1.7, delta=0.01)


class Outputs(unittest.TestCase):
    def test_json_table_and_csv_hold_the_same_numbers(self):
        a, b = os.path.join(EXAMPLES, "A.csv"), os.path.join(EXAMPLES, "B.txt")
        document = json.loads(run("--json", a, b).stdout)
        table = run(a, b).stdout.splitlines()
        csv_lines = run("--csv", a, b).stdout.splitlines()
        self.assertEqual(table[0], "pairs: 10")
        self.assertEqual(re.split(r"\s{2,}", table[1])[:4], ["method", "name", "model", "qw"])
        self.assertEqual(len(table), 2 + 6 + 1)
        self.assertTrue(table[-1].startswith("recommended: reference (double)"))
        columns = csv_lines[0].split(",")
        for result, row, csv_row in zip(document["results"], table[2:], csv_lines[1:]):
            # Cells are two spaces apart at least; a method's sigma cell is empty.
            cells = re.split(r"\s{2,}", row)
            if result["method"] != "reference":
                cells.insert(-2, "")
            self.assertEqual(cells[:3], [result["method"], result["name"], result["model"]])
            q = result["quaternion"]
            rounded = [q["w"], q["x"], q["y"], q["z"]] + result["axis"]
            self.assertEqual([float(c) for c in cells[3:10]], [float("%.6f" % v) for v in rounded])
            # Translation and scale to the last digit of the double.
            self.assertEqual([float(c) for c in cells[11:15]], result["translation"] + [result["scale"]])
            figures = [result["rms"], result["max"], result["excess_rms"], result["angle_to_reference_deg"]]
            self.assertEqual([float(c) for c in cells[15:19]], [float("%.6g" % v) for v in figures])
            if result["method"] == "reference":
                self.assertEqual(float(cells[19]), float("%.6g" % result["rotation_sigma_deg"]))
            self.assertEqual(cells[20], {"ok": "ok", "off": "OFF", "none": "unweighted"}[result["verdict"]])
            fields = dict(zip(columns, csv_row.split(",")))
            self.assertEqual(float(fields["rms"]), result["rms"])
            self.assertEqual(fields["verdict"], result["verdict"])
            self.assertEqual(fields["model"], result["model"])
            self.assertEqual(fields["recommended"], "1" if result["method"] == "reference" else "0")
            # The fastest by this run's own times: an ok method, if any.
            if fields["agrees_fastest"] == "1":
                self.assertEqual((fields["verdict"], fields["method"] != "reference"), ("ok", True))
            for r in range(4):
                for c in range(4):
                    self.assertEqual(float(fields[f"m{r}{c}"]), result["matrix"][r][c])
            self.assertEqual(float(fields["qw"]), q["w"])

    def test_matrix_and_apply_files(self):
        with tempfile.TemporaryDirectory() as folder:
            scene = Scene(21, n=12)
            a = write(folder, "A.txt", lines(scene.A))
            b = write(folder, "B.csv", "x,y,z\n" + lines(scene.B, ","))
            matrix, moved = os.path.join(folder, "M.txt"), os.path.join(folder, "moved.csv")
            out = run("--method", "2", "--matrix", matrix, "--apply", moved, a, b)
            self.assertEqual(out.returncode, 0, out.stderr)
            with open(matrix) as f:
                rows = [[float(v) for v in line.split()] for line in f]
            self.assertEqual(len(rows), 4)
            self.assertEqual(rows[3], [0, 0, 0, 1])
            with open(moved) as f:
                moved_lines = f.read().splitlines()
            # B's own lines, its header and commas; no note, which a table's
            # readers would take for data.
            self.assertEqual(moved_lines[0], "x,y,z")
            self.assertEqual(len(moved_lines), 13)
            for line, p in zip(moved_lines[1:], scene.A):
                for got, want in zip(map(float, line.split(",")), p):
                    self.assertAlmostEqual(got, want, delta=1e-5)
            # The matrix moves B as the file says.
            for p, line in zip(scene.B, moved_lines[1:]):
                q = [sum(rows[r][c] * p[c] for c in range(3)) + rows[r][3] for r in range(3)]
                for got, want in zip(map(float, line.split(",")), q):
                    self.assertAlmostEqual(got, want, delta=1e-5)

    def test_too_few_pairs_and_collinear_points_warn(self):
        with tempfile.TemporaryDirectory() as folder:
            cases = (
                ("1 2 3\n4 5 6\n", "1 2 3\n4 5 7\n", "fewer than three pairs"),
                ("0 0 0\n1 2 3\n2 4 6\n-1 -2 -3\n", "0 0 1\n1 0 0\n0 1 0\n1 1 1\n", "one line"),
            )
            for text_a, text_b, reason in cases:
                a, b = write(folder, "A.txt", text_a), write(folder, "B.txt", text_b)
                out = run(a, b)
                self.assertEqual(out.returncode, 0, out.stderr)
                self.assertIn("warning: ", out.stderr)
                self.assertIn(reason, out.stderr)
                document = json.loads(run("--json", a, b).stdout)
                self.assertEqual(len(document["warnings"]), 1)
                self.assertIn(reason, document["warnings"][0])


GOOD = "1 2 3\n4 5 6\n7 8 10\n"
BAD_INPUTS = (
    # label, A's text, B's text, the error line's text after the file name
    ("word", GOOD, "1 2 3\n4 five 6\n7 8 9\n", ':2:3: expected a number, found "five"'),
    ("two_fields", "1 2 3\n4 5\n7 8 9\n", GOOD, ":2:4: expected 3 numbers, found 2"),
    ("four_fields", GOOD, "1 2 3\n4 5 6\n7 8 9 1\n", ":3:7: expected 3 numbers, found 4"),
    ("nan", GOOD, "1 2 3\nnan 5 6\n7 8 9\n", ':2:1: expected a finite number, found "nan"'),
    ("infinity", "1 2 inf\n4 5 6\n7 8 9\n", GOOD, ':1:5: expected a finite number, found "inf"'),
    ("lengths", GOOD, "1 2 3\n4 5 6\n", ": 2 points, but {A} has 3"),
    ("no_points", "# nothing\n", GOOD, ": no points"),
)


class BadInput(unittest.TestCase):
    def test_each_error_exits_1_with_its_place_and_writes_nothing(self):
        with tempfile.TemporaryDirectory() as folder:
            for label, text_a, text_b, message in BAD_INPUTS:
                with self.subTest(label):
                    a, b = write(folder, "A.txt", text_a), write(folder, "B.txt", text_b)
                    bad = a if text_a != GOOD else b
                    kept = write(folder, "kept.txt", "the user's own file\n")
                    fresh = os.path.join(folder, "fresh.txt")
                    out = run("--matrix", kept, "--apply", fresh, a, b)
                    self.assertEqual(out.returncode, 1)
                    self.assertEqual(out.stdout, "")
                    self.assertEqual(out.stderr, bad + message.format(A=a) + "\n")
                    with open(kept) as f:
                        self.assertEqual(f.read(), "the user's own file\n")
                    self.assertEqual(sorted(os.listdir(folder)), ["A.txt", "B.txt", "kept.txt"])

    def test_missing_file(self):
        out = run("/nonexistent/A.txt", os.path.join(EXAMPLES, "B.txt"))
        self.assertEqual(out.returncode, 1)
        self.assertEqual(out.stderr, "/nonexistent/A.txt: cannot open: No such file or directory\n")
        with tempfile.TemporaryDirectory() as folder:  # a folder opens but cannot be read
            out = run(os.path.join(EXAMPLES, "A.csv"), folder)
            self.assertEqual(out.returncode, 1)
            self.assertEqual(out.stderr, folder + ": cannot read: Is a directory\n")

    def test_unwritable_output_exits_1_and_leaves_no_temporary(self):
        with tempfile.TemporaryDirectory() as folder:
            a, b = os.path.join(EXAMPLES, "A.csv"), os.path.join(EXAMPLES, "B.txt")
            out = run("--matrix", os.path.join(folder, "missing", "M.txt"), a, b)
            self.assertEqual(out.returncode, 1)
            self.assertEqual(out.stdout, "")
            self.assertIn("M.txt: cannot create", out.stderr)
            self.assertEqual(os.listdir(folder), [])


class Usage(unittest.TestCase):
    def test_help_lists_every_option(self):
        out = run("--help")
        self.assertEqual(out.returncode, 0)
        for option in ("--method", "--json", "--csv", "--matrix", "--apply", "--scale", "--weights",
                       "--residuals", "--targets", "--help"):
            self.assertIn(option, out.stdout)

    def test_usage_errors_exit_2(self):
        a, b = os.path.join(EXAMPLES, "A.csv"), os.path.join(EXAMPLES, "B.txt")
        cases = (
            # arguments, the first line of the message (None: CLI11's own)
            ((), None), ((a,), None), (("--method", "5", a, b), None),
            (("--json", "--csv", a, b), None), (("--bogus", a, b), None),
            (("--matrix", "", a, b), "--matrix must not be empty"),
            (("--apply", "", a, b), "--apply must not be empty"),
            (("--matrix", "-", "--apply", "/dev/stdout", a, b),
             "--matrix and --apply cannot both write to standard output"),
            (("--apply", "-", "--json", a, b),
             "--apply and --json cannot both write to standard output"),
        )
        for args, message in cases:
            with self.subTest(args=args):
                out = run(*args)
                self.assertEqual(out.returncode, 2, out.stderr)
                self.assertEqual(out.stdout, "")
                self.assertNotEqual(out.stderr, "")
                if message:
                    self.assertEqual(out.stderr.splitlines()[0], message)

    def test_version(self):
        out = run("--version")
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertRegex(out.stdout, r"^tarnwick-align \d+\.\d+(\.\d+)*\n$")


if __name__ == "__main__":
    unittest.main()
