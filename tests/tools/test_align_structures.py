"""tarnwick-align on structures as the field keeps them: old PDB files whose
element columns hold line numbers, numbers gemmi cannot hold, and the
selections, pairings and outputs of structural superposition, each judged
against numpy on the file's own columns."""

import json
import os
import subprocess
import tempfile
import unittest

import numpy

from test_align_inputs import Protein, pdb, reference_of, run, write

SUPERPOSE = os.environ.get("TARNWICK_SUPERPOSE", "tarnwick-superpose")

# pymol-data's HIV protease: two chains of 99 residues, columns 73-80 holding
# a segment id and line numbers where newer files keep element and charge.
OLD_PDB = "/usr/share/pymol/data/tut/1hpv.pdb"


def fixed_columns(text, name=None):
    """{(chain, number+icode, atom name): xyz} of the ATOM records, from the columns."""
    atoms = {}
    for line in text.splitlines():
        if line.startswith("ATOM") and (name is None or line[12:16].strip() == name):
            key = (line[21], line[22:27].strip(), line[12:16].strip())
            atoms.setdefault(key, [float(line[30 + 8 * k:38 + 8 * k]) for k in range(3)])
    return atoms


def fitted(out):
    document, result = reference_of(out)
    return document["pairs"], result["rms"]


@unittest.skipUnless(os.path.exists(OLD_PDB), "pymol-data is not installed")
class OldFiles(unittest.TestCase):
    def test_elements_come_from_the_atom_names(self):
        with open(OLD_PDB) as f:
            text = f.read()
        atoms = fixed_columns(text, "CA")
        A = numpy.array([xyz for (chain, number, _), xyz in atoms.items() if chain == "A"])
        B = numpy.array([xyz for (chain, number, _), xyz in atoms.items() if chain == "B"])
        with tempfile.TemporaryDirectory() as folder:
            cut = write(folder, "cut.pdb", "".join(line[:72] + "\n" for line in text.splitlines()))
            # A stray ANISOU record makes gemmi refuse the file: the fixed columns are read.
            refused = write(folder, "refused.pdb", "ANISOU\n" + text)
            for path in (OLD_PDB, cut, refused):
                with self.subTest(path=path):
                    out = run("--json", "--method", "reference", "--chains", "A:B", "--ca", path, path)
                    pairs, rms = fitted(out)
                    self.assertEqual(pairs, 99)
                    self.assertAlmostEqual(rms, Protein.rmsd(A, B), delta=1e-9)
                    self.assertAlmostEqual(rms, 0.2316, delta=5e-5)
            # Carbon by the names' alignment, the same atoms as gemmi gives the cut copy.
            carbons = [fitted(run("--json", "--method", "reference", "--select", "[C]", p, p))
                       for p in (OLD_PDB, cut, refused)]
            self.assertEqual(carbons[0], carbons[1])
            self.assertEqual(carbons[0], carbons[2])
            self.assertGreater(carbons[0][0], 1000)


