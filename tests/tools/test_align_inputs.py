"""tarnwick-align on real inputs: every format of the reading layer, standard
input, pipes and FIFOs, structures paired by atom identity against an
independent computation, and the errors of each."""

import json
import math
import os
import struct
import subprocess
import tempfile
import threading
import unittest

import numpy

ALIGN = os.environ.get("TARNWICK_ALIGN", "tarnwick-align")


def run(*args, stdin=None):
    return subprocess.run([ALIGN, *args], capture_output=True, text=True, input=stdin, timeout=120)


def shell(command):
    return subprocess.run(["bash", "-c", command], capture_output=True, text=True, timeout=120,
                          env=dict(os.environ, ALIGN=ALIGN))


def write(folder, name, data):
    path = os.path.join(folder, name)
    with open(path, "wb" if isinstance(data, bytes) else "w") as f:
        f.write(data)
    return path


def without_times(document):
    for result in document["results"]:
        del result["ns_per_call"]
    del document["agrees_fastest"]  # the fastest by the times
    return document


def quarter_turn_scene(n=24):
    """B on a grid of eighths and A = B turned a quarter about z and shifted:
    every format holds both exactly."""
    B = [[(i % 5) * 0.5 - 1, (i // 5) * 0.375, ((i * 7) % 11) * 0.125] for i in range(n)]
    A = [[1 - y, x - 2, z + 0.5] for x, y, z in B]
    return A, B


def text(points, sep=" "):
    return "".join(sep.join(repr(float(c)) for c in p) + "\n" for p in points)


def ply(points, encoding):
    header = (f"ply\nformat {encoding} 1.0\nelement vertex {len(points)}\nproperty float x\n"
              "property uchar red\nproperty double y\nproperty float z\nend_header\n")
    if encoding == "ascii":
        return header + "".join(f"{x!r} 7 {y!r} {z!r}\n" for x, y, z in points)
    order = "<" if encoding == "binary_little_endian" else ">"
    body = b"".join(struct.pack(order + "fBdf", x, 7, y, z) for x, y, z in points)
    return header.encode() + body


def npy(folder, name, points, dtype):
    path = os.path.join(folder, name)
    numpy.save(path, numpy.array(points, dtype=dtype))
    return path


def pdb_atom(serial, name, altloc, residue, chain, number, insertion, xyz, element):
    # Columns 13-16 hold a one-letter element's name from column 14.
    field = f" {name:<3}" if len(name) < 4 and len(element) == 1 else f"{name:<4}"
    return (f"ATOM  {serial:5d} {field}{altloc}{residue:<3} {chain}{number:4d}{insertion}   "
            f"{xyz[0]:8.3f}{xyz[1]:8.3f}{xyz[2]:8.3f}  1.00 20.00          {element:>2}\n")


def pdb(atoms):
    lines = ["HEADER    TEST STRUCTURE\n", "REMARK   1 MADE BY THE TEST\n"]
    lines += [pdb_atom(i + 1, *atom) for i, atom in enumerate(atoms)]
    return "".join(lines) + "END\n"


def cif(atoms):
    tags = ["group_PDB", "id", "type_symbol", "label_atom_id", "label_alt_id", "label_comp_id",
            "label_asym_id", "label_seq_id", "pdbx_PDB_ins_code", "Cartn_x", "Cartn_y", "Cartn_z",
            "occupancy", "B_iso_or_equiv", "auth_seq_id", "auth_asym_id", "pdbx_PDB_model_num"]
    lines = ["data_test\n", "loop_\n"] + [f"_atom_site.{tag}\n" for tag in tags]
    for i, (name, altloc, residue, chain, number, insertion, xyz, element) in enumerate(atoms):
        lines.append(f"ATOM {i + 1} {element} {name} {altloc.strip() or '.'} {residue} {chain} "
                     f"{number} {insertion.strip() or '?'} {xyz[0]:.3f} {xyz[1]:.3f} {xyz[2]:.3f} "
                     f"1.00 20.00 {number} {chain} 1\n")
    return "".join(lines) + "#\n"


def rotation(axis, angle):
    axis = numpy.asarray(axis, float) / numpy.linalg.norm(axis)
    K = numpy.array([[0, -axis[2], axis[1]], [axis[2], 0, -axis[0]], [-axis[1], axis[0], 0]])
    return numpy.eye(3) + math.sin(angle) * K + (1 - math.cos(angle)) * K @ K


class Protein:
    """One chain of 30 residues (N, CA, C, O each) on a random walk, and a
    second structure of it: turned, shifted and jittered, residue 7 missing,
    residue 20 mutated, residue 10's CA at two places in the first."""

    def __init__(self, seed=3):
        rng = numpy.random.default_rng(seed)
        names = ["ALA", "GLY", "SER", "LEU", "LYS"]
        self.atoms_A, self.atoms_B = [], []
        R = rotation(rng.normal(size=3), 1.1)
        t = numpy.array([4.0, -7.5, 2.25])
        position = numpy.zeros(3)
        numbers = [(n, " ") for n in range(1, 31)] + [(15, "A")]
        for number, insertion in numbers:
            residue = names[number % 5]
            for name, element in (("N", "N"), ("CA", "C"), ("C", "C"), ("O", "O")):
                position = position + rng.normal(size=3) * 1.5
                a = numpy.round(position, 3)
                b = numpy.round(R @ a + t + rng.normal(size=3) * 0.05, 3)
                self.atoms_A.append((name, " ", residue, "A", number, insertion, a, element))
                if number == 10 and name == "CA":
                    self.atoms_A.append((name, "B", residue, "A", number, insertion, a + 0.5, element))
                if number != 7:
                    mutated = "TRP" if number == 20 else residue
                    self.atoms_B.append((name, " ", mutated, "A", number, insertion, b, element))

    @staticmethod
    def paired(atoms_A, atoms_B, only=None):
        """Pairs by chain, number, insertion code and name, the first location of each."""
        def table(atoms):
            found = {}
            for name, altloc, residue, chain, number, insertion, xyz, element in atoms:
                if only is None or name == only:
                    found.setdefault((chain, number, insertion, name), xyz)
            return found
        A, B = table(atoms_A), table(atoms_B)
        keys = [k for k in A if k in B]
        return numpy.array([A[k] for k in keys]), numpy.array([B[k] for k in keys])

    @staticmethod
    def rmsd(A, B):
        """Least-squares rigid fit of B onto A by the SVD, in double."""
        a, b = A - A.mean(axis=0), B - B.mean(axis=0)
        U, s, Vt = numpy.linalg.svd(b.T @ a)
        d = numpy.sign(numpy.linalg.det(U @ Vt))
        R = (U @ numpy.diag([1, 1, d]) @ Vt).T
        return math.sqrt(((a - b @ R.T) ** 2).sum(axis=1).mean())


def reference_of(out):
    assert out.returncode == 0, out.stderr
    document = json.loads(out.stdout)
    (result,) = [r for r in document["results"] if r["method"] == "reference"]
    return document, result


class Streams(unittest.TestCase):
    def test_pipe_substitution_fifo_and_dev_stdin_read_as_files(self):
        with tempfile.TemporaryDirectory() as folder:
            A, B = quarter_turn_scene(500)
            a, b = write(folder, "A.txt", text(A)), write(folder, "B.txt", text(B))
            expected = without_times(json.loads(run("--json", a, b).stdout))
            outputs = {
                "cat | -": shell(f'cat "{a}" | "$ALIGN" --json - "{b}"'),
                "B from -": shell(f'cat "{b}" | "$ALIGN" --json "{a}" -'),
                "<(...)": shell(f'"$ALIGN" --json <(cat "{a}") <(cat "{b}")'),
                "/dev/stdin": shell(f'"$ALIGN" --json /dev/stdin "{b}" < "{a}"'),
            }
            fifo_a, fifo_b = os.path.join(folder, "a.fifo"), os.path.join(folder, "b.fifo")
            os.mkfifo(fifo_a)
            os.mkfifo(fifo_b)
            # One writer feeds A to its end, then B: the command must read A whole first.
            def feed():
                for fifo, path in ((fifo_a, a), (fifo_b, b)):
                    with open(fifo, "w") as f, open(path) as source:
                        f.write(source.read())
            writer = threading.Thread(target=feed)
            writer.start()
            outputs["FIFOs"] = run("--json", fifo_a, fifo_b)
            writer.join()
            for label, out in outputs.items():
                with self.subTest(label):
                    self.assertEqual(out.returncode, 0, out.stderr)
                    self.assertEqual(without_times(json.loads(out.stdout)), expected)

    def test_apply_through_standard_input_is_the_files_apply(self):
        with tempfile.TemporaryDirectory() as folder:
            A, B = quarter_turn_scene()
            a, b = write(folder, "A.txt", text(A)), write(folder, "B.csv", "x,y,z\n" + text(B, ","))
            from_file, from_pipe = os.path.join(folder, "1.csv"), os.path.join(folder, "2.csv")
            self.assertEqual(run("--apply", from_file, a, b).returncode, 0)
            with open(b) as f:
                out = run("--apply", from_pipe, a, "-", stdin=f.read())
            self.assertEqual(out.returncode, 0, out.stderr)
            with open(from_file) as f1, open(from_pipe) as f2:
                lines_1, lines_2 = f1.read().splitlines(), f2.read().splitlines()
            self.assertEqual(lines_2[0], "x,y,z")  # no note a table's readers would take for data
            self.assertEqual(lines_1, lines_2)


class Formats(unittest.TestCase):
    """The same points in every format: the same reference, to the last bit."""

    def inputs(self, folder, points):
        ids = "".join(f"{i},{x!r},{y!r},{z!r},p{i}\n" for i, (x, y, z) in enumerate(points))
        atoms = [("CA", " ", "ALA", "A", i + 1, " ", p, "C") for i, p in enumerate(points)]
        frames = "".join(f"{len(points)}\nframe {k}\n" + "".join(f"C {x!r} {y!r} {z!r}\n" for x, y, z in points)
                         for k in range(2))
        return {
            "text": ([write(folder, "B.txt", text(points))], []),
            "csv_columns": ([write(folder, "B.csv", "id,x,y,z,label\n" + ids)], ["--columns-b", "x,y,z"]),
            "csv_numbers": ([write(folder, "B2.csv", ids)], ["--columns-b", "2,3,4"]),
            "xyz": ([write(folder, "B.xyz", frames)], []),
            "ply_ascii": ([write(folder, "B.ply", ply(points, "ascii"))], []),
            "ply_little": ([write(folder, "B2.ply", ply(points, "binary_little_endian"))], []),
            "ply_big": ([write(folder, "B3.ply", ply(points, "binary_big_endian"))], []),
            "npy_f8": ([npy(folder, "B.npy", points, "<f8")], []),
            "npy_f4_big": ([npy(folder, "B2.npy", [points, points], ">f4")], []),
            "pdb": ([write(folder, "B.pdb", pdb(atoms))], []),
            "mmcif": ([write(folder, "B.cif", cif(atoms))], []),
            "pdb_by_option": ([write(folder, "B.dat", pdb(atoms))], ["--format-b", "pdb"]),
        }

    def test_every_format_gives_the_same_reference_and_its_own_apply(self):
        with tempfile.TemporaryDirectory() as folder:
            A, B = quarter_turn_scene()
            a = write(folder, "A.txt", text(A))
            _, expected = reference_of(run("--json", "--method", "reference", a, write(folder, "B0.txt", text(B))))
            for label, (paths, options) in self.inputs(folder, B).items():
                with self.subTest(label):
                    (b,) = paths
                    extension = os.path.splitext(b)[1]
                    moved = os.path.join(folder, "moved_" + label + extension)
                    out = run("--json", "--method", "reference", "--apply", moved, *options, a, b)
                    document, result = reference_of(out)
                    self.assertEqual(result["matrix"], expected["matrix"])
                    self.assertEqual(document["pairs"], len(B))
                    if label in ("xyz", "npy_f4_big"):
                        self.assertIn("holds 2 frames; the first is used", out.stderr)
                    # The moved B, read back in its own format, lies on A.
                    back = run("--json", "--method", "reference", *options, a, moved)
                    _, again = reference_of(back)
                    self.assertLess(again["rms"], 1e-6, label)
                    self.assertLess(again["angle_deg"], 1e-4, label)

    def test_moved_files_keep_what_is_not_a_coordinate(self):
        with tempfile.TemporaryDirectory() as folder:
            A, B = quarter_turn_scene(6)
            a = write(folder, "A.txt", text(A))
            b = write(folder, "B.ply", ply(B, "binary_big_endian"))
            moved = os.path.join(folder, "moved.ply")
            self.assertEqual(run("--method", "reference", "--apply", moved, a, b).returncode, 0)
            with open(moved, "rb") as f:
                data = f.read()
            header, body = data.split(b"end_header\n")
            self.assertIn(b"comment points of", header)
            records = [struct.unpack(">fBdf", body[i * 17:(i + 1) * 17]) for i in range(len(A))]
            self.assertEqual([r[1] for r in records], [7] * len(A))
            for record, p in zip(records, A):
                for got, want in zip([record[0], record[2], record[3]], p):
                    self.assertAlmostEqual(got, want, delta=1e-6)

            protein = Protein()
            a = write(folder, "A.pdb", pdb(protein.atoms_A))
            b = write(folder, "B.pdb", pdb(protein.atoms_B))
            moved = os.path.join(folder, "moved.pdb")
            self.assertEqual(run("--apply", moved, a, b).returncode, 0)
            with open(b) as f1, open(moved) as f2:
                original, written = f1.read().splitlines(), f2.read().splitlines()
            self.assertEqual(len(original), len(written))
            for before, after in zip(original, written):
                if before.startswith("ATOM"):
                    self.assertEqual((before[:30], before[54:]), (after[:30], after[54:]))
                else:
                    self.assertEqual(before, after)


class Structures(unittest.TestCase):
    def test_rmsd_equals_an_independent_fit_of_the_same_pairs(self):
        protein = Protein()
        with tempfile.TemporaryDirectory() as folder:
            a = write(folder, "A.pdb", pdb(protein.atoms_A))
            b = write(folder, "B.pdb", pdb(protein.atoms_B))
            b_cif = write(folder, "B.cif", cif(protein.atoms_B))
            for options, only in (([], None), (["--ca"], "CA"), (["--select", "//A/*/CA"], "CA")):
                with self.subTest(options=options):
                    pairs_A, pairs_B = Protein.paired(protein.atoms_A, protein.atoms_B, only)
                    for path in (b, b_cif):
                        out = run("--json", "--method", "reference", *options, a, path)
                        document, result = reference_of(out)
                        self.assertEqual(document["pairs"], len(pairs_A))
                        self.assertAlmostEqual(result["rms"], Protein.rmsd(pairs_A, pairs_B), delta=1e-9)
            # What the pairing let pass, as warnings of the document and on standard error.
            out = run("--json", "--method", "reference", a, b)
            warnings = json.loads(out.stdout)["warnings"]
            self.assertIn(f"{a}: 1 atom at an alternate location left out (the first location of each atom is taken)", warnings)
            self.assertIn(f"4 atoms of {a} have no partner in {b} and are left out (the first: A/SER 7/N)", warnings)
            self.assertIn(f"residue names differ in 4 pairs (the first: A/20/N is ALA in {a}, A/20/N is TRP in {b})", warnings)
            for warning in warnings:
                self.assertIn("warning: " + warning + "\n", out.stderr)

    def test_chain_map(self):
        protein = Protein()
        renamed = [atom[:3] + ("C",) + atom[4:] for atom in protein.atoms_B]
        with tempfile.TemporaryDirectory() as folder:
            a = write(folder, "A.pdb", pdb(protein.atoms_A))
            b = write(folder, "B.pdb", pdb(renamed))
            _, result = reference_of(run("--json", "--method", "reference", "--chains", "C:A", a, b))
            pairs_A, pairs_B = Protein.paired(protein.atoms_A, protein.atoms_B)
            self.assertAlmostEqual(result["rms"], Protein.rmsd(pairs_A, pairs_B), delta=1e-9)
            out = run("--chains", "C:X", a, b)
            self.assertEqual((out.returncode, out.stdout), (1, ""))
            self.assertEqual(out.stderr, f'{a}: no chain "X" to pair with chain "C" of {b}\n')


class InputErrors(unittest.TestCase):
    def test_usage_errors_exit_2(self):
        with tempfile.TemporaryDirectory() as folder:
            a = write(folder, "A.txt", "1 2 3\n4 5 6\n7 8 10\n")
            cases = (
                (["-", "-"], "standard input (-) can be one input, not both"),
                (["--format", "stl", a, a], '--format: unknown format "stl"'),
                (["--format", "pdb", "--format-a", "npy", a, a], "--format is for both inputs"),
                (["--columns", "x,y,z", "--columns-b", "1,2,3", a, a], "--columns is for both inputs"),
                (["--columns", "x,y", a, a], "--columns: three column names"),
                (["--chains", "A", a, a], "--chains: a chain map is FROM:TO"),
                (["--select", "//A/1-/CA[", a, a], "--select: "),
            )
            for args, message in cases:
                with self.subTest(args=args):
                    out = run(*args)
                    self.assertEqual((out.returncode, out.stdout), (2, ""), out.stderr)
                    self.assertIn(message, out.stderr)

    def test_bad_data_names_its_input_and_exits_1(self):
        protein = Protein()
        with tempfile.TemporaryDirectory() as folder:
            a = write(folder, "A.txt", "1 2 3\n4 5 6\n7 8 10\n")
            b = write(folder, "B.txt", "1 2 3\n4 5 6\n7 8 10\n")
            structure = write(folder, "A.pdb", pdb(protein.atoms_A))
            table = write(folder, "B.csv", "id,x,y\n1,2,3\n")
            cases = (
                (["--format-b", "npy", a, b], f"{b}: byte 0: not a NumPy .npy file (no \\x93NUMPY magic)"),
                (["--select", "//Z", structure, structure], f'{structure}: the selection "//Z" matches no atom'),
                (["--columns-b", "x,y,z", a, table], f'{table}:1:1: no column named "z" in the header ("id", "x", "y")'),
            )
            # Both bad: A's error, as when A is read to its end before B is opened.
            bad_a, bad_b = write(folder, "badA.txt", "1 2 x\n"), write(folder, "badB.txt", "1 y 3\n")
            cases += ((["--format", "text", bad_a, bad_b], f'{bad_a}:1:5: expected a number, found "x"'),)
            for args, message in cases:
                with self.subTest(args=args):
                    kept = write(folder, "kept.txt", "mine\n")
                    out = run("--matrix", kept, *args)
                    self.assertEqual((out.returncode, out.stdout), (1, ""))
                    self.assertEqual(out.stderr, message + "\n")
                    with open(kept) as f:
                        self.assertEqual(f.read(), "mine\n")


if __name__ == "__main__":
    unittest.main()
