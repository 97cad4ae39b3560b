"""tarnwick-compare's three views of one run read back against each other: every
cell of the table is the CSV's median and 95th percentile, and every curve of
every gnuplot script draws its own method's median or 95th percentile of the
right measure, a value below the panel's floor on the floor, with one key."""

import csv
import math
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from processes import COMPARE, METHODS, TIMEOUT

RUN = ["--trials", "4", "--max-settings", "3", "--max-pairs", "1000", "--no-time"]
# Each measure's title in the table and the plots, its unit and its CSV column stem.
MEASURES = {
    "rotation error to the truth": ("degrees", "rotation_deg"),
    "rotation error to the double optimum": ("degrees", "rotation_to_optimum_deg"),
    "translation error": ("over the extent", "translation_rel"),
    "scale error": ("relative", "scale_rel"),
    "RMS residual above the double optimum": ("over the extent", "excess_rms_rel"),
}
CELL = re.compile(r"(\S+) \((\S+)\)")


class OneRun(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="tarnwick-compare-figures-")
        done = subprocess.run([COMPARE, *RUN, "--csv", cls.folder, "--plots", cls.folder],
                              capture_output=True, text=True, timeout=TIMEOUT)
        if done.returncode != 0:
            raise AssertionError(done.stderr)
        cls.table = done.stdout
        cls.csv = {}
        for name in ("noise", "size", "degenerate", "offset", "scale", "angle", "large"):
            with open(os.path.join(cls.folder, name + ".csv"), newline="") as file:
                cls.csv[name] = list(csv.DictReader(file))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def row(self, experiment, method, **match):
        """The one CSV record of the method whose fields equal match."""
        found = [r for r in self.csv[experiment] if r["method"] == method
                 and all(r[k] == v for k, v in match.items())]
        self.assertEqual(len(found), 1, (experiment, method, match))
        return found[0]

    def test_every_table_cell_is_the_csvs_median_and_95th_percentile(self):
        blocks = re.split(r"^== (\w+): .*\n", self.table, flags=re.M)[1:]
        self.assertEqual(blocks[0::2], list(self.csv))
        for experiment, block in zip(blocks[0::2], blocks[1::2]):
            subtables = [part.splitlines() for part in block.strip("\n").split("\n\n")[1:]]
            titles = set()
            for lines in subtables:
                title = lines[0]
                if title == "no non-finite results":
                    self.assertTrue(all(r["nonfinite"] == "0" for r in self.csv[experiment]))
                    continue
                measure, unit = title.rsplit(", ", 1)
                self.assertEqual(MEASURES[measure][0], unit)
                titles.add(measure)
                self.assertEqual(re.findall(r"method \d \(\w+\)|reference \(double\)", lines[1]),
                                 METHODS)
                for line in lines[2:]:
                    cells = CELL.findall(line)
                    setting = line[:CELL.search(line).start()].strip()
                    self.assertEqual(len(cells), len(METHODS), line)
                    for method, (median, p95) in zip(METHODS, cells):
                        with self.subTest(experiment=experiment, measure=measure,
                                          setting=setting, method=method):
                            record = self.row(experiment, method, setting=setting)
                            stem = MEASURES[measure][1]
                            self.assertEqual(median, "%.2g" % float(record[stem + "_median"]))
                            self.assertEqual(p95, "%.2g" % float(record[stem + "_p95"]))
            self.assertEqual(titles, set(MEASURES))

    def test_every_curve_draws_its_own_methods_column_of_its_panels_measure(self):
        for experiment in self.csv:
            with open(os.path.join(self.folder, experiment + ".gp")) as file:
                script = file.read()
            blocks = dict(re.findall(r"^(\$data\d+) << EOD\n(.*?)^EOD\n", script, re.M | re.S))
            panels = re.findall(r'^set title "(.*)"\nset xlabel ".*"\nset ylabel "(.*)"\n'
                                r"set yrange \[(.*):\*\]\nplot ((?:.*\\\n)*.*)\n", script, re.M)
            self.assertEqual(len(panels), len(blocks))
            drawn = set()
            for title, unit, floor, plot in panels:
                series, _, measure = title.rpartition(": ")
                self.assertEqual(MEASURES[measure][0], unit)
                curves = re.findall(r"(\$data\d+) using 1:(\d+) with (linespoints|lines) "
                                    r"linestyle (\d+) notitle", plot)
                self.assertTrue(curves, plot)
                for block, column, kind, style in curves:
                    lines = blocks[block].splitlines()
                    header = lines[0][2:].split(", ")
                    name = header[int(column) - 1]
                    method, p95 = (name[:-4], True) if name.endswith(" p95") else (name, False)
                    with self.subTest(experiment=experiment, panel=title, curve=name):
                        # The median through points, its 95th percentile a line of its own style.
                        self.assertEqual(kind, "lines" if p95 else "linespoints")
                        self.assertEqual(int(style),
                                         METHODS.index(method) + 1 + (len(METHODS) if p95 else 0))
                        drawn.add(method)
                        for line in lines[1:]:
                            values = line.split()
                            x, y = values[0], values[int(column) - 1]
                            record = self.record_at(experiment, method, header[0], series, float(x))
                            value = float(record[MEASURES[measure][1] + ("_p95" if p95 else "_median")])
                            if math.isfinite(value):
                                self.assertEqual(float(y), max(float("%.9g" % value), float(floor)))
                            else:  # not drawn
                                self.assertEqual(y, "NaN")
            # Each row's 95th percentile in its median's colour, dotted where the median is not.
            styles = dict(re.findall(r'^set style line (\d+) (.*) lw [0-9.]+$', script, re.M))
            for n, method in enumerate(METHODS, 1):
                median, p95 = styles[str(n)].split(), styles[str(n + len(METHODS))].split()
                self.assertEqual(median[:3], p95[:3])
                self.assertEqual(p95[3:], ["dt", "3"])
                self.assertNotEqual(median[3:5], ["dt", "3"])
            key = re.findall(r'keyentry with linespoints linestyle (\d+) title "([^"]*)"', script)
            self.assertEqual([title for _, title in key], [m for m in METHODS if m in drawn])
            self.assertTrue(all(int(style) == METHODS.index(title) + 1 for style, title in key))

    def record_at(self, experiment, method, x_column, series, x):
        found = [r for r in self.csv[experiment] if r["method"] == method
                 and r["series"] == series and float(r[x_column]) == x]
        self.assertEqual(len(found), 1, (experiment, method, series, x))
        return found[0]


if __name__ == "__main__":
    unittest.main()
