"""tarnwick-align on data that look real, each case against an oracle in double
written here: the rows' accuracy after conditioning, the verdicts, the
residuals with their leave-one-out check, the weights, and the rotation
covariance and target error against Monte-Carlo runs of the same setting."""

import csv
import io
import json
import math
import os
import re
import subprocess
import tempfile
import unittest

import numpy
from scipy.spatial.transform import Rotation

from processes import ALIGN, TIMEOUT, write

FLOAT_METHODS = ("0", "1", "2", "3", "4")


def run(*args):
    return subprocess.run([ALIGN, *args], capture_output=True, text=True, timeout=TIMEOUT)


def run_json(*args):
    done = run("--json", *args)
    assert done.returncode == 0, done.stderr
    document = json.loads(done.stdout)
    return document, {row["method"]: row for row in document["results"]}, done.stderr


def save(folder, name, points, fmt="%.17g"):
    path = os.path.join(folder, name)
    numpy.savetxt(path, numpy.asarray(points), fmt=fmt)
    return path


def rotation(axis, degrees):
    return Rotation.from_rotvec(numpy.radians(degrees) * numpy.asarray(axis, float)
                                / numpy.linalg.norm(axis)).as_matrix()


def fit(A, B, w=None, scale=False):
    """The weighted least-squares motion of B onto A in double by the SVD, as
    (R, t, s, rms): an oracle independent of the command's eigenvector solve."""
    w = numpy.ones(len(A)) if w is None else numpy.asarray(w, float)
    W = w.sum()
    ca, cb = w @ A / W, w @ B / W
    a, b = A - ca, B - cb
    U, S, Vt = numpy.linalg.svd((w[:, None] * a).T @ b)
    d = numpy.sign(numpy.linalg.det(U @ Vt))
    R = U @ numpy.diag([1, 1, d]) @ Vt
    s = (S[0] + S[1] + d * S[2]) / (w * (b * b).sum(axis=1)).sum() if scale else 1.0
    t = ca - s * R @ cb
    rms = math.sqrt((w * ((A - (s * B @ R.T + t)) ** 2).sum(axis=1)).sum() / W)
    return R, t, s, rms


def motion(row):
    M = numpy.array(row["matrix"])
    return M[:3, :3] / row["scale"], M[:3, 3], row["scale"]


def angle_deg(R1, R2):
    return math.degrees(Rotation.from_matrix(R1.T @ R2).magnitude())


def spread(points):
    return math.sqrt(((points - points.mean(axis=0)) ** 2).sum(axis=1).mean())


def scene(rng, B, R, t, noise, s=1.0):
    return s * B @ R.T + t + rng.normal(0, noise, B.shape), B


# What float rounding leaves of an exact fit, in spreads of A: more for a thin rod,
# whose rotation about its axis is held by its width alone.
FLOAT_RMS = {"thin rod, exact": 1e-5}


