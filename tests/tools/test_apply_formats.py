"""--apply in each command, judged against numpy and read back by the field's
own readers (pandas, Open3D): coordinates wherever their fields stand, every
row written, no note a table's reader takes for data, meshes' normals turned,
and the resolution float32 loses said."""

import os
import struct
import subprocess
import tempfile
import unittest

import numpy

ALIGN = os.environ.get("TARNWICK_ALIGN", "tarnwick-align")
SUPERPOSE = os.environ.get("TARNWICK_SUPERPOSE", "tarnwick-superpose")


def run(command, *args):
    return subprocess.run([command, *args], capture_output=True, text=True, timeout=120)


def write(folder, name, text):
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        f.write(text)
    return path


def read(path):
    with open(path) as f:
        return f.read()


def rotation(axis, degrees):
    axis = numpy.asarray(axis, float) / numpy.linalg.norm(axis)
    x, y, z = axis
    K = numpy.array([[0, -z, y], [z, 0, -x], [-y, x, 0]])
    a = numpy.radians(degrees)
    return numpy.eye(3) + numpy.sin(a) * K + (1 - numpy.cos(a)) * K @ K


def fitted(A, B):
    """numpy's least-squares rotation and translation carrying B onto A."""
    a, b = A.mean(axis=0), B.mean(axis=0)
    U, _, Vt = numpy.linalg.svd((A - a).T @ (B - b))
    D = numpy.diag([1, 1, numpy.sign(numpy.linalg.det(U @ Vt))])
    R = U @ D @ Vt
    return R, a - R @ b


def scene(n=9, seed=3):
    """B with 9 decimals, A = B turned and shifted with noise: the fit is not exact."""
    rng = numpy.random.default_rng(seed)
    B = numpy.round(rng.uniform(-50, 50, (n, 3)), 9)
    A = B @ rotation([1, 2, 3], 40).T + [10, -20, 5] + rng.normal(0, 0.01, (n, 3))
    return A, B


def points_text(points):
    return "".join(" ".join(repr(float(c)) for c in p) + "\n" for p in points)


class FieldsInAnyOrder(unittest.TestCase):
    """The moved coordinates go into their own fields whatever the order the
    fields stand in: a survey table N,E,H read as E,N,H, and a PLY that
    declares y before x."""

    def check_moved(self, moved, A, B, in_float):
        # tarnwick-superpose fits the points centred and rounded to float, then
        # moves the file's own: the double fit within float's step on the spread.
        R, t = fitted(A, B)
        expected = B @ R.T + t
        self.assertEqual(moved.shape, expected.shape)
        self.assertLess(numpy.abs(moved - expected).max(), 2e-5 if in_float else 2e-9)

    def survey(self, folder, B):
        lines = ["Point,N,E,H"] + [f"P{i},{n:.9f},{e:.9f},{h:.9f}" for i, (e, n, h) in enumerate(B)]
        return write(folder, "survey.csv", "\n".join(lines) + "\n")

    def ply(self, folder, B):
        header = ("ply\nformat ascii 1.0\nelement vertex %d\nproperty uchar red\n"
                  "property float y\nproperty double x\nproperty double z\n"
                  "element face 1\nproperty list uchar int vertex_indices\nend_header\n" % len(B))
        body = "".join(f"7 {y:.9f} {x:.9f} {z:.9f}\n" for x, y, z in B) + "3 0 1 2\n"
        return write(folder, "mesh.ply", header + body)

    def read_survey(self, path, n):
        # As pandas reads the table: its own columns, no note taken for a row.
        import pandas
        table = pandas.read_csv(path)
        self.assertEqual(list(table.columns), ["Point", "N", "E", "H"])
        self.assertEqual(list(table["Point"]), [f"P{i}" for i in range(n)])
        return table[["E", "N", "H"]].to_numpy()

    def read_ply(self, path, n):
        lines = read(path).splitlines()
        body = lines[lines.index("end_header") + 1:]
        self.assertEqual(len(body), n + 1)
        self.assertEqual(body[-1], "3 0 1 2")
        rows = [line.split() for line in body[:n]]
        self.assertEqual({r[0] for r in rows}, {"7"})
        return numpy.array([[float(r[2]), float(r[1]), float(r[3])] for r in rows])

    def test_align_and_superpose_write_every_field_of_every_row(self):
        A, B = scene()
        with tempfile.TemporaryDirectory() as folder:
            a = write(folder, "design.txt", points_text(A))
            for make, options, reader in ((self.survey, ["--columns-b", "E,N,H"], self.read_survey),
                                          (self.ply, [], self.read_ply)):
                b = make(folder, B)
                for command, method in ((ALIGN, "reference"), (SUPERPOSE, "2")):
                    with self.subTest(os.path.basename(b), command=os.path.basename(command)):
                        out = os.path.join(folder, "out" + os.path.splitext(b)[1])
                        done = run(command, a, b, "--method", method, *options, "--apply", out)
                        self.assertEqual(done.returncode, 0, done.stderr)
                        self.check_moved(reader(out, len(B)), A, B, command == SUPERPOSE)

    def test_a_column_chosen_twice_is_a_usage_error(self):
        A, B = scene()
        with tempfile.TemporaryDirectory() as folder:
            a = write(folder, "design.txt", points_text(A))
            done = run(ALIGN, a, self.survey(folder, B), "--columns-b", "E,E,H", "--apply",
                       os.path.join(folder, "out.csv"))
            self.assertEqual(done.returncode, 2)
            self.assertIn('three different columns are expected, not "E,E,H"', done.stderr)
            self.assertFalse(os.path.exists(os.path.join(folder, "out.csv")))



