"""tarnwick-align on a surveyor's network: pairs left out of the fit by the
outlier test or by distance, judged against numpy's fit of the kept points."""

import csv
import json
import math
import os
import re
import tempfile
import unittest

import numpy

from test_align_inputs import Protein, reference_of, run, write


def network(seed=1, blunder=7):
    """12 control points over 800 m, B in the local frame and A the same points
    turned, shifted and measured with 5 mm noise; point `blunder` of A 0.3 m off."""
    rng = numpy.random.default_rng(seed)
    B = rng.uniform(0, 800, size=(12, 3))
    B[:, 2] = rng.uniform(100, 140, 12)
    c, s = numpy.cos(0.3), numpy.sin(0.3)
    R = numpy.array([[c, -s, 0], [s, c, 0], [0, 0, 1]])
    A = B @ R.T + [5000, 2000, 10] + rng.normal(size=(12, 3)) * 0.005
    if blunder is not None:
        A[blunder] += [0.3, 0, 0]
    return numpy.round(A, 4), numpy.round(B, 4)


class Rejection(unittest.TestCase):
    def test_a_blunder_is_dropped_alone_and_the_fit_is_of_the_others(self):
        A, B = network()
        kept = [k for k in range(12) if k != 7]
        with tempfile.TemporaryDirectory() as folder:
            a = write(folder, "A.txt", "".join("%.4f %.4f %.4f\n" % tuple(p) for p in A))
            b = write(folder, "B.txt", "".join("%.4f %.4f %.4f\n" % tuple(p) for p in B))
            for reject in ("outliers", "outliers,3", "0.1", "0.1,2"):
                with self.subTest(reject=reject):
                    out = run("--json", "--method", "reference", "--reject", reject, a, b)
                    document, result = reference_of(out)
                    self.assertEqual(document["pairs"], 11)
                    self.assertEqual([(r["pair"], r["a"], r["b"]) for r in document["rejected"]],
                                     [(7, f"{a}:8", f"{b}:8")])
                    self.assertAlmostEqual(result["rms"], Protein.rmsd(A[kept], B[kept]), delta=1e-9)
                    self.assertTrue(any(w.startswith("--reject ") and "pair 7 (" in w
                                        for w in document["warnings"]))
            # Two blunders: the worst goes first, then the other.
            two = A.copy()
            two[2] += [0, 0.15, 0]
            c = write(folder, "two.txt", "".join("%.4f %.4f %.4f\n" % tuple(p) for p in two))
            document, _ = reference_of(run("--json", "--method", "reference", "--reject", "outliers", c, b))
            self.assertEqual([r["pair"] for r in document["rejected"]], [7, 2])
            # Without a blunder nothing is dropped.
            clean = write(folder, "clean.txt", "".join("%.4f %.4f %.4f\n" % tuple(p)
                                                       for p in network(blunder=None)[0]))
            document, _ = reference_of(run("--json", "--method", "reference", "--reject", "outliers", clean, b))
            self.assertEqual((document["pairs"], document["rejected"]), (12, []))
            # The residuals name the kept pairs by the numbers the warning uses.
            residuals = os.path.join(folder, "r.csv")
            out = run("--method", "reference", "--reject", "outliers", "--residuals", residuals, c, b)
            self.assertEqual(out.returncode, 0, out.stderr)
            self.assertIn("pair 7 (", out.stderr)
            with open(residuals) as f:
                rows = list(csv.DictReader(f))
            kept = [k for k in range(12) if k not in (7, 2)]
            self.assertEqual([int(r["pair"]) for r in rows], kept)
            self.assertEqual([r["line_a"] for r in rows], [str(k + 1) for k in kept])
            for bad in ("outlier", "0", "-1", "outliers,0", "0.1,", "nan"):
                with self.subTest(bad=bad):
                    out = run("--reject", bad, a, b)
                    self.assertEqual((out.returncode, out.stdout), (2, ""))
                    self.assertIn(f'--reject: outliers[,MAX] or DIST[,CYCLES], not "{bad}"', out.stderr)


ARCSEC = math.pi / (180 * 3600)