# name, (A, B), --scale, exact (no noise), well-posed
def cases():
    rng = numpy.random.default_rng(2024)
    design = rng.uniform(-400, 400, (12, 3)) * [1, 1, 0.05]
    grid = numpy.array([1.2e6, 1.05e7, 310.0])
    mesh = rng.normal(size=(100000, 3))
    planar = rng.uniform(-5, 5, (30, 3)) * [1, 1, 0]
    line = numpy.outer(rng.uniform(-3, 3, 20), [1, -2, 0.5]) + [4, 1, -2]
    rod = rng.uniform(-3, 3, (6, 3)) * [1, 0.01, 0.01]
    blob = rng.normal(size=(300, 3)) * [4, 2, 1]
    half = rotation([1, -2, 0.5], 180 - 5e-5)
    turn = rotation([0.2, 0.3, 1], 21)
    return [
        ("survey design to grid", scene(rng, design, turn, grid, 0.001), False, False, True),
        ("survey design to grid, exact", scene(rng, design, turn, grid, 0), False, True, True),
        ("survey grid to grid", scene(rng, design + [1.19e6, 1.06e7, 300], turn, [3e5, -2.2e5, 8],
                                      0.001), False, False, True),
        ("mesh far off, scale 4", scene(rng, mesh + 100 * spread(mesh), rotation([1, 1, 1], 70),
                                        [5, -3, 2], 0.001, s=4), True, False, True),
        ("half-turn", scene(rng, blob, half, [10, 20, -5], 0.01), False, False, True),
        ("half-turn, exact", scene(rng, blob, half, [10, 20, -5], 0), False, True, True),
        ("planar", scene(rng, planar, turn, [1, 2, 3], 0.01), False, False, True),
        ("planar, exact", scene(rng, planar, turn, [1, 2, 3], 0), False, True, True),
        ("at 1e30, exact", scene(rng, blob[:20] * 1e30, turn, [5e29, 0, 0], 0), False, True, True),
        ("at 1e-30, exact", scene(rng, blob[:20] * 1e-30, turn, 0, 0), False, True, True),
        ("thin rod, exact", scene(rng, rod, turn, [0, 1, 0], 0), False, True, True),
        ("collinear", scene(rng, line, turn, [0, 1, 0], 0), False, True, False),
        ("two pairs", scene(rng, blob[:2], turn, [0, 1, 0], 0), False, True, False),
        ("two identical pairs", (blob[:2], blob[:2]), False, True, False),
    ]


class RealData(unittest.TestCase):
    def test_every_row_against_a_double_oracle(self):
        with tempfile.TemporaryDirectory() as folder:
            for name, (A, B), scale, exact, well_posed in cases():
                with self.subTest(name):
                    a, b = save(folder, "A.txt", A), save(folder, "B.txt", B)
                    _, rows, _ = run_json(*(["--scale"] if scale else []), a, b)
                    self.check_rows(rows, A, B, scale, exact, well_posed, FLOAT_RMS.get(name, 1e-6))

    def check_rows(self, rows, A, B, scale, exact, well_posed, float_rms):
        size = spread(A)
        optimum = {"similarity": fit(A, B, scale=True), "rigid": fit(A, B)}
        R_opt, t_opt, s_opt, rms_opt = optimum["similarity" if scale else "rigid"]
        reference = rows["reference"]
        R_ref, t_ref, s_ref = motion(reference)
        self.assertEqual(reference["model"], "similarity" if scale else "rigid")
        self.assertAlmostEqual(reference["rms"], rms_opt, delta=1e-9 * size)
        if well_posed:
            self.assertLess(numpy.abs(t_ref - t_opt).max(), 1e-9 * numpy.abs(t_opt).max() + 1e-12 * size)
        for method in FLOAT_METHODS:
            row = rows[method]
            R, t, s = motion(row)
            model = "similarity" if scale and method in "24" else "rigid"
            self.assertEqual(row["model"], model, method)
            R_best, t_best, s_best, rms_best = optimum[model]
            if model == "rigid":
                self.assertEqual(row["scale"], 1)
            # Where the row puts B's centroid: the translation the conditioning composes.
            centre = B.mean(axis=0)
            landed = s * R @ centre + t - (s_best * R_best @ centre + t_best)
            self.assertLess(numpy.abs(landed).max(), 1e-5 * size, method)
            if method == "1":
                continue  # an approximation; its verdict is checked below
            if method == "0" and not exact:
                continue  # it weighs directions, not distances: another estimate on noise
            self.assertLessEqual(row["rms"], 1.01 * rms_best + float_rms * size, method)
            if model == "similarity":
                self.assertAlmostEqual(s / s_best, 1, delta=1e-5)
            if well_posed and numpy.abs(centre).max() < size:
                self.assertLess(numpy.abs(t - t_best).max(), 1e-5 * size, method)
            if exact and well_posed:
                self.assertEqual(row["verdict"], "ok", method)
        # The iterative method, where it is plainly off the optimum of its model:
        # beyond ten of the reference's own sigma in angle, or far above an exact fit's zero.
        if scale:
            return  # judged against the rigid optimum, which no row shows
        morvas = rows["1"]
        plainly_off = (morvas["angle_to_reference_deg"] > 10 * reference["rotation_sigma_deg"]
                       if not exact else morvas["rms"] > 1e-3 * size)
        if well_posed and plainly_off:
            self.assertEqual(morvas["verdict"], "off")

    def test_identical_lists_give_the_identity_and_outputs_read_back_at_1e30(self):
        with tempfile.TemporaryDirectory() as folder:
            B = numpy.random.default_rng(5).normal(size=(20, 3)) * 1e30
            same = save(folder, "B.txt", B[:2])
            _, rows, _ = run_json("--method", "reference", same, same)
            self.assertEqual(rows["reference"]["matrix"], numpy.eye(4).tolist())
            A = B @ rotation([1, 0, 1], 40).T + 3e29
            a, b = save(folder, "A.txt", A), save(folder, "B.txt", B)
            matrix, moved = os.path.join(folder, "M.txt"), os.path.join(folder, "moved.txt")
            for method in ("2", "reference"):
                done = run("--method", method, "--matrix", matrix, "--apply", moved, a, b)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertTrue(numpy.isfinite(numpy.loadtxt(matrix)).all())
                back = numpy.loadtxt(moved)
                self.assertLess(numpy.abs(back - A).max(), 1e-5 * spread(A), method)