def similarity_scene(n=40, seed=11):
    """A mesh's vertices and unit normals, and A = s R B + t exactly: the fit
    recovers the similarity to rounding."""
    rng = numpy.random.default_rng(seed)
    B = rng.uniform(-2, 2, (n, 3))
    N = rng.normal(size=(n, 3))
    N /= numpy.linalg.norm(N, axis=1)[:, None]
    V = rng.normal(size=(n, 3))  # a vector property like them, of any length
    R, s, t = rotation([2, -1, 1], 70), 1.75, numpy.array([3.0, -1.0, 0.5])
    return B @ (s * R).T + t, B, N, V, R


def mesh_ply(B, N, V, encoding):
    header = (f"ply\nformat {encoding} 1.0\nelement vertex {len(B)}\n"
              "property double x\nproperty double y\nproperty double z\n"
              "property float nx\nproperty float ny\nproperty float nz\nproperty uchar red\n"
              "property double vx\nproperty double vy\nproperty double vz\n"
              "element face 1\nproperty list uchar int vertex_indices\nend_header\n")
    if encoding == "ascii":
        rows = (" ".join([*(repr(float(c)) for c in b), *(repr(float(numpy.float32(c))) for c in n),
                          "9", *(repr(float(c)) for c in v)])
                for b, n, v in zip(B, N, V))
        return (header + "\n".join(rows) + "\n3 0 1 2\n").encode()
    body = b"".join(struct.pack("<3d3fB3d", *b, *n, 9, *v) for b, n, v in zip(B, N, V))
    return header.encode() + body + struct.pack("<B3i", 3, 0, 1, 2)


def read_vectors(path, n):
    """The moved file's vertices, normals and vx vy vz as written."""
    with open(path, "rb") as f:
        data = f.read()
    header, body = data.split(b"end_header\n", 1)
    if b"format ascii" in header:
        rows = numpy.array([line.split() for line in body.decode().splitlines()[:n]], float)
        return rows[:, 0:3], rows[:, 3:6], rows[:, 7:10]
    records = [struct.unpack_from("<3d3fB3d", body, i * 61) for i in range(n)]
    rows = numpy.array(records)
    return rows[:, 0:3], rows[:, 3:6], rows[:, 7:10]


class MeshesMoved(unittest.TestCase):
    """A PLY mesh under a similarity: vertices moved, normals and every vector
    property named like them turned by the rotation alone; read back by
    Open3D as a mesh reader reads it."""

    def test_normals_turn_with_the_vertices(self):
        try:
            import open3d
        except ImportError:
            self.skipTest("no Open3D (python3-open3d)")
        A, B, N, V, R = similarity_scene()
        with tempfile.TemporaryDirectory() as folder:
            a = write(folder, "A.txt", points_text(A))
            for encoding in ("ascii", "binary_little_endian"):
                with self.subTest(encoding):
                    b = os.path.join(folder, encoding + ".ply")
                    with open(b, "wb") as f:
                        f.write(mesh_ply(B, N, V, encoding))
                    out = os.path.join(folder, "moved_" + encoding + ".ply")
                    done = run(ALIGN, a, b, "--scale", "--method", "reference", "--apply", out)
                    self.assertEqual(done.returncode, 0, done.stderr)
                    self.assertNotIn("warning", done.stderr)
                    cloud = open3d.io.read_point_cloud(out)
                    self.assertLess(numpy.abs(numpy.asarray(cloud.points) - A).max(), 1e-6)
                    normals = numpy.float32(N).astype(float) @ R.T
                    self.assertLess(numpy.abs(numpy.asarray(cloud.normals) - normals).max(), 1e-6)
                    _, _, moved_v = read_vectors(out, len(B))
                    self.assertLess(numpy.abs(moved_v - V @ R.T).max(), 1e-9)

    def test_float32_moved_far_warns_once_of_the_resolution_lost(self):
        rng = numpy.random.default_rng(2)
        B = numpy.float32(rng.uniform(-1, 1, (30, 3))).astype(float)
        header = ("ply\nformat binary_little_endian 1.0\nelement vertex 30\n"
                  "property float x\nproperty float y\nproperty float z\nend_header\n")
        with tempfile.TemporaryDirectory() as folder:
            b = os.path.join(folder, "B.ply")
            with open(b, "wb") as f:
                f.write(header.encode() + b"".join(struct.pack("<3f", *p) for p in B))
            out = os.path.join(folder, "out.ply")
            for shift, warned in ((1e6, True), (0.25, False)):
                with self.subTest(shift=shift):
                    a = write(folder, "A.txt", points_text(B + shift))
                    done = run(ALIGN, a, b, "--method", "reference", "--apply", out)
                    self.assertEqual(done.returncode, 0, done.stderr)
                    lines = [l for l in done.stderr.splitlines() if "float32 holds" in l]
                    self.assertEqual(len(lines), 1 if warned else 0, done.stderr)
                    if warned:
                        self.assertIn("to 0.0625, where it held the input's to 5.96046e-08",
                                      lines[0])



