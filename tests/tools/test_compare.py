"""tarnwick-compare run as a process: its CSV files, its figures, its plots and its errors.

The executable comes from TARNWICK_COMPARE (set by CMake). Every run is small (a few trials,
three settings a series, no set above 1000 pairs) so that it stays quick in the debug and
sanitize builds.
"""

import csv
import math
import os
import re
import shutil
import struct
import subprocess
import tempfile
import unittest

from processes import METHODS

PROGRAM = os.environ.get("TARNWICK_COMPARE", "tarnwick-compare")
SMALL = ["--trials", "3", "--max-settings", "3", "--max-pairs", "1000"]
TIMEOUT = 300
# Series a run keeps with --max-settings 3: degenerate has six (three shapes, two noises),
# offset and large two (the window's feed and the conditioned one).
SERIES = {"noise": 1, "size": 1, "degenerate": 6, "offset": 2, "scale": 1, "angle": 1, "large": 2}


def run(args, env=None):
    return subprocess.run([PROGRAM] + args, capture_output=True, text=True, timeout=TIMEOUT,
                          env=env)


def read_csv(path):
    with open(path, newline="") as file:
        return list(csv.DictReader(file))


def temporary_folder(test):
    """A folder that lives as long as the test."""
    folder = tempfile.mkdtemp(prefix="tarnwick-compare-")
    test.addCleanup(shutil.rmtree, folder, ignore_errors=True)
    return folder


