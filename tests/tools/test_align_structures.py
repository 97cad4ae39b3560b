"""tarnwick-align on structures as the field keeps them: old PDB files whose
element columns hold line numbers, numbers gemmi cannot hold, and the
selections, pairings and outputs of structural superposition, each judged
against numpy on the file's own columns."""

import csv
import json
import math
import os
import subprocess
import tempfile
import unittest

import numpy

from processes import scratch_folder
from test_align_inputs import Protein, pdb, reference_of, rotation, run, write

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
            # Letters that name no element in the element columns give way to the name as well.
            lettered = write(folder, "lettered.pdb", "".join(
                (line[:76] + "QQ" + line[78:] if line.startswith("ATOM") else line) + "\n"
                for line in text.splitlines()))
            for path in (OLD_PDB, cut, refused, lettered):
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


def homologues(seed=5):
    """Chain A of 30 residues (N, CA, C, O, CB each) of a random sequence, and
    B: A turned, shifted and jittered. Returns A, B, B renumbered by +100, and
    B with residue 12 mutated and two residues inserted after residue 20."""
    rng = numpy.random.default_rng(seed)
    names = ["ALA", "ARG", "ASN", "ASP", "CYS", "GLN", "GLU", "HIS", "ILE", "LEU",
             "LYS", "MET", "PHE", "PRO", "SER", "THR", "TRP", "TYR", "VAL"]
    sequence = list(rng.choice(names, 30))
    R, t = rotation(rng.normal(size=3), 0.8), numpy.array([3.0, -1.5, 6.25])
    position = numpy.zeros(3)
    A, B, renumbered, mutant = [], [], [], []
    for number, residue in enumerate(sequence, 1):
        for name, element in (("N", "N"), ("CA", "C"), ("C", "C"), ("O", "O"), ("CB", "C")):
            position = position + rng.normal(size=3) * 1.5
            a = numpy.round(position, 3)
            b = numpy.round(R @ a + t + rng.normal(size=3) * 0.05, 3)
            A.append((name, " ", residue, "A", number, " ", a, element))
            B.append((name, " ", residue, "A", number, " ", b, element))
            renumbered.append((name, " ", residue, "A", number + 100, " ", b, element))
            mutated = ("TRP" if residue != "TRP" else "ALA") if number == 12 else residue
            mutant.append((name, " ", mutated, "A", number + 2 * (number > 20), " ", b, element))
        if number == 20:
            for inserted in (21, 22):
                for name, element in (("N", "N"), ("CA", "C"), ("C", "C"), ("O", "O")):
                    mutant.append((name, " ", "GLY", "A", inserted, " ", rng.normal(size=3) * 9, element))
    return A, B, renumbered, mutant


class SequencePairing(unittest.TestCase):
    def test_renumbered_and_mutated_chains_pair_as_the_original_numbering(self):
        A, B, renumbered, mutant = homologues()
        with tempfile.TemporaryDirectory() as folder:
            a = write(folder, "A.pdb", pdb(A))
            paths = {name: write(folder, name + ".pdb", pdb(atoms)) for name, atoms in
                     (("B", B), ("renumbered", renumbered), ("mutant", mutant))}
            for options, only in (([], None), (["--ca"], "CA")):
                pairs_A, pairs_B = Protein.paired(A, B, only)
                expected = Protein.rmsd(pairs_A, pairs_B)
                for name, path in paths.items():
                    with self.subTest(options=options, chain=name):
                        out = run("--json", "--method", "reference", "--pair", "sequence", *options, a, path)
                        pairs, rms = fitted(out)
                        self.assertEqual(pairs, len(pairs_A))
                        self.assertAlmostEqual(rms, expected, delta=1e-9)
                        (alignment,) = json.loads(out.stdout)["sequence_alignments"]
                        self.assertEqual((alignment["aligned"], alignment["identical"]),
                                         (30, 29 if name == "mutant" else 30))
                        self.assertEqual(alignment["residues_b"], 32 if name == "mutant" else 30)
            # By identity the renumbered chain has no pair; the alignment is reported on standard error.
            out = run(a, paths["renumbered"])
            self.assertEqual(out.returncode, 1)
            self.assertIn("no atom pairs", out.stderr)
            out = run("--pair", "sequence", a, paths["mutant"])
            self.assertIn(f"sequence: chain A of {paths['mutant']} aligned with chain A of {a}: "
                          "30 of 32 and 30 residues aligned, 29 identical (96.7 %)\n", out.stderr)


