"""tarnwick-align on a surveyor's network: pairs left out of the fit by the
outlier test or by distance, judged against numpy's fit of the kept points."""

import json
import os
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
            # Without a blunder nothing is dropped.
            clean = write(folder, "clean.txt", "".join("%.4f %.4f %.4f\n" % tuple(p)
                                                       for p in network(blunder=None)[0]))
            document, _ = reference_of(run("--json", "--method", "reference", "--reject", "outliers", clean, b))
            self.assertEqual((document["pairs"], document["rejected"]), (12, []))
            for bad in ("outlier", "0", "-1", "outliers,0", "0.1,", "nan"):
                with self.subTest(bad=bad):
                    out = run("--reject", bad, a, b)
                    self.assertEqual((out.returncode, out.stdout), (2, ""))
                    self.assertIn(f'--reject: outliers[,MAX] or DIST[,CYCLES], not "{bad}"', out.stderr)


if __name__ == "__main__":
    unittest.main()