def residuals(path):
    with open(path) as file:
        return list(csv.DictReader(file))


class Residuals(unittest.TestCase):
    def test_a_displaced_pair_stands_out_and_leave_one_out_is_a_refit(self):
        rng = numpy.random.default_rng(77)
        with tempfile.TemporaryDirectory() as folder:
            for n, displaced, shift in ((10, 6, [0.3, -0.2, 0.25]), (1000, 517, [0.05, 0.06, -0.04])):
                with self.subTest(pairs=n):
                    B = rng.uniform(-10, 10, (n, 3))
                    A = B @ rotation([1, 2, 3], 50).T + [7, 8, 9] + rng.normal(0, 0.01, (n, 3))
                    A[displaced] += shift
                    # A comment and a header before A's points: its lines are not B's.
                    a = write(folder, "A.txt", "# survey\nx y z\n" + "".join(
                        "%r %r %r\n" % tuple(p) for p in A))
                    b = save(folder, "B.txt", B)
                    out = os.path.join(folder, "R.csv")
                    done = run("--residuals", out, a, b)
                    self.assertEqual(done.returncode, 0, done.stderr)
                    self.assertIn(f"warning: 1 pair stands out from the fit of the others: "
                                  f"pair {displaced} ({a}:{displaced + 3}, {b}:{displaced + 1})",
                                  done.stderr)
                    table = residuals(out)
                    self.assertEqual(list(table[0]), ["pair", "line_a", "line_b", "method0", "method1",
                                                      "method2", "method3", "method4", "reference",
                                                      "dx", "dy", "dz", "leave_one_out", "outlier"])
                    self.assertEqual([int(r["pair"]) for r in table if r["outlier"] == "1"], [displaced])
                    self.assertEqual([(int(r["line_a"]), int(r["line_b"])) for r in table[:2]],
                                     [(3, 1), (4, 2)])
                    R, t, _, _ = fit(A, B)
                    for k in sorted({0, displaced, n - 1, n // 2}):
                        self.assertAlmostEqual(float(table[k]["reference"]),
                                               numpy.linalg.norm(A[k] - (R @ B[k] + t)), delta=1e-9)
                        keep = numpy.arange(n) != k
                        R_k, t_k, _, _ = fit(A[keep], B[keep])
                        self.assertAlmostEqual(float(table[k]["leave_one_out"]),
                                               numpy.linalg.norm(A[k] - (R_k @ B[k] + t_k)), delta=1e-9)

    def test_clean_pairs_stand_out_nowhere(self):
        rng = numpy.random.default_rng(78)
        far = numpy.vstack([rng.uniform(-1, 1, (7, 3)), [[20, 5, -3]]])  # one pair of high leverage
        with tempfile.TemporaryDirectory() as folder:
            for name, B, noise in (("12 pairs", rng.normal(size=(12, 3)) * 5, 0.01),
                                   ("2000 pairs", rng.normal(size=(2000, 3)) * 5, 0.01),
                                   # Exact: rounding alone, far larger at the far points.
                                   ("exact", numpy.abs(rng.normal(size=(60, 3))) ** 3 * 1e3, 0),
                                   ("one far pair", far, 0.01)):
                with self.subTest(name):
                    A = B @ rotation([3, 1, 0], 120).T + rng.normal(0, noise, B.shape) + 1e4
                    out = os.path.join(folder, "R.csv")
                    done = run("--method", "reference", "--residuals", out,
                               save(folder, "A.txt", A), save(folder, "B.txt", B))
                    self.assertEqual(done.returncode, 0, done.stderr)
                    self.assertNotIn("stands out", done.stderr)
                    self.assertEqual({r["outlier"] for r in residuals(out)}, {"0"})


class Weights(unittest.TestCase):
    def setUp(self):
        rng = numpy.random.default_rng(31)
        self.n = 40
        self.B = rng.normal(size=(self.n, 3)) * [6, 3, 2]
        self.w = rng.uniform(0.1, 4, self.n)
        self.w[[4, 9, 33]] = 0
        noise = rng.normal(size=(self.n, 3)) * (0.02 / numpy.sqrt(self.w + 0.01))[:, None]
        self.A = 1.5 * self.B @ rotation([1, -1, 2], 75).T + [3, -4, 5] + noise
        self.A[9] += 50  # weight 0: must not matter

    def test_weighted_rows_equal_an_independent_weighted_fit(self):
        with tempfile.TemporaryDirectory() as folder:
            a, b = save(folder, "A.txt", self.A), save(folder, "B.txt", self.B)
            weights = save(folder, "W.txt", self.w)
            for scale in (False, True):
                with self.subTest(scale=scale):
                    _, rows, _ = run_json("--weights", weights, *(["--scale"] if scale else []), a, b)
                    # SciPy's rotation of the weighted-centred points, as a second oracle.
                    W = self.w.sum()
                    centred_A = self.A - self.w @ self.A / W
                    centred_B = self.B - self.w @ self.B / W
                    scipy_R = Rotation.align_vectors(centred_A, centred_B, weights=self.w)[0].as_matrix()
                    R_opt, t_opt, s_opt, rms_opt = fit(self.A, self.B, self.w, scale)
                    self.assertLess(angle_deg(scipy_R, R_opt), 1e-9)
                    R, t, s = motion(rows["reference"])
                    self.assertLess(angle_deg(R, R_opt), 1e-9)
                    self.assertLess(numpy.abs(t - t_opt).max(), 1e-9 * numpy.abs(t_opt).max())
                    self.assertAlmostEqual(s, s_opt, delta=1e-12)
                    self.assertAlmostEqual(rows["reference"]["rms"], rms_opt, delta=1e-12)
                    rigid_rms = fit(self.A, self.B, self.w)[3]
                    for method in "234":
                        R, t, s = motion(rows[method])
                        similarity = scale and method != "3"
                        self.assertTrue(rows[method]["weighted"])
                        self.assertLess(angle_deg(R, R_opt), 1e-4, method)
                        self.assertLessEqual(rows[method]["rms"], 1.01 * (rms_opt if similarity else rigid_rms))
                        if similarity:
                            self.assertAlmostEqual(s / s_opt, 1, delta=1e-5)
                    for method in "01":
                        self.assertEqual((rows[method]["weighted"], rows[method]["verdict"]),
                                         (False, "none"))
            # One a line as numpy.savetxt writes them, or a CSV row with a comment, alike.
            row = write(folder, "W.csv", "weight\n" + ", ".join(map(repr, self.w)) + "  # a row\n")
            _, rows_from_row, _ = run_json("--weights", row, "--scale", a, b)
            self.assertEqual(rows_from_row["reference"]["matrix"], rows["reference"]["matrix"])
            table = run("--weights", weights, a, b).stdout.splitlines()
            self.assertEqual([line.split()[0] for line in table if " unweighted " in line], ["0", "1"])

    def test_zero_weights_equal_dropping_the_pairs(self):
        keep = self.w > 0
        with tempfile.TemporaryDirectory() as folder:
            weighted, rows_w, _ = run_json("--weights", save(folder, "W.txt", self.w),
                                           save(folder, "A.txt", self.A), save(folder, "B.txt", self.B))
            ones = numpy.where(keep, 1.0, 0.0)
            _, rows_0, _ = run_json("--weights", save(folder, "W1.txt", ones),
                                    save(folder, "A.txt", self.A), save(folder, "B.txt", self.B))
            _, rows_d, _ = run_json(save(folder, "A.txt", self.A[keep]), save(folder, "B.txt", self.B[keep]))
            for method in ("2", "3", "4", "reference"):
                dropped = numpy.array(rows_d[method]["matrix"])
                self.assertLess(numpy.abs(numpy.array(rows_0[method]["matrix"]) - dropped).max(),
                                1e-12 * numpy.abs(dropped).max(), method)
                self.assertAlmostEqual(rows_0[method]["rms"], rows_d[method]["rms"], delta=1e-12)
            self.assertEqual(weighted["pairs"], self.n)

    def test_bad_weights_are_bad_input(self):
        with tempfile.TemporaryDirectory() as folder:
            a, b = save(folder, "A.txt", self.A[:3]), save(folder, "B.txt", self.B[:3])
            cases = (
                ("1\n-2\n3\n", ":2:1: a weight must not be negative, found \"-2\""),
                ("1\nnan\n3\n", ":2:1: expected a finite number, found \"nan\""),
                ("weight\n1\n 1e999\n3\n", ":3:2: number out of the range of double: \"1e999\""),
                ("1\n2 x\n3\n", ":2:3: expected a number, found \"x\""),
                ("1\nheavy\n3\n", ":2:1: expected a number, found \"heavy\""),
                ("0\n0\n# none\n0\n", ": every weight is zero"),
                ("1\n2\n", ": 2 weights, but there are 3 pairs"),
                ("1\n2\n3\n4\n", ": 4 weights, but there are 3 pairs"),
                ("1e308\n1e308\n1\n", ": the weights' sum is beyond the range of double"),
                ("# nothing\n", ": no weights"),
            )
            for text, message in cases:
                with self.subTest(text):
                    weights = write(folder, "W.txt", text)
                    done = run("--weights", weights, a, b)
                    self.assertEqual((done.returncode, done.stdout), (1, ""))
                    self.assertEqual(done.stderr, weights + message + "\n")
            self.assertEqual(run("--weights", "-", "--targets", "-", a, b).returncode, 2)


def monte_carlo(B, R, t, s, sigma, w, trials, targets, seed):
    """The covariance of the least-squares rotation vector and the RMS error at
    each target, over trials of isotropic noise of sigma / sqrt(w) on A."""
    rng = numpy.random.default_rng(seed)
    W = w.sum()
    As = (s * B @ R.T + t)[None] + rng.normal(size=(trials, *B.shape)) * (sigma / numpy.sqrt(w))[None, :, None]
    centre_A, centre_B = numpy.einsum("n,tni->ti", w, As) / W, w @ B / W
    b = B - centre_B
    H = numpy.einsum("n,tni,nj->tij", w, As - centre_A[:, None], b)
    U, S, Vt = numpy.linalg.svd(H)
    d = numpy.sign(numpy.linalg.det(U @ Vt))
    Rs = U @ (numpy.stack([numpy.ones_like(d), numpy.ones_like(d), d], axis=1)[:, :, None] * Vt)
    scales = (numpy.einsum("tij,tij->t", Rs, H) / (w * (b * b).sum(axis=1)).sum()) if s != 1 else numpy.ones(trials)
    covariance = numpy.cov(Rotation.from_matrix(Rs @ R.T).as_rotvec().T)
    errors = []
    for target in targets:
        landed = scales[:, None] * numpy.einsum("tij,j->ti", Rs, target - centre_B) + centre_A
        errors.append(math.sqrt(((landed - (s * R @ target + t)) ** 2).sum(axis=1).mean()))
    return covariance, errors


class Uncertainty(unittest.TestCase):
    def test_covariance_and_target_error_agree_with_monte_carlo(self):
        rng = numpy.random.default_rng(8)
        targets = numpy.array([[0, 0, 0], [25, 0, 0], [0, 12, 6], [-15, 10, 10]], float)
        cases = (
            # name, pairs, their spread by axis, weights, --scale
            ("rigid", 40, [8, 3, 1], None, False),
            ("similarity", 30, [6, 3, 1], None, True),
            ("weighted similarity", 30, [5, 3, 2], rng.uniform(0.2, 3, 30), True),
        )
        with tempfile.TemporaryDirectory() as folder:
            for name, n, axes, w, scale in cases:
                with self.subTest(name):
                    B = rng.normal(size=(n, 3)) * axes
                    w_or_1 = numpy.ones(n) if w is None else w
                    A = (2.5 if scale else 1) * B @ rotation([0.3, -0.5, 1], 130).T + [10, -4, 2]
                    A += rng.normal(size=A.shape) * (0.05 / numpy.sqrt(w_or_1))[:, None]
                    args = ["--method", "reference", "--targets", save(folder, "T.txt", targets)]
                    args += (["--weights", save(folder, "W.txt", w)] if w is not None else [])
                    args += ["--scale"] if scale else []
                    document, rows, _ = run_json(*args, save(folder, "A.txt", A), save(folder, "B.txt", B))
                    reference = rows["reference"]
                    C = numpy.array(reference["rotation_covariance"])
                    self.assertAlmostEqual(reference["rotation_sigma_deg"],
                                           math.degrees(math.sqrt(numpy.trace(C))), delta=1e-12)
                    # The same setting: the command's fit, its noise estimate, B as it is.
                    R, t, s = motion(reference)
                    sigma2 = reference["rms"] ** 2 * w_or_1.sum() / (3 * n - (7 if scale else 6))
                    C_mc, errors = monte_carlo(B, R, t, s, math.sqrt(sigma2), w_or_1, 4000, targets, seed=9)
                    self.assertLess(numpy.linalg.norm(C - C_mc) / numpy.linalg.norm(C_mc), 0.1)
                    for target, found, expected in zip(targets, document["targets"], errors):
                        self.assertEqual(found["point"], target.tolist())
                        self.assertLess(numpy.abs(numpy.array(found["mapped"]) - (s * R @ target + t)).max(), 1e-9)
                        self.assertAlmostEqual(found["tre"] / expected, 1, delta=0.1)
                    if w is None:
                        # SciPy's sensitivity times the noise variance over the scale, the
                        # formula itself; the noise variance has 3n - 7 degrees of freedom with a scale.
                        centred_A, centred_B = A - A.mean(axis=0), B - B.mean(axis=0)
                        sensitivity = Rotation.align_vectors(centred_A, centred_B, return_sensitivity=True)[2]
                        numpy.testing.assert_allclose(C, sigma2 / s * sensitivity, rtol=0,
                                                      atol=1e-9 * numpy.abs(C).max())


class Verdicts(unittest.TestCase):
    def test_an_off_row_is_marked_everywhere_and_the_run_ends_with_the_recommendation(self):
        A, B = cases()[4][1]  # the noisy half-turn, where the iterative method is off
        with tempfile.TemporaryDirectory() as folder:
            a, b = save(folder, "A.txt", A), save(folder, "B.txt", B)
            table = run(a, b)
            off = [line for line in table.stdout.splitlines() if line.startswith("1 ")]
            self.assertIn(" OFF ", off[0])
            self.assertIn("warning: method 1 (Morvas) is off: ", table.stderr)
            last = table.stdout.splitlines()[-1]
            self.assertRegex(last, r"^recommended: reference \(double\); the fastest method that "
                                   r"agrees with it: method [0-4] \(\w+\), \d+ ns a call$")
            for form in ("--json", "--csv"):
                done = run(form, a, b)
                self.assertEqual(done.stderr.splitlines()[-1].split(";")[0], "recommended: reference (double)")
                self.assertNotIn("recommended", done.stdout.splitlines()[-1])
            document = json.loads(run("--json", a, b).stdout)
            self.assertEqual(document["recommended"], "reference")
            rows = {row["method"]: row for row in document["results"]}
            self.assertEqual(rows["1"]["verdict"], "off")
            # The limits the warning states are the documented ones: the reference's
            # sigma, and its RMS over sqrt(2 dof), both far above the float floor here.
            reference = rows["reference"]
            angle_limit, rms_limit = map(float, re.search(
                r"where the data resolve ([0-9.e+-]+);.* by more than the ([0-9.e+-]+) the data resolve",
                table.stderr).groups())
            self.assertAlmostEqual(angle_limit / reference["rotation_sigma_deg"], 1, delta=5e-3)
            dof = 3 * document["pairs"] - 6
            self.assertAlmostEqual(rms_limit / (reference["rms"] / math.sqrt(2 * dof)), 1, delta=5e-3)
            # The fastest of the ok rows by the times the same document reports.
            ok = [row for row in document["results"] if row["verdict"] == "ok" and row["method"] != "reference"]
            self.assertEqual(document["agrees_fastest"], min(ok, key=lambda row: row["ns_per_call"])["method"])
            # The off method alone is never recommended, however fast it is.
            alone = run("--method", "1", a, b).stdout.splitlines()[-1]
            self.assertEqual(alone, "recommended: reference (double); no method agrees with it")
            self.assertIsNone(json.loads(run("--json", "--method", "1", a, b).stdout)["agrees_fastest"])
            records = {r["method"]: r for r in csv.DictReader(io.StringIO(run("--csv", a, b).stdout))}
            self.assertEqual(records["1"]["verdict"], "off")
            self.assertEqual(records["reference"]["recommended"], "1")

    def test_an_angle_beyond_the_reference_sigma_alone_marks_a_row(self):
        A, B = cases()[6][1]  # noisy planar: method 0 within the RMS limit, not the angle's
        with tempfile.TemporaryDirectory() as folder:
            _, rows, stderr = run_json(save(folder, "A.txt", A), save(folder, "B.txt", B))
            self.assertGreater(rows["0"]["angle_to_reference_deg"], rows["reference"]["rotation_sigma_deg"])
            self.assertEqual(rows["0"]["verdict"], "off")
            (warning,) = [line for line in stderr.splitlines() if line.startswith("warning: method 0")]
            self.assertRegex(warning, r"^warning: method 0 \(Tamsel\) is off: [0-9.e-]+ degrees from the "
                                      r"reference's rotation, where the data resolve [0-9.e-]+$")

    def test_without_scale_every_row_is_rigid(self):
        A, B = cases()[3][1][0][:2000], cases()[3][1][1][:2000]  # copies four times apart
        with tempfile.TemporaryDirectory() as folder:
            _, rows, _ = run_json(save(folder, "A.txt", A), save(folder, "B.txt", B))
            self.assertEqual({(row["model"], row["scale"]) for row in rows.values()}, {("rigid", 1)})
            _, rows, _ = run_json("--scale", save(folder, "A.txt", A), save(folder, "B.txt", B))
            self.assertEqual({m for m, row in rows.items() if row["model"] == "similarity"},
                             {"2", "4", "reference"})

    def test_targets_print_a_table(self):
        A, B = cases()[0][1]
        with tempfile.TemporaryDirectory() as folder:
            targets = save(folder, "T.txt", [[0, 0, 0], [100, 50, 0]])
            lines = run("--targets", targets, save(folder, "A.txt", A), save(folder, "B.txt", B)).stdout.splitlines()
            start = lines.index("targets: 2, mapped by the reference (double), tre its predicted error")
            self.assertEqual(lines[start + 1].split(), ["x", "y", "z", "mapped", "x", "mapped", "y",
                                                        "mapped", "z", "tre"])
            self.assertEqual(len(lines), start + 5)


if __name__ == "__main__":
    unittest.main()