def chain(n=12, seed=5):
    """A chain's backbone as (name, residue number, xyz, element) rows, and
    the same chain turned and shifted, both to the PDB's three decimals."""
    rng = numpy.random.default_rng(seed)
    position, atoms = numpy.zeros(3), []
    for number in range(1, n + 1):
        for name, element in (("N", "N"), ("CA", "C"), ("C", "C"), ("O", "O")):
            position = position + rng.normal(size=3) * 1.5
            atoms.append((name, number, numpy.round(position, 3), element))
    R, t = rotation([1, 1, 0], 25), numpy.array([5.0, 1.0, -2.0])
    return atoms, [(a, n, numpy.round(R @ xyz + t, 3), e) for a, n, xyz, e in atoms]


def pdb_text(atoms):
    lines = ["HEADER    TEST STRUCTURE\n"]
    for i, (name, number, xyz, element) in enumerate(atoms):
        lines.append(f"ATOM  {i + 1:5d}  {name:<3} ALA A{number:4d}    "
                     f"{xyz[0]:8.3f}{xyz[1]:8.3f}{xyz[2]:8.3f}  1.00 20.00           {element}\n")
    return "".join(lines) + "END\n"


def cif_text(atoms):
    tags = ["group_PDB", "id", "type_symbol", "label_atom_id", "label_alt_id", "label_comp_id",
            "label_asym_id", "label_seq_id", "pdbx_PDB_ins_code", "Cartn_x", "Cartn_y", "Cartn_z",
            "occupancy", "B_iso_or_equiv", "auth_seq_id", "auth_asym_id", "pdbx_PDB_model_num"]
    lines = ["# made by the tests\n", "data_test\n", "loop_\n"] + [f"_atom_site.{t}\n" for t in tags]
    for i, (name, number, xyz, element) in enumerate(atoms):
        lines.append(f"ATOM {i + 1} {element} {name} . ALA A {number} ? "
                     f"{xyz[0]:.3f} {xyz[1]:.3f} {xyz[2]:.3f} 1.00 20.00 {number} A 1\n")
    return "".join(lines) + "#\n"


class StructuresOnStandardInput(unittest.TestCase):
    """A structure on standard input is known by its records (PDB) or its
    data_ line (mmCIF), so the gzip hint works as written, without --format."""

    def test_piped_structures_fit_as_their_files_do(self):
        import gzip
        atoms_A, atoms_B = chain()
        with tempfile.TemporaryDirectory() as folder:
            a = write(folder, "A.pdb", pdb_text(atoms_A))
            for name, text in (("B.pdb", pdb_text(atoms_B)), ("B.cif", cif_text(atoms_B))):
                with self.subTest(name):
                    b = write(folder, name, text)
                    with open(b + ".gz", "wb") as f:
                        f.write(gzip.compress(text.encode()))
                    from_file = run(ALIGN, a, b, "--ca", "--method", "reference", "--matrix", "-")
                    piped = subprocess.run(
                        ["bash", "-c", f'zcat "$1" | "$2" "$3" - --ca --method reference --matrix -',
                         "-", b + ".gz", ALIGN, a], capture_output=True, text=True, timeout=120)
                    self.assertEqual(from_file.returncode, 0, from_file.stderr)
                    self.assertEqual(piped.returncode, 0, piped.stderr)
                    self.assertEqual(piped.stdout, from_file.stdout)



