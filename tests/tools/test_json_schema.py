"""Every command's JSON, under the options that change its shape, against the
JSON Schema in docs/; and the schema is strict enough to refuse a document
that has lost or changed a field."""

import copy
import json
import os
import subprocess
import tempfile
import unittest

import jsonschema
import numpy

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "../..")
COMMANDS = {name: os.environ.get("TARNWICK_" + name.upper(), "tarnwick-" + name)
            for name in ("align", "compare", "superpose")}

with open(os.path.join(SOURCE, "docs", "tarnwick-json.schema.json")) as file:
    SCHEMA = json.load(file)
VALIDATOR = jsonschema.Draft202012Validator(SCHEMA)


def run_json(command, *args):
    done = subprocess.run([COMMANDS[command], "--json", *args], capture_output=True, text=True,
                          timeout=120)
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout)


class JsonSchema(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        rng = numpy.random.default_rng(5)
        b = rng.normal(size=(12, 3))
        a = 2 * b[:, [1, 2, 0]] + [3, -1, 4] + rng.normal(scale=0.05, size=b.shape)
        frames = numpy.stack([a + rng.normal(scale=0.1, size=a.shape) for _ in range(4)])

        def path(name):
            return os.path.join(cls.folder.name, name)

        cls.path = staticmethod(path)
        numpy.savetxt(path("A.txt"), a)
        numpy.savetxt(path("B.txt"), b)
        numpy.savetxt(path("line.txt"), numpy.outer(numpy.arange(5.0), [1, 2, 3]))
        numpy.savetxt(path("weights.txt"), rng.uniform(0.5, 2, size=12))
        numpy.save(path("frames.npy"), frames.astype(numpy.float32))
        outlier = a.copy()
        outlier[3] += 40
        numpy.savetxt(path("outlier.txt"), outlier)
        # Two chains of the same residues, the second renumbered, for --pair sequence.
        residues = ("ALA", "GLY", "LEU", "SER", "VAL", "ASP", "LYS", "GLU")
        for name, points, first in (("a.pdb", a, 1), ("b.pdb", b, 101)):
            with open(path(name), "w") as file:
                for k, (x, y, z) in enumerate(points[:8]):
                    file.write("ATOM  %5d  CA  %3s A%4d    %8.3f%8.3f%8.3f  1.00  0.00           C\n"
                               % (k + 1, residues[k], first + k, x, y, z))
                file.write("END\n")
        # Every document the commands print, under the options that change its shape.
        A, B, line = path("A.txt"), path("B.txt"), path("line.txt")
        cls.documents = {
            "align": run_json("align", A, B),
            "align one method": run_json("align", "--method", "2", A, B),
            "align scale, weights, targets": run_json("align", "--scale", "--weights",
                                                      path("weights.txt"), "--targets", B, A, B),
            "align undetermined": run_json("align", "--method", "reference", line, line),
            "align rejected": run_json("align", "--reject", "outliers", path("outlier.txt"), B),
            "align by sequence": run_json("align", "--pair", "sequence", path("a.pdb"),
                                          path("b.pdb")),
            "superpose": run_json("superpose", A, path("frames.npy")),
            "superpose scale": run_json("superpose", "--scale", "--method", "2", A,
                                        path("frames.npy")),
            "superpose reference frame": run_json("superpose", "--reference-frame", "1",
                                                  path("frames.npy")),
            "superpose rmsd-select": run_json("superpose", "--rmsd-select", "//A/1-4",
                                              path("a.pdb"), path("a.pdb")),
        }

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def test_every_document_is_valid_and_names_its_schema(self):
        for name, document in self.documents.items():
            with self.subTest(name):
                VALIDATOR.validate(document)
                command = name.split()[0]
                self.assertEqual(document["schema"], "tarnwick-%s/1" % command)

    def test_every_command_with_json_is_covered(self):
        for command, path in COMMANDS.items():
            help_text = subprocess.run([path, "--help"], capture_output=True, text=True).stdout
            covered = any(name.split()[0] == command for name in self.documents)
            self.assertEqual("--json" in help_text, covered, command)

    def test_the_optional_fields_are_there_when_asked_for(self):
        self.assertEqual(len(self.documents["align rejected"]["rejected"]), 1)
        self.assertEqual(self.documents["align by sequence"]["sequence_alignments"][0]["aligned"], 8)
        self.assertEqual(len(self.documents["align scale, weights, targets"]["targets"]), 12)
        self.assertIn("rmsd_select", self.documents["superpose rmsd-select"]["frames"][0])

    def test_the_undetermined_covariance_is_null_not_a_number(self):
        (reference,) = self.documents["align undetermined"]["results"]
        self.assertIn(None, sum(reference["rotation_covariance"], []))

    def test_a_document_that_lost_or_changed_a_field_is_refused(self):
        align, superpose = self.documents["align"], self.documents["superpose"]
        changes = [
            (align, lambda d: d.pop("schema")),
            (align, lambda d: d.update(schema="tarnwick-align/2")),
            (align, lambda d: d["results"][0].pop("verdict")),
            (align, lambda d: d["results"][0].update(verdict="fine")),
            (align, lambda d: d["results"][0]["matrix"].pop()),
            (align, lambda d: d.update(unknown=1)),
            (superpose, lambda d: d.update(schema="tarnwick-align/1")),
            (superpose, lambda d: d["frames"][0].update(qw="1")),
            (superpose, lambda d: d["frames"][0].pop("rmsd")),
        ]
        for document, change in changes:
            changed = copy.deepcopy(document)
            change(changed)
            self.assertFalse(VALIDATOR.is_valid(changed), changed)


if __name__ == "__main__":
    unittest.main()