def helmert(A, B):
    """Umeyama's similarity B -> A by numpy's SVD, and the standard deviations of
    (t, rotation vector, scale) from the normal matrix of the linearised adjustment."""
    ca, cb = A.mean(0), B.mean(0)
    U, S, Vt = numpy.linalg.svd((B - cb).T @ (A - ca))
    D = numpy.diag([1, 1, numpy.sign(numpy.linalg.det(U @ Vt))])
    R = (U @ D @ Vt).T
    s = (S * numpy.diag(D)).sum() / ((B - cb) ** 2).sum()
    t = ca - s * R @ cb
    moved = s * B @ R.T
    J = numpy.zeros((3 * len(A), 7))
    for i, v in enumerate(moved):
        J[3 * i:3 * i + 3, :3] = numpy.eye(3)
        J[3 * i:3 * i + 3, 3:6] = -numpy.array([[0, -v[2], v[1]], [v[2], 0, -v[0]], [-v[1], v[0], 0]])
        J[3 * i:3 * i + 3, 6] = v
    residual = A - (moved + t)
    variance = (residual ** 2).sum() / (3 * len(A) - 7)
    sd = numpy.sqrt(numpy.diag(variance * numpy.linalg.inv(J.T @ J)))
    angle = math.acos(max(-1.0, min(1.0, (numpy.trace(R) - 1) / 2)))
    axis = numpy.array([R[2, 1] - R[1, 2], R[0, 2] - R[2, 0], R[1, 0] - R[0, 1]]) / (2 * math.sin(angle))
    return dict(scale_ppm=(s - 1) * 1e6, scale_ppm_sd=s * sd[6] * 1e6,
                rotation_arcsec=axis * angle / ARCSEC, rotation_arcsec_sd=sd[3:6] / ARCSEC,
                translation=t, translation_sd=sd[:3])


class SurveyTables(unittest.TestCase):
    def test_helmert_parameters_of_a_survey_table_by_point_id(self):
        rng = numpy.random.default_rng(11)
        ids = [f"N{k + 1}" for k in range(12)]
        B = numpy.column_stack([rng.uniform(0, 2000, 12), rng.uniform(0, 2000, 12), rng.uniform(50, 90, 12)])
        r = numpy.array([1.0, -1.0, 1.0]) * ARCSEC  # rotation vector: 1 arcsecond about each axis
        K = numpy.array([[0, -r[2], r[1]], [r[2], 0, -r[0]], [-r[1], r[0], 0]])
        angle = numpy.linalg.norm(r)
        R = numpy.eye(3) + math.sin(angle) / angle * K + (1 - math.cos(angle)) / angle ** 2 * K @ K
        A = numpy.round((1 + 20e-6) * B @ R.T + [412.5, -96.25, 3.5] + rng.normal(size=(12, 3)) * 0.002, 4)
        B = numpy.round(B, 4)
        with tempfile.TemporaryDirectory() as folder:
            a = write(folder, "design.csv", "Point,E,N,H\n" + "".join(
                f"{i},{p[0]:.4f},{p[1]:.4f},{p[2]:.4f}\n" for i, p in zip(ids, A)))
            # The survey with its columns in another order, and its targets as a table of the same kind.
            b = write(folder, "survey.csv", "H;N;E;Point\n".replace(";", ",") + "".join(
                f"{p[2]:.4f},{p[1]:.4f},{p[0]:.4f},{i}\n" for i, p in zip(ids, B)))
            targets = write(folder, "new.csv", "H,N,E,Point\n55.0,1000.0,1000.0,T1\n60.5,10.0,1990.0,T2\n")
            residuals = os.path.join(folder, "r.csv")
            out = run("--json", "--method", "reference", "--scale", "--columns-a", "E,N,H",
                      "--columns-b", "E,N,H", "--id-column", "Point", "--targets", targets,
                      "--residuals", residuals, a, b)
            document, result = reference_of(out)
            got, expected = document["helmert"], helmert(A, B)
            for key in ("scale_ppm", "scale_ppm_sd", "rotation_arcsec", "rotation_arcsec_sd",
                        "translation", "translation_sd"):
                with self.subTest(key=key):
                    numpy.testing.assert_allclose(got[key], expected[key], rtol=1e-6, atol=1e-9)
            # The truth within three of the stated deviations.
            self.assertLess(abs(got["scale_ppm"] - 20), 3 * got["scale_ppm_sd"])
            for k in range(3):
                self.assertLess(abs(got["rotation_arcsec"][k] - r[k] / ARCSEC), 3 * got["rotation_arcsec_sd"][k])
            self.assertIn("position vector convention", got["convention"])
            # Targets and residuals name the points by their ids.
            self.assertEqual([t["name"] for t in document["targets"]], ["T1", "T2"])
            M = numpy.array(result["matrix"])
            self.assertLess(abs(numpy.array(document["targets"][0]["mapped"])
                                - (M[:3, :3] @ [1000.0, 1000.0, 55.0] + M[:3, 3])).max(), 1e-6)
            with open(residuals) as f:
                rows = list(csv.DictReader(f))
            self.assertEqual([(r["name_a"], r["name_b"]) for r in rows[:2]], [("N1", "N1"), ("N2", "N2")])
            table = run("--method", "reference", "--scale", "--columns-a", "E,N,H", "--columns-b",
                        "E,N,H", "--id-column", "Point", a, b).stdout
            self.assertIn("Helmert parameters of the reference", table)
            self.assertRegex(table, r"\n  m   \d+\.\d\d \+- \d\.\d\d ppm\n")