class TensorsUnderScale(unittest.TestCase):
    """An anisotropic tensor moves as M U M^T, M = s R the matrix's block: a
    scale of 2 makes it four times larger, in PDB's ANISOU records and mmCIF's
    _atom_site_anisotrop alike."""

    TENSOR = numpy.array([[3000, 250, -400], [250, 1800, 120], [-400, 120, 2400]], float)
    ORDER = ((0, 0), (1, 1), (2, 2), (0, 1), (0, 2), (1, 2))  # U11 U22 U33 U12 U13 U23

    def turned(self, matrix_path):
        with open(matrix_path) as f:
            M = numpy.array([line.split() for line in f if line.strip()], float)[:3, :3]
        return M @ self.TENSOR @ M.T

    def test_pdb_and_mmcif_tensors_take_the_square_of_the_scale(self):
        atoms_A, atoms_B = chain()
        # A is B grown twice about the origin (and turned): the fit's scale is 2.
        atoms_A = [(a, n, numpy.round(2 * xyz, 3), e) for a, n, xyz, e in atoms_A]
        U = [int(self.TENSOR[r, c]) for r, c in self.ORDER]
        pdb_B = pdb_text(atoms_B)
        first = pdb_B.index("\n", pdb_B.index("ATOM")) + 1
        pdb_B = pdb_B[:first] + "ANISOU    1  N   ALA A   1  " + "".join(f"{u:7d}" for u in U) + "       N\n" + pdb_B[first:]
        tags = ["id", "type_symbol"] + [f"U[{r + 1}][{c + 1}]" for r, c in self.ORDER]
        cif_B = (cif_text(atoms_B) + "loop_\n" + "".join(f"_atom_site_anisotrop.{t}\n" for t in tags)
                 + "1 N " + " ".join(f"{u / 1e4:.4f}" for u in U) + "\n#\n")
        with tempfile.TemporaryDirectory() as folder:
            a = write(folder, "A.pdb", pdb_text(atoms_A))
            for name, text in (("B.pdb", pdb_B), ("B.cif", cif_B)):
                with self.subTest(name):
                    b, out, m = write(folder, name, text), os.path.join(folder, "out" + name), os.path.join(folder, "M.txt")
                    done = run(ALIGN, a, b, "--scale", "--method", "reference", "--matrix", m, "--apply", out)
                    self.assertEqual(done.returncode, 0, done.stderr)
                    expected = self.turned(m)
                    self.assertAlmostEqual(numpy.linalg.det(expected) / numpy.linalg.det(self.TENSOR), 64, delta=0.1)
                    if name.endswith(".pdb"):
                        (line,) = [l for l in read(out).splitlines() if l.startswith("ANISOU")]
                        got = [int(line[28 + 7 * n:35 + 7 * n]) for n in range(6)]
                        numpy.testing.assert_allclose(got, [expected[r, c] for r, c in self.ORDER], atol=0.5 + 1e-9)
                    else:
                        # gemmi writes a loop of one row as tag-value pairs.
                        pairs = dict(l.split() for l in read(out).splitlines()
                                     if l.startswith("_atom_site_anisotrop.U["))
                        got = [float(pairs[f"_atom_site_anisotrop.{t}"]) * 1e4 for t in tags[2:]]
                        numpy.testing.assert_allclose(got, [expected[r, c] for r, c in self.ORDER], atol=1)


class WeightFiles(unittest.TestCase):
    """Weights as users write them: a header word, and weights so small that
    only their ratios count."""

    def test_tiny_weights_fit_as_equal_ones(self):
        A, B = scene()
        with tempfile.TemporaryDirectory() as folder:
            a, b = write(folder, "A.txt", points_text(A)), write(folder, "B.txt", points_text(B))
            matrices = []
            for text in ("weight\n" + "1\n" * len(A), "1e-30\n" * len(A)):
                done = run(ALIGN, a, b, "--weights", write(folder, "w.txt", text),
                           "--method", "reference", "--matrix", "-")
                self.assertEqual(done.returncode, 0, done.stderr)
                matrices.append(numpy.array([line.split() for line in done.stdout.splitlines()], float))
            R, t = fitted(A, B)
            self.assertLess(numpy.abs(matrices[0][:3, :3] - R).max(), 1e-12)
            self.assertLess(numpy.abs(matrices[1] - matrices[0]).max(), 1e-9)

    def test_a_number_beside_a_header_word_is_never_dropped(self):
        A, B = scene(n=4)
        with tempfile.TemporaryDirectory() as folder:
            a, b = write(folder, "A.txt", points_text(A)), write(folder, "B.txt", points_text(B))
            w = write(folder, "w.txt", "w 5\n1\n1\n1\n")
            done = run(ALIGN, a, b, "--weights", w)
            self.assertEqual(done.returncode, 1)
            self.assertEqual(done.stderr.strip().splitlines(), [f'{w}:1:1: expected a number, found "w"'])


if __name__ == "__main__":
    unittest.main()