def weighted_fit(A, B, w=None):
    """Weighted least-squares rigid fit of B onto A by the SVD: (R, t)."""
    w = numpy.ones(len(A)) if w is None else numpy.asarray(w, float)
    ca, cb = (w[:, None] * A).sum(0) / w.sum(), (w[:, None] * B).sum(0) / w.sum()
    U, _, Vt = numpy.linalg.svd(((B - cb) * w[:, None]).T @ (A - ca))
    D = numpy.diag([1, 1, numpy.sign(numpy.linalg.det(U @ Vt))])
    R = (U @ D @ Vt).T
    return R, ca - R @ cb


def atom_line(serial, name, altloc, residue, chain, number, xyz, element, occupancy=1.0,
              record="ATOM"):
    field = f" {name:<3}" if len(name) < 4 and len(element) == 1 else f"{name:<4}"
    return (f"{record:<6}{serial:5d} {field}{altloc}{residue:<3} {chain}{number:4d}    "
            f"{xyz[0]:8.3f}{xyz[1]:8.3f}{xyz[2]:8.3f}{occupancy:6.2f} 20.00          {element:>2}\n")


class StructureOutputs(unittest.TestCase):
    """What a fit of structures writes names atoms and residues; waters,
    alternate locations and masses are chosen as the options say."""

    def setUp(self):
        self.protein = Protein()
        self.folder = scratch_folder("tarnwick-structures-")
        self.a = write(self.folder, "A.pdb", pdb(self.protein.atoms_A))
        self.b = write(self.folder, "B.pdb", pdb(self.protein.atoms_B))

    def test_residuals_and_per_residue_name_what_they_measure(self):
        pairs_A, pairs_B = Protein.paired(self.protein.atoms_A, self.protein.atoms_B)
        R, t = weighted_fit(pairs_A, pairs_B)
        expected = pairs_A - (pairs_B @ R.T + t)
        residuals, per_residue = (os.path.join(self.folder, n) for n in ("r.csv", "p.csv"))
        out = run("--method", "reference", "--residuals", residuals, "--per-residue", per_residue,
                  self.a, self.b)
        self.assertEqual(out.returncode, 0, out.stderr)
        with open(residuals) as f:
            rows = list(csv.DictReader(f))
        self.assertEqual(len(rows), len(pairs_A))
        self.assertEqual((rows[0]["name_a"], rows[0]["name_b"]), ("A/GLY 1/N", "A/GLY 1/N"))
        self.assertEqual(rows[-1]["name_a"], "A/ALA 15A/O")
        dxyz = numpy.array([[float(r["dx"]), float(r["dy"]), float(r["dz"])] for r in rows])
        self.assertLess(abs(dxyz - expected).max(), 1e-9)
        with open(per_residue) as f:
            residues = list(csv.DictReader(f))
        self.assertEqual(list(residues[0]), ["chain", "residue", "name", "atoms", "rmsd"])
        self.assertEqual([r["residue"] for r in residues][:7], ["1", "2", "3", "4", "5", "6", "8"])
        self.assertEqual((residues[-1]["residue"], residues[-1]["name"], residues[-1]["atoms"]),
                         ("15A", "ALA", "4"))
        for k, residue in enumerate(residues):
            distances = numpy.linalg.norm(expected[4 * k:4 * k + 4], axis=1)
            self.assertAlmostEqual(float(residue["rmsd"]), math.sqrt((distances ** 2).mean()), delta=1e-9)
        # A list of points has no residues.
        text = write(self.folder, "A.txt", "0 0 0\n1 0 0\n0 1 0\n")
        out = run("--per-residue", per_residue, text, text)
        self.assertEqual((out.returncode, out.stderr),
                         (1, f"{text}: --per-residue: not a structure, it has no residues\n"))

    def test_water_is_said_and_polymer_leaves_it_out(self):
        rng = numpy.random.default_rng(9)
        waters_A = [("O", " ", "HOH", "W", 200 + i, " ", numpy.round(rng.normal(size=3) * 8, 3), "O")
                    for i in range(5)]
        waters_B = [w[:6] + (numpy.round(w[6] + rng.normal(size=3), 3), "O") for w in waters_A]
        a = write(self.folder, "AW.pdb", pdb(self.protein.atoms_A + waters_A))
        b = write(self.folder, "BW.pdb", pdb(self.protein.atoms_B + waters_B))
        out = run("--json", "--method", "reference", a, b)
        self.assertIn("the fit includes 5 pairs of water atoms (--polymer or a selection leaves them out)",
                      json.loads(out.stdout)["warnings"])
        pairs_A, pairs_B = Protein.paired(self.protein.atoms_A, self.protein.atoms_B)
        out = run("--json", "--method", "reference", "--polymer", a, b)
        self.assertEqual(fitted(out), (len(pairs_A), fitted(run("--json", "--method", "reference", self.a, self.b))[1]))
        self.assertFalse([w for w in json.loads(out.stdout)["warnings"] if "water" in w])

    def test_insertion_codes_keep_residues_apart_in_the_fixed_columns(self):
        rng = numpy.random.default_rng(6)
        lines = []
        for serial, (number, icode) in enumerate([(1, " "), (2, " "), (2, "A"), (2, "B"), (3, " ")], 1):
            line = atom_line(serial, "CA", " ", "GLY", "A", number, numpy.round(rng.normal(size=3) * 5, 3), "C")
            lines.append(line[:26] + icode + line[27:])
        text = "".join(lines) + "END\n"
        a = write(self.folder, "insertions.pdb", text)
        # A stray ANISOU record makes gemmi refuse the file: its fixed columns keep 2, 2A and 2B apart.
        refused = write(self.folder, "insertions_refused.pdb", "ANISOU\n" + text)
        for path in (a, refused):
            with self.subTest(path=path):
                pairs, rms = fitted(run("--json", "--method", "reference", path, a))
                self.assertEqual(pairs, 5)
                self.assertLess(rms, 1e-12)

    def test_alternate_locations_and_mass_weights(self):
        rng = numpy.random.default_rng(4)
        lines_A, lines_B, choices = [], [], {"first": [], "occupancy": [], "B": []}
        serial = 0
        for number in range(1, 9):
            for name, element in (("N", "N"), ("CA", "C"), ("O", "O")):
                xyz = numpy.round(rng.normal(size=3) * 5, 3)
                lines_B.append(atom_line(number * 3, name, " ", "SER", "A", number, xyz, element))
                if number % 3 == 0:  # two locations: A at 0.3, B at 0.7 (even) or 0.3 (odd)
                    other = xyz + numpy.round(rng.normal(size=3), 3)
                    occupancy = 0.7 if number % 2 == 0 else 0.3
                    serial += 2
                    lines_A += [atom_line(serial - 1, name, "A", "SER", "A", number, xyz, element, 0.3),
                                atom_line(serial, name, "B", "SER", "A", number, other, element, occupancy)]
                    choices["first"].append(xyz)
                    choices["occupancy"].append(other if occupancy > 0.3 else xyz)
                    choices["B"].append(other)
                else:
                    serial += 1
                    lines_A.append(atom_line(serial, name, " ", "SER", "A", number, xyz, element))
                    for chosen in choices.values():
                        chosen.append(xyz)
        a = write(self.folder, "alt.pdb", "".join(lines_A) + "END\n")
        b = write(self.folder, "one.pdb", "".join(lines_B) + "END\n")
        B = numpy.array([[float(l[30 + 8 * k:38 + 8 * k]) for k in range(3)] for l in lines_B])
        # A stray ANISOU record makes gemmi refuse the file: its fixed columns choose alike.
        refused = write(self.folder, "alt_refused.pdb", "ANISOU\n" + "".join(lines_A) + "END\n")
        for option, A in choices.items():
            for path in (a, refused):
                with self.subTest(altloc=option, path=path):
                    A = numpy.array(A)
                    pairs, rms = fitted(run("--json", "--method", "reference", "--altloc", option, path, b))
                    self.assertEqual(pairs, 24)
                    self.assertAlmostEqual(rms, Protein.rmsd(A, B), delta=1e-9)
        out = run("--altloc", "AB", a, b)
        self.assertEqual((out.returncode, out.stdout), (2, ""))
        # Each pair weighs its element's mass.
        masses = {"N": 14.0067, "C": 12.0107, "O": 15.9994}
        w = numpy.array([masses[l[76:78].strip()] for l in lines_B])
        A = numpy.array(choices["B"])
        R, t = weighted_fit(A, B, w)
        expected = math.sqrt((w * ((A - (B @ R.T + t)) ** 2).sum(1)).sum() / w.sum())
        _, rms = fitted(run("--json", "--method", "reference", "--altloc", "B", "--weights", "mass", a, b))
        self.assertAlmostEqual(rms, expected, delta=1e-4 * expected)


if __name__ == "__main__":
    unittest.main()