class Results(unittest.TestCase):
    """One small run of every experiment, read back from its CSV files."""

    def setUp(self):
        self.folder = temporary_folder(self)
        result = run(SMALL + ["--csv", self.folder])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.stdout = result.stdout
        self.tables = {name: read_csv(os.path.join(self.folder, name + ".csv"))
                       for name in SERIES}

    def test_one_row_per_setting_and_method_that_parses(self):
        for name, rows in self.tables.items():
            with self.subTest(experiment=name):
                self.assertIn("== " + name + ":", self.stdout)
                settings = []
                for row in rows:
                    if row["setting"] not in settings:
                        settings.append(row["setting"])
                self.assertEqual(len(settings), 3 * SERIES[name])
                self.assertEqual(len(rows), len(settings) * len(METHODS))
                for k, row in enumerate(rows):
                    self.assertEqual(row["experiment"], name)
                    self.assertEqual(row["setting"], settings[k // len(METHODS)])
                    self.assertEqual(row["method"], METHODS[k % len(METHODS)])
                    self.assertEqual(int(row["trials"]), 3)
                    self.assertEqual(int(row["nonfinite"]), 0)
                    for column in ("rotation_deg", "rotation_to_optimum_deg", "translation_rel",
                                   "scale_rel", "excess_rms_rel", "time_us"):
                        for quantile in ("median", "p95"):
                            value = float(row[column + "_" + quantile])
                            # A float matrix that is not quite a rotation may undercut the
                            # optimum's residual by its rounding: only the excess may be < 0.
                            if column != "excess_rms_rel":
                                self.assertGreaterEqual(value, 0, (column, row))
                            self.assertTrue(math.isfinite(value), (column, row))
                    self.assertGreater(float(row["time_us_median"]), 0)
                    self.assertLessEqual(float(row["rotation_deg_median"]),
                                         float(row["rotation_deg_p95"]))

    def test_without_noise_the_exact_methods_recover_the_rotation(self):
        exact = [row for row in self.tables["noise"] if float(row["sigma"]) == 0]
        self.assertEqual(len(exact), len(METHODS))
        for row in exact:
            with self.subTest(method=row["method"]):
                if row["method"] == METHODS[1]:
                    continue  # the iterative method is not exact
                # Float rounding: some 1e-5 degrees and 1e-6 extents; double: far below.
                reference = row["method"] == METHODS[-1]
                self.assertLess(float(row["rotation_deg_p95"]), 1e-10 if reference else 1e-4)
                self.assertLess(float(row["translation_rel_p95"]), 1e-12 if reference else 1e-5)

    def test_under_noise_methods_2_and_3_stay_on_the_double_optimum(self):
        noisy = [row for row in self.tables["noise"] if float(row["sigma"]) > 0]
        self.assertTrue(noisy)
        for row in noisy:
            if row["method"] in (METHODS[2], METHODS[3]):
                with self.subTest(sigma=row["sigma"], method=row["method"]):
                    self.assertLess(float(row["rotation_to_optimum_deg_p95"]), 1e-4)
                    self.assertLess(float(row["excess_rms_rel_p95"]), 1e-5)

    def test_translation_errors_are_over_the_extent_of_list_a(self):
        # Method 2 fits the scale: float rounding, some 1e-7 of A's extent, at every scale;
        # over B's extent the same error would grow with the scale.
        for row in self.tables["scale"]:
            if row["method"] == METHODS[2]:
                with self.subTest(scale=row["scale"]):
                    self.assertLess(float(row["translation_rel_p95"]), 5e-6)

    def test_the_scale_of_method_2_follows_the_truth(self):
        for row in self.tables["scale"]:
            with self.subTest(scale=row["scale"], method=row["method"]):
                scale_error = float(row["scale_rel_p95"])
                if row["method"] in (METHODS[2], METHODS[-1]):
                    self.assertLess(scale_error, 1e-5)
                else:  # a rigid method's scale is 1
                    truth = float(row["true_scale"])
                    self.assertAlmostEqual(scale_error, abs(1 / truth - 1), delta=1e-9 / truth)


class Failures(unittest.TestCase):
    """The failures on real data, shown where the experiments look for them: far from the
    origin and with many pairs as the window feeds the methods, and near a half-turn."""

    @classmethod
    def setUpClass(cls):
        folder = tempfile.mkdtemp(prefix="tarnwick-compare-")
        try:
            result = run(["--trials", "20", "--max-settings", "3", "--max-pairs", "1000",
                          "offset", "angle", "large", "--no-time", "--csv", folder])
            assert result.returncode == 0, result.stderr
            cls.tables = {name: read_csv(os.path.join(folder, name + ".csv"))
                          for name in ("offset", "angle", "large")}
        finally:
            shutil.rmtree(folder, ignore_errors=True)

    def rows(self, experiment, **match):
        return {r["method"]: r for r in self.tables[experiment]
                if all(r[k] == v for k, v in match.items())}

    def test_far_from_the_origin_only_the_window_feed_fails(self):
        window = self.rows("offset", feed="window", offset="1000000")
        conditioned = self.rows("offset", feed="conditioned", offset="1000000")
        for method in (METHODS[0], METHODS[2], METHODS[3]):
            with self.subTest(method=method):
                self.assertGreater(float(window[method]["rotation_deg_median"]), 1)
                self.assertLess(float(conditioned[method]["rotation_deg_p95"]), 1e-4)

    def test_many_pairs_far_off_cost_the_window_feed_its_fit(self):
        window = self.rows("large", feed="window", pairs="1000")
        conditioned = self.rows("large", feed="conditioned", pairs="1000")
        self.assertEqual({(r["series"], r["offset"], r["true_scale"]) for r in self.tables["large"]},
                         {("fed window", "400", "4"), ("fed conditioned", "400", "4")})
        excess = [float(rows[METHODS[2]]["excess_rms_rel_p95"]) for rows in (window, conditioned)]
        self.assertGreater(excess[0], 1000 * excess[1])
        for method in METHODS[2:5]:
            self.assertLess(float(conditioned[method]["rotation_to_optimum_deg_p95"]), 1e-3)
        # Conditioned, methods 2 and 4 fit the scale as the reference does.
        for method in (METHODS[2], METHODS[4]):
            self.assertAlmostEqual(float(conditioned[method]["scale_rel_median"]),
                                   float(conditioned[METHODS[5]]["scale_rel_median"]), delta=1e-4)

    def test_at_a_half_turn_the_iterative_method_is_far_off(self):
        angles = {r["angle_deg"] for r in self.tables["angle"]}
        self.assertIn("180", angles)
        half = self.rows("angle", angle_deg="180")
        self.assertGreater(float(half[METHODS[1]]["rotation_to_optimum_deg_median"]), 1)
        for method in METHODS[2:5]:
            self.assertLess(float(half[method]["rotation_to_optimum_deg_p95"]), 1e-4)


class Determinism(unittest.TestCase):
    def setUp(self):
        self.folder = temporary_folder(self)

    def test_the_same_seed_gives_the_same_bytes_on_1_and_4_threads(self):
        outputs = []
        for threads in ("1", "4"):
            folder = os.path.join(self.folder, threads)
            result = run(SMALL + ["noise", "degenerate", "--no-time", "--seed", "7",
                                  "--threads", threads, "--csv", folder])
            self.assertEqual(result.returncode, 0, result.stderr)
            files = {}
            for name in ("noise", "degenerate"):
                with open(os.path.join(folder, name + ".csv"), "rb") as file:
                    files[name] = file.read()
            outputs.append((result.stdout, files))
        self.assertEqual(outputs[0], outputs[1])
        self.assertNotIn("time", outputs[0][1]["noise"].decode().splitlines()[0])

    def test_another_seed_gives_other_numbers(self):
        runs = [run(SMALL + ["noise", "--no-time", "--seed", seed]).stdout for seed in "12"]
        self.assertNotEqual(runs[0], runs[1])


def png_size(path):
    """Width and height from the IHDR chunk, after checking the signature."""
    with open(path, "rb") as file:
        head = file.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        raise AssertionError(path + " is not a PNG file")
    return struct.unpack(">II", head[16:24])


class Plots(unittest.TestCase):
    def setUp(self):
        self.folder = temporary_folder(self)

    def test_gnuplot_draws_one_png_per_experiment_beside_its_script(self):
        self.assertTrue(shutil.which("gnuplot"),
                        "gnuplot is missing: scripts/lib/deps.sh installs gnuplot-nox")
        result = run(SMALL + ["noise", "degenerate", "--plots", self.folder])
        self.assertEqual(result.returncode, 0, result.stderr)
        for name, panels in (("noise", 3), ("degenerate", 6)):
            with self.subTest(experiment=name):
                with open(os.path.join(self.folder, name + ".gp")) as script:
                    text = script.read()
                self.assertIn("set logscale xy", text)
                # Each panel placed, then the one key strip below them.
                self.assertEqual(text.count("\nset origin "), panels + 1)
                self.assertEqual(text.count("keyentry"), len(METHODS))
                size = re.search(r"pngcairo size (\d+),(\d+)", text)
                png = os.path.join(self.folder, name + ".png")
                self.assertEqual(png_size(png), (int(size[1]), int(size[2])))
                self.assertGreater(os.path.getsize(png), 10000)  # drawn, not blank
                for method in METHODS[:4]:
                    self.assertIn('title "' + method + '"', text)
        self.assertEqual(sorted(os.listdir(self.folder)),
                         ["degenerate.gp", "degenerate.png", "noise.gp", "noise.png"])

    def test_without_gnuplot_the_csv_is_still_written_and_the_run_says_so(self):
        empty = os.path.join(self.folder, "bin")
        os.mkdir(empty)
        env = dict(os.environ, PATH=empty)
        plots, tables = os.path.join(self.folder, "plots"), os.path.join(self.folder, "csv")
        result = run(SMALL + ["scale", "--plots", plots, "--csv", tables], env=env)
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stderr.splitlines()
        self.assertEqual(len(lines), 1, result.stderr)
        self.assertIn("gnuplot not found", lines[0])
        self.assertTrue(read_csv(os.path.join(tables, "scale.csv")))
        self.assertEqual(os.listdir(plots), ["scale.gp"])


class Usage(unittest.TestCase):
    def setUp(self):
        self.folder = temporary_folder(self)

    def test_help_lists_every_option(self):
        result = run(["--help"])
        self.assertEqual(result.returncode, 0)
        for option in ("--seed", "--trials", "--threads", "--csv", "--plots", "--max-settings",
                       "--max-pairs", "--no-time", "extent"):
            self.assertIn(option, result.stdout)

    def test_a_wrong_command_line_exits_with_2(self):
        cases = (
            # arguments, the first line of the message (None: CLI11's own)
            (["nosuch"], None), (["--bogus"], None),
            (["--trials", "0"], "--trials must be at least 1"),
            (["--trials", "2147483648"], "--trials must be at most 2147483647"),
            (["--trials", "1.5"], '--trials must be a whole number, not "1.5"'),
            (["--threads", "x"], '--threads must be a whole number, not "x"'),
            (["--threads", "0"], "--threads must be at least 1"),
            (["--seed", "-1"], "--seed must be at least 0"),
            (["--seed", "18446744073709551616"], "--seed must be at most 18446744073709551615"),
            (["--seed", "0x10"], '--seed must be a whole number, not "0x10"'),
            (["--max-settings", "-1"], "--max-settings must be at least 0"),
            (["--max-pairs", "0"], "--max-pairs must be at least 1"),
            (["--csv", ""], "--csv must not be empty"),
            (["--plots", "-"], "--plots names a folder: standard output cannot be one"),
        )
        for args, message in cases:
            with self.subTest(args=args):
                result = run(args)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertEqual(result.stdout, "")
                if message:
                    self.assertEqual(result.stderr.splitlines()[0], message)

    def test_the_largest_seed_is_a_seed_of_its_own(self):
        runs = {seed: run(SMALL + ["scale", "--no-time", "--seed", seed])
                for seed in ("0", "18446744073709551615", "18446744073709551614")}
        for result in runs.values():
            self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(len({result.stdout for result in runs.values()}), 3)

    def test_version(self):
        result = run(["--version"])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertRegex(result.stdout, r"^tarnwick-compare \d+\.\d+(\.\d+)*\n$")

    def test_an_output_folder_that_cannot_be_made_exits_with_1(self):
        blocker = os.path.join(self.folder, "file")
        open(blocker, "w").close()
        result = run(SMALL + ["offset", "--csv", os.path.join(blocker, "csv")])
        self.assertEqual(result.returncode, 1)
        self.assertIn(blocker, result.stderr)
        self.assertEqual(len(result.stderr.splitlines()), 1)


if __name__ == "__main__":
    unittest.main()