def kabsch(A, B):
    """The rotation and shift B -> A of least squares, by numpy's SVD."""
    ca, cb = A.mean(0), B.mean(0)
    U, S, Vt = numpy.linalg.svd((B - cb).T @ (A - ca))
    D = numpy.diag([1, 1, numpy.sign(numpy.linalg.det(U @ Vt))])
    R = (U @ D @ Vt).T
    return R, ca - R @ cb


class SemicolonExports(unittest.TestCase):
    """A surveyor's export: semicolons between fields, decimal commas, an id column."""

    HEADER = "Punkt;Rechtswert;Hochwert;H\u00f6he"
    COLUMNS = "Rechtswert,Hochwert,H\u00f6he"

    def export(self, ids, P):
        return self.HEADER + "\r\n" + "".join(
            f"{i};{p[0]:.3f};{p[1]:.3f};{p[2]:.3f}\r\n".replace(".", ",") for i, p in zip(ids, P))

    def test_reads_and_writes_back_as_the_usual_table_does(self):
        A, B = network(seed=5, blunder=None)
        A, B = numpy.round(A + [4123000, 5612000, 0], 3), numpy.round(B, 3)
        ids = [f"P{k + 1}" for k in range(12)]
        ids[4] = '"P;5"'  # quoted, its semicolon a name's
        with tempfile.TemporaryDirectory() as folder:
            a = write(folder, "A.csv", self.export(ids, A))
            b = write(folder, "B.csv", self.export(ids, B))
            usual_a = write(folder, "A_usual.csv", "id,E,N,H\n" + "".join(
                f"{i},{p[0]:.3f},{p[1]:.3f},{p[2]:.3f}\n" for i, p in zip(ids, A)))
            usual_b = write(folder, "B_usual.csv", "id,E,N,H\n" + "".join(
                f"{i},{p[0]:.3f},{p[1]:.3f},{p[2]:.3f}\n" for i, p in zip(ids, B)))
            moved = os.path.join(folder, "moved.csv")
            options = ["--json", "--method", "reference"]
            out = run(*options, "--delimiter", ";", "--decimal-comma", "--columns", self.COLUMNS,
                      "--id-column", "Punkt", "--apply", moved, a, b)
            document, result = reference_of(out)
            _, usual = reference_of(run(*options, "--columns", "E,N,H", "--id-column", "id",
                                        usual_a, usual_b))
            # The style found from the first line reads the same.
            _, found = reference_of(run(*options, "--decimal-comma", "--columns", self.COLUMNS, a, b))
            for other in (usual, found):
                self.assertEqual(result["matrix"], other["matrix"])
            R, t = kabsch(A, B)
            M = numpy.array(result["matrix"])
            numpy.testing.assert_allclose(M[:3, :3], R, atol=1e-9)
            numpy.testing.assert_allclose(M[:3, 3], t, atol=1e-6)
            self.assertAlmostEqual(result["rms"], Protein.rmsd(A, B @ R.T + t), delta=1e-9)
            self.assertEqual(document["pairs"], 12)

            # Written back in its own style: read as its readers read it, the moved points.
            import pandas
            table = pandas.read_csv(moved, sep=";", decimal=",")
            self.assertEqual(list(table.columns), ["Punkt", "Rechtswert", "Hochwert", "H\u00f6he"])
            self.assertEqual(list(table["Punkt"]), [i.strip('"') for i in ids])
            numpy.testing.assert_allclose(table[["Rechtswert", "Hochwert", "H\u00f6he"]].to_numpy(),
                                          B @ R.T + t, rtol=0, atol=0.0005 + 1e-9)
            with open(moved, "rb") as f:
                written = f.read().decode()
            self.assertNotIn(".", written)
            # Every byte but the coordinates' as it was: ids, separators, CRLF.
            lines = written.split("\r\n")
            self.assertEqual(lines[0], self.HEADER)
            self.assertEqual([line.split(";")[0] for line in lines[1:-1]],
                             [i.split(";")[0] for i in ids])
            self.assertTrue(all(re.fullmatch(r'("P;5"|P\d+)(;-?\d+,\d{3}){3}', line)
                                for line in lines[1:-1]), written)

    def test_a_decimal_comma_needs_another_delimiter_and_a_bad_field_is_placed(self):
        with tempfile.TemporaryDirectory() as folder:
            a = write(folder, "A.csv", "1;2;3\n4;5;6\n7;8;9,5\n")
            b = write(folder, "B.csv", "1;2;3\n4;5,25;6\n7;8.5;9,5\n")
            for options in (["--delimiter", ",", "--decimal-comma"],
                            ["--delimiter-b", ",", "--decimal-comma"],
                            ["--delimiter", ",", "--decimal-comma-a"]):
                with self.subTest(options=options):
                    out = run(*options, a, b)
                    self.assertEqual((out.returncode, out.stdout), (2, ""))
                    self.assertEqual(len(out.stderr.splitlines()), 1, out.stderr)
                    self.assertIn("needs a delimiter other than the comma", out.stderr)
            out = run("--decimal-comma", a, b)
            self.assertEqual((out.returncode, out.stdout), (1, ""))
            self.assertEqual(out.stderr.strip(), f'{b}:3:3: expected a number, found "8.5"')
            # Read with blanks between fields, the first line is a header of one word.
            out = run("--delimiter", "space", a, b)
            self.assertEqual(out.returncode, 1)
            self.assertIn(f'{a}:2:1: expected a number, found "4;5;6"', out.stderr)