class UnsafeNumbers(unittest.TestCase):
    """A number gemmi would wrap is an error naming where it stands; a
    connection record that starts inside a long line is read, not over-read."""

    def test_numbers_beyond_int_are_errors_and_split_lines_are_read(self):
        atom = ("ATOM      1  SG  CYS A   6       1.000   2.000   3.000  1.00 20.00           S\n"
                "ATOM      2  SG  CYS A 127       2.000   2.500   3.000  1.00 20.00           S\n"
                "ATOM      3  SG  CYS A 128       2.000   2.000   4.000  1.00 20.00           S\n")
        dbref = f"{'DBREF2 1ABC A     XP_12345678':<45}{9999999999:>10}  {2:>10}\n"
        cif = ("data_t\nloop_\n" + "".join(f"_atom_site.{t}\n" for t in (
            "group_PDB", "id", "type_symbol", "label_atom_id", "label_alt_id", "label_comp_id",
            "label_asym_id", "label_seq_id", "Cartn_x", "Cartn_y", "Cartn_z", "occupancy",
            "B_iso_or_equiv", "auth_seq_id", "auth_asym_id"))
            + "ATOM 1 C CA . ALA A 1 1.0 2.0 3.0 1.0 20.0 99999999999999 A\n"
            + "ATOM 2 C CA . GLY A 2 2.0 2.0 3.0 1.0 20.0 2 A\n")
        with tempfile.TemporaryDirectory() as folder:
            cases = (
                (write(folder, "dbref.pdb", dbref + atom),
                 ':1:46: DBREF2 record: initial sequence number (columns 46-55): "9999999999" does not fit a 32-bit integer'),
                (write(folder, "occupancy.pdb", atom.replace("  1.00 20.00", "9e+307 20.00", 1)),
                 ':1:55: ATOM record: occupancy (columns 55-60): "9e+307" is beyond float'),
                (write(folder, "seq.cif", cif),
                 ': _atom_site row 1: auth_seq_id: "99999999999999" does not fit a 32-bit integer'),
            )
            for path, message in cases:
                with self.subTest(path=path):
                    out = run(path, path)
                    self.assertEqual((out.returncode, out.stdout, out.stderr), (1, "", path + message + "\n"))
            # gemmi ends its line at 120 bytes and the dropped rest at a byte >= 0x80.
            split = write(folder, "split.pdb", atom.encode() + b"REMARK 999 " + b"X" * 114 + b"\xff"
                          + b"SSBOND   1 CYS A    6    CYS A  127" + b" " * 37 + b"1\n")
            self.assertEqual(fitted(run("--json", "--method", "reference", split, split)), (3, 0.0))


class Selections(unittest.TestCase):
    def test_single_residue_rule_and_a_selection_for_each_side(self):
        protein = Protein()

        def within(atoms, first, last, name=None):
            return [a for a in atoms if first <= a[4] <= last and (name is None or a[0] == name)]

        with tempfile.TemporaryDirectory() as folder:
            a = write(folder, "A.pdb", pdb(protein.atoms_A))
            b = write(folder, "B.pdb", pdb(protein.atoms_B))
            cases = (  # the selections, and the atoms of A and of B they take
                (["--select", "//A/10/CA;b>0"], within(protein.atoms_A, 10, 10, "CA"), protein.atoms_B),
                (["--select", "//A/10/CA;b>-1"], within(protein.atoms_A, 10, 10, "CA"), protein.atoms_B),
                (["--select", "A/12-/CA;q>-1"], within(protein.atoms_A, 12, 99, "CA"), protein.atoms_B),
                (["--select-a", "//A/1-10", "--select-b", "//A/5-20"],
                 within(protein.atoms_A, 1, 10), within(protein.atoms_B, 5, 20)),
                (["--select-a", "//A/3-30/CA", "--select-b", "//A/1-28"],
                 within(protein.atoms_A, 3, 30), within(protein.atoms_B, 1, 28, "CA")),
            )
            for options, atoms_A, atoms_B in cases:
                with self.subTest(options=options):
                    pairs_A, pairs_B = Protein.paired(atoms_A, atoms_B)
                    pairs, rms = fitted(run("--json", "--method", "reference", *options, a, b))
                    self.assertEqual(pairs, len(pairs_A))
                    if pairs >= 3:
                        self.assertAlmostEqual(rms, Protein.rmsd(pairs_A, pairs_B), delta=1e-9)
            out = run("--select", "//A", "--select-a", "//A", a, b)
            self.assertEqual((out.returncode, out.stdout), (2, ""))
            self.assertIn("--select is for both inputs and --select-a for one: give either", out.stderr)
            # The superposition of frames takes them as well.
            pairs_A, pairs_B = Protein.paired(within(protein.atoms_A, 1, 30, "CA"), protein.atoms_B)
            out = subprocess.run([SUPERPOSE, "--json", "--select-a", "//A/*/CA", a, b],
                                 capture_output=True, text=True, timeout=120)
            self.assertEqual(out.returncode, 0, out.stderr)
            (frame,) = json.loads(out.stdout)["frames"]
            self.assertAlmostEqual(frame["rmsd"], Protein.rmsd(pairs_A, pairs_B), delta=1e-5)


if __name__ == "__main__":
    unittest.main()