class VerdictDigits(unittest.TestCase):
    def test_an_off_warning_prints_digits_that_show_the_difference(self):
        """On flat noisy sets the float methods land near the limits; every
        warning's numbers, read back as printed, still say what it claims."""
        angle = re.compile(r"([0-9.e+-]+) degrees from the reference's rotation, where the data resolve ([0-9.e+-]+)")
        rms = re.compile(r"an RMS ([0-9.e+-]+) above the optimum's ([0-9.e+-]+) by more than the ([0-9.e+-]+) the data resolve")
        seen = 0
        with tempfile.TemporaryDirectory() as folder:
            # Seed 72 puts method 1's RMS excess within 2 % of its limit (0.0160 against 0.0163).
            for seed in (72, 3, 17, 41):
                rng = numpy.random.default_rng(seed)
                n = 6 + seed % 20
                B = rng.normal(size=(n, 3)) * [1, 1, 10.0 ** -(1 + seed % 4)]  # flat: float methods struggle
                A = B[:, ::-1] + rng.normal(size=(n, 3)) * 10.0 ** -(2 + seed % 5)
                a = write(folder, "A.txt", "".join("%r %r %r\n" % tuple(p) for p in A))
                b = write(folder, "B.txt", "".join("%r %r %r\n" % tuple(p) for p in B))
                for line in run(a, b).stderr.splitlines():
                    for match in angle.finditer(line):
                        seen += 1
                        self.assertGreater(float(match[1]), float(match[2]), line)
                    for match in rms.finditer(line):
                        seen += 1
                        self.assertGreater(float(match[1]) - float(match[2]), float(match[3]), line)
        self.assertGreater(seen, 0)


if __name__ == "__main__":
    unittest.main()
