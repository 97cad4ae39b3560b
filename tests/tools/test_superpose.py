"""tarnwick-superpose as a process: trajectories generated here in every
multi-frame format, held against an exact double computation (numpy's SVD),
against each other and against themselves moved, the pairwise matrix, the
thread count, and the errors and exit statuses."""

import csv
import io
import json
import os
import re
import struct
import subprocess
import sys
import threading
import unittest
import warnings

import numpy

from processes import scratch_folder, random_rotation

try:
    warnings.simplefilter("ignore")
    import MDAnalysis
    import MDAnalysis.coordinates.XTC
except ImportError:  # pragma: no cover - the test packages are missing
    MDAnalysis = None

SUPERPOSE = os.environ.get("TARNWICK_SUPERPOSE", "tarnwick-superpose")
EXAMPLES = os.environ.get("TARNWICK_EXAMPLES",
                          os.path.join(os.path.dirname(__file__), "../../examples"))
HEADER = "frame,rmsd,qw,qx,qy,qz,tx,ty,tz"
ATOMS = ("N", "CA", "C", "O")


def run(*args, cwd=None, env=None):
    return subprocess.run([SUPERPOSE, *args], capture_output=True, text=True, cwd=cwd,
                          timeout=300, env=env)


def trajectory(frames, residues, seed, noise=0.3):
    """A reference chain (a random walk of 3.8 A steps with four atoms a
    residue) and its frames: each a noisy copy turned and shifted at random.
    Three decimals, so that every text format holds the numbers exactly."""
    rng = numpy.random.default_rng(seed)
    steps = rng.normal(size=(residues, 3))
    steps *= 3.8 / numpy.linalg.norm(steps, axis=1, keepdims=True)
    trace = numpy.cumsum(steps, axis=0)
    offsets = rng.normal(scale=0.8, size=(residues, len(ATOMS), 3))
    offsets[:, 1] = 0
    reference = (trace[:, None, :] + offsets).reshape(-1, 3)
    out = numpy.empty((frames, len(reference), 3))
    for f in range(frames):
        moved = reference + rng.normal(scale=noise, size=reference.shape)
        out[f] = moved @ random_rotation(rng).T + rng.uniform(-20, 20, size=3)
    return numpy.round(reference, 3), numpy.round(out, 3)


def pdb_text(frames):
    lines = []
    for f, frame in enumerate(frames):
        if len(frames) > 1:
            lines.append(f"MODEL     {f + 1:4d}\n")
        for n, (x, y, z) in enumerate(frame):
            residue, atom = divmod(n, len(ATOMS))
            name = ATOMS[atom]
            lines.append(f"ATOM  {n + 1:5d}  {name:<3} ALA A{residue + 1:4d}    "
                         f"{x:8.3f}{y:8.3f}{z:8.3f}  1.00  0.00           {name[0]}\n")
        if len(frames) > 1:
            lines.append("ENDMDL\n")
    return "".join(lines) + "END\n"


def cif_text(frames):
    tags = ("group_PDB", "id", "type_symbol", "label_atom_id", "label_alt_id", "label_comp_id",
            "label_asym_id", "label_seq_id", "pdbx_PDB_ins_code", "Cartn_x", "Cartn_y", "Cartn_z",
            "occupancy", "B_iso_or_equiv", "auth_seq_id", "auth_asym_id", "pdbx_PDB_model_num")
    lines = ["data_TRAJ\nloop_\n"] + [f"_atom_site.{tag}\n" for tag in tags]
    serial = 1
    for f, frame in enumerate(frames):
        for n, (x, y, z) in enumerate(frame):
            residue, atom = divmod(n, len(ATOMS))
            name = ATOMS[atom]
            lines.append(f"ATOM {serial} {name[0]} {name} . ALA A {residue + 1} ? {x:.3f} {y:.3f} "
                         f"{z:.3f} 1.00 0.00 {residue + 1} A {f + 1}\n")
            serial += 1
    return "".join(lines) + "#\n"


def xyz_text(frames):
    lines = []
    for f, frame in enumerate(frames):
        lines.append(f"{len(frame)}\nframe {f}\n")
        lines += [f"{ATOMS[n % 4][0]} {x:.3f} {y:.3f} {z:.3f}\n" for n, (x, y, z) in
                  enumerate(frame)]
    return "".join(lines)


def write(folder, name, data):
    path = os.path.join(folder, name)
    with open(path, "wb" if isinstance(data, bytes) else "w") as file:
        file.write(data)
    return path


def write_formats(folder, frames):
    """The same frames as multi-model PDB and mmCIF, multi-frame XYZ, and .npy
    in double (the same numbers) and in float32."""
    paths = {"pdb": write(folder, "frames.pdb", pdb_text(frames)),
             "mmcif": write(folder, "frames.cif", cif_text(frames)),
             "xyz": write(folder, "frames.xyz", xyz_text(frames)),
             "npy": os.path.join(folder, "frames.npy"),
             "npy32": os.path.join(folder, "frames32.npy")}
    numpy.save(paths["npy"], frames)
    numpy.save(paths["npy32"], frames.astype(numpy.float32))
    return paths


def rows(csv_text):
    table = list(csv.reader(io.StringIO(csv_text)))
    return table[0], numpy.array(table[1:], dtype=numpy.float64)


def exact_rmsd(reference, frame, weights=None):
    """The least-squares RMSD in double, with a residual pass: Kabsch by numpy's SVD."""
    w = numpy.ones(len(reference)) if weights is None else numpy.asarray(weights, float)
    a = reference - (w[:, None] * reference).sum(0) / w.sum()
    b = frame - (w[:, None] * frame).sum(0) / w.sum()
    u, _, vt = numpy.linalg.svd((w[:, None] * a).T @ b)
    d = numpy.sign(numpy.linalg.det(u @ vt))
    rotation = u @ numpy.diag([1.0, 1.0, d]) @ vt
    return numpy.sqrt((w * ((a - b @ rotation.T) ** 2).sum(1)).sum() / w.sum())


def matrix_of(q):
    w, x, y, z = q
    return numpy.array([[1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)],
                        [2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)],
                        [2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)]])


def float32(points):
    """The points as the command takes them."""
    return numpy.asarray(points, numpy.float32).astype(numpy.float64)


class Formats(unittest.TestCase):
    """Every format gives the same rows, and each row is the exact superposition."""

    @classmethod
    def setUpClass(cls):
        cls.folder = scratch_folder("tarnwick-superpose-")
        cls.reference, cls.frames = trajectory(12, 15, seed=1)
        cls.paths = write_formats(cls.folder, cls.frames)
        cls.ref = write(cls.folder, "ref.pdb", pdb_text(cls.reference[None]))

    def test_every_format_gives_the_same_rows_and_they_are_exact(self):
        outputs = {}
        for name, path in self.paths.items():
            result = run(self.ref, path, "--csv")
            self.assertEqual(result.returncode, 0, name + ": " + result.stderr)
            self.assertEqual(result.stderr, "")
            outputs[name] = result.stdout
        for name in ("mmcif", "xyz", "npy"):
            self.assertEqual(outputs[name], outputs["pdb"], name)
        # Double frames fit as given; float32 frames as the file holds them.
        for name, frames in (("pdb", self.frames), ("npy32", float32(self.frames))):
            header, values = rows(outputs[name])
            self.assertEqual(",".join(header), HEADER)
            self.assertEqual(list(values[:, 0]), list(range(len(self.frames))))
            a = self.reference
            for f, row in enumerate(values):
                b = frames[f]
                exact = exact_rmsd(a, b)
                self.assertLess(abs(row[1] - exact), 1e-5 * exact, f"{name} frame {f}")
                # The motion carries the frame onto the reference, leaving that RMSD.
                q, t = row[2:6], row[6:9]
                self.assertAlmostEqual(numpy.linalg.norm(q), 1, places=12)
                self.assertGreaterEqual(q[0], 0)
                moved = b @ matrix_of(q).T + t
                direct = numpy.sqrt(((moved - a) ** 2).sum(1).mean())
                self.assertLess(abs(direct - exact), 1e-5 * exact, f"{name} frame {f}")

    def test_methods_agree_and_the_table_and_json_hold_the_csv(self):
        _, qcp = rows(run(self.ref, self.paths["npy"], "--csv").stdout)
        for method in ("2", "3"):
            result = run(self.ref, self.paths["npy"], "--csv", "--method", method)
            self.assertEqual(result.returncode, 0, result.stderr)
            _, values = rows(result.stdout)
            numpy.testing.assert_allclose(values[:, 1], qcp[:, 1], rtol=1e-9)
            numpy.testing.assert_allclose(values[:, 2:], qcp[:, 2:], atol=1e-9)
        document = json.loads(run(self.ref, self.paths["npy"], "--json").stdout)
        self.assertEqual(document["pairs"], 60)
        self.assertEqual(document["reference"], self.ref)
        fields = HEADER.split(",")
        self.assertEqual([[frame[k] for k in fields] for frame in document["frames"]],
                         qcp.tolist())
        table = run(self.ref, self.paths["npy"]).stdout.splitlines()
        self.assertEqual(table[:2], ["reference: " + self.ref, "pairs: 60"])
        self.assertEqual(table[2].split(), fields)
        self.assertEqual(len(table), 3 + len(self.frames))
        self.assertEqual(float(table[3 + 5].split()[1]), float(f"{qcp[5, 1]:.6g}"))

    def test_reference_frame_and_selection(self):
        # Frame 4 as the reference is row 4 of the pairwise matrix and 0 on itself.
        result = run("--reference-frame", "4", self.paths["xyz"], "--csv")
        self.assertEqual(result.returncode, 0, result.stderr)
        _, values = rows(result.stdout)
        self.assertLess(values[4, 1], 1e-6)  # a frame on itself
        frames = float32(self.frames)
        for f in (0, 7):
            exact = exact_rmsd(frames[4], frames[f])
            self.assertLess(abs(values[f, 1] - exact), 1e-5 * exact)
        # The C-alpha atoms alone are every fourth point of every frame.
        result = run(self.ref, self.paths["mmcif"], "--ca", "--csv")
        self.assertEqual(result.returncode, 0, result.stderr)
        _, values = rows(result.stdout)
        for f in (2, 11):
            exact = exact_rmsd(float32(self.reference[1::4]), frames[f][1::4])
            self.assertLess(abs(values[f, 1] - exact), 1e-5 * exact)

    def test_structures_pair_by_atom_identity(self):
        # REF lists each residue's atoms backwards, after a water the frames lack.
        lines = pdb_text(self.reference[None]).splitlines(keepends=True)
        water = ("HETATM    0  O   HOH W   1       1.000   2.000   3.000  1.00  0.00"
                 "           O\n")
        shuffled = [water] + [line for r in range(0, 60, 4) for line in lines[r:r + 4][::-1]]
        ref = write(self.folder, "shuffled.pdb", "".join(shuffled) + "END\n")
        result = run(ref, self.paths["pdb"], "--csv")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("warning:", result.stderr)
        _, values = rows(result.stdout)
        _, in_order = rows(run(self.ref, self.paths["pdb"], "--csv").stdout)
        numpy.testing.assert_allclose(values[:, 1], in_order[:, 1], rtol=1e-9)
        numpy.testing.assert_allclose(values[:, 2:], in_order[:, 2:], atol=1e-9)

    def test_weights_and_scale(self):
        rng = numpy.random.default_rng(5)
        weights = rng.uniform(0.1, 3, size=len(self.reference))
        weights_path = write(self.folder, "w.txt",
                             "# one a pair\n" + "\n".join(f"{w!r}," for w in weights) + "\n")
        result = run(self.ref, self.paths["npy"], "--csv", "--weights", weights_path)
        self.assertEqual(result.returncode, 0, result.stderr)
        _, values = rows(result.stdout)
        for f in (0, 9):
            exact = exact_rmsd(float32(self.reference), float32(self.frames[f]), weights)
            self.assertLess(abs(values[f, 1] - exact), 1e-5 * exact)
        # Rigid copies at 1.5 times the reference's size are found at scale 1/1.5.
        reference, frames = trajectory(3, 15, seed=8, noise=0.0)
        grown = os.path.join(self.folder, "grown.npy")
        numpy.save(grown, (frames * 1.5).astype(numpy.float32))
        ref = os.path.join(self.folder, "small.npy")
        numpy.save(ref, reference.astype(numpy.float32))
        result = run(ref, grown, "--csv", "--scale")
        self.assertEqual(result.returncode, 0, result.stderr)
        header, values = rows(result.stdout)
        self.assertEqual(",".join(header), HEADER + ",scale")
        # Both hold three decimals: the copies are exact to a rounding of the coordinates.
        numpy.testing.assert_allclose(values[:, 9], 1 / 1.5, rtol=1e-4)
        numpy.testing.assert_allclose(values[:, 1], 0, atol=2e-3)

    def test_the_example_trajectory(self):
        result = subprocess.run(["/usr/bin/python3", os.path.join(EXAMPLES, "make_trajectory.py"),
                                 self.folder], capture_output=True, text=True, timeout=300)
        self.assertEqual(result.returncode, 0, result.stderr)
        pdb = run("--reference-frame", "0", os.path.join(self.folder, "trajectory.pdb"), "--csv")
        npy = run("--reference-frame", "0", os.path.join(self.folder, "trajectory.npy"), "--csv")
        self.assertEqual(pdb.returncode, 0, pdb.stderr)
        # The .npy holds the PDB's three decimals in float32: the same fits within float's step.
        _, values = rows(pdb.stdout)
        _, values32 = rows(npy.stdout)
        numpy.testing.assert_allclose(values32[:, 1], values[:, 1], rtol=1e-5)
        self.assertEqual(len(values), 240)
        self.assertTrue(numpy.all(values[1:, 1] > 0.2) and numpy.all(values[:, 1] < 10))
        # The README shows the table and runs the clustering as written.
        with open(os.path.join(EXAMPLES, "..", "README.md")) as file:
            section = file.read().split("### An example", 1)[1]
        shown = re.search(r"```text\n(.*?)```", section, re.S).group(1)
        table = run("--ca", "--reference-frame", "0", "trajectory.pdb", cwd=self.folder)
        self.assertEqual("".join(table.stdout.splitlines(keepends=True)[:8]), shown)
        self.assertEqual(run("--ca", "--pairwise", "rmsd.npy", "trajectory.pdb",
                             cwd=self.folder).returncode, 0)
        script = re.search(r"/usr/bin/python3 -c '(.*?)'", section, re.S).group(1)
        clusters = subprocess.run(["/usr/bin/python3", "-c", script], cwd=self.folder,
                                  capture_output=True, text=True, timeout=300)
        self.assertEqual(clusters.returncode, 0, clusters.stderr)
        labels = numpy.array(clusters.stdout.strip(" []\n").split(), dtype=int)
        self.assertEqual(sorted(set(labels)), [1, 2])

    def test_either_byte_order_and_a_selection_read_chunk_by_chunk(self):
        folder = scratch_folder("tarnwick-superpose-")
        reference, frames = trajectory(300, 6, seed=17)
        ref = write(folder, "ref.pdb", pdb_text(reference[None]))
        for native, swapped in (("<f4", ">f4"), ("<f8", ">f8")):
            # Every point as the file holds it, and the C-alpha atoms gathered.
            for selection in ((), ("--ca",)):
                outputs = []
                for dtype in (native, swapped):
                    path = os.path.join(folder, "frames.npy")
                    numpy.save(path, frames.astype(dtype))
                    moved = os.path.join(folder, "moved.npy")
                    result = run(ref, path, "--csv", "--apply", moved, *selection)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    back = numpy.load(moved)
                    self.assertEqual(back.dtype, numpy.dtype(dtype))
                    outputs.append((result.stdout, back.astype(float)))
                self.assertEqual(outputs[0][0], outputs[1][0], (native, selection))
                numpy.testing.assert_array_equal(outputs[0][1], outputs[1][1])


class Apply(unittest.TestCase):
    """The moved frames, read back and superposed again, sit on the reference."""

    def setUp(self):
        self.folder = scratch_folder("tarnwick-superpose-")
        self.reference, self.frames = trajectory(6, 10, seed=2)
        self.paths = write_formats(self.folder, self.frames)
        self.ref = write(self.folder, "ref.pdb", pdb_text(self.reference[None]))

    def test_moved_frames_need_no_more_motion(self):
        for name, path in self.paths.items():
            moved = os.path.join(self.folder, "moved." + path.rsplit(".", 1)[1])
            first = run(self.ref, path, "--csv", "--apply", moved)
            self.assertEqual(first.returncode, 0, first.stderr)
            again = run(self.ref, moved, "--csv")
            self.assertEqual(again.returncode, 0, again.stderr)
            _, before = rows(first.stdout)
            _, after = rows(again.stdout)
            # Three decimals in the text formats; float32 in the array.
            tolerance = 2e-5 if name == "npy" else 2e-3
            numpy.testing.assert_allclose(after[:, 1], before[:, 1], atol=tolerance, err_msg=name)
            numpy.testing.assert_allclose(after[:, 2], 1, atol=tolerance, err_msg=name)
            numpy.testing.assert_allclose(after[:, 6:9], 0, atol=tolerance, err_msg=name)

    def test_rigid_copies_land_on_the_reference_and_all_atoms_move(self):
        # Exact copies turned and shifted: superposed, each frame is the reference.
        reference, frames = trajectory(5, 8, seed=3, noise=0.0)
        path = write(self.folder, "rigid.pdb", pdb_text(frames))
        ref = write(self.folder, "rigid_ref.pdb", pdb_text(reference[None]))
        moved = os.path.join(self.folder, "rigid_moved.pdb")
        # Fitted on the C-alpha atoms alone, every atom of each model moves.
        result = run(ref, path, "--ca", "--apply", moved)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(moved) as file:
            atoms = [line for line in file if line.startswith("ATOM")]
        coordinates = numpy.array([[float(line[30 + 8 * k:38 + 8 * k]) for k in range(3)]
                                   for line in atoms]).reshape(frames.shape)
        numpy.testing.assert_allclose(coordinates, numpy.broadcast_to(reference, frames.shape),
                                      atol=3e-3)

    def test_apply_to_standard_output_replaces_the_table(self):
        result = subprocess.run([SUPERPOSE, self.ref, self.paths["xyz"], "--apply", "-"],
                                capture_output=True, timeout=300)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(result.stdout.startswith(b"40\nframe 0\n"))


class Pairwise(unittest.TestCase):
    """All pairs: exactly symmetric, a zero diagonal, and each row one run."""

    def test_matrix_is_the_one_by_one_runs(self):
        folder = scratch_folder("tarnwick-superpose-")
        _, frames = trajectory(9, 7, seed=4)
        paths = write_formats(folder, frames)
        matrix_npy = os.path.join(folder, "m.npy")
        matrix_csv = os.path.join(folder, "m.csv")
        for out in (matrix_npy, matrix_csv):
            result = run("--pairwise", out, paths["pdb"])
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(result.stdout, "")
        matrix = numpy.load(matrix_npy)
        self.assertEqual(matrix.dtype, numpy.float32)
        self.assertEqual(matrix.shape, (9, 9))
        self.assertTrue(numpy.array_equal(matrix, matrix.T))
        self.assertTrue(numpy.all(numpy.diag(matrix) == 0))
        self.assertTrue(numpy.array_equal(
            numpy.loadtxt(matrix_csv, delimiter=",", dtype=numpy.float32), matrix))
        for i in range(9):
            _, values = rows(run("--reference-frame", str(i), paths["npy"], "--csv").stdout)
            # A frame on itself is exactly 0 in the matrix, a rounding above it alone.
            numpy.testing.assert_allclose(matrix[i], values[:, 1].astype(numpy.float32),
                                          rtol=2e-7, atol=1e-6, err_msg=f"row {i}")
        # With a reference the rows come too, and the matrix is the same.
        result = run("--reference-frame", "0", paths["npy"], "--csv", "--pairwise", matrix_npy)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(result.stdout.startswith(HEADER + "\n"))
        self.assertTrue(numpy.array_equal(numpy.load(matrix_npy), matrix))


def exact_fit(reference, frame):
    """The least-squares rotation and translation of frame onto reference, and the
    RMSD, in double: Kabsch by numpy's SVD."""
    ca, cb = reference.mean(0), frame.mean(0)
    u, _, vt = numpy.linalg.svd((reference - ca).T @ (frame - cb))
    d = numpy.sign(numpy.linalg.det(u @ vt))
    rotation = u @ numpy.diag([1.0, 1.0, d]) @ vt
    residual = (reference - ca) - (frame - cb) @ rotation.T
    return rotation, ca - rotation @ cb, numpy.sqrt((residual ** 2).sum(1).mean())


def rotation_angle(R1, R2):
    return numpy.arccos(numpy.clip((numpy.trace(R1.T @ R2) - 1) / 2, -1, 1))


class FarFromOrigin(unittest.TestCase):
    """Frames given in double far from the origin fit as exactly as near it."""

    def test_offsets_up_to_1e8_in_double(self):
        folder = scratch_folder("tarnwick-superpose-")
        rng = numpy.random.default_rng(23)
        for offset in (1e4, 1e6, 1e8):
            reference = rng.normal(size=(50, 3)) + offset
            frames = numpy.array([(reference - offset) @ random_rotation(rng).T + offset
                                  + rng.normal(scale=0.01, size=(50, 3)) for _ in range(4)])
            ref = os.path.join(folder, "ref.npy")
            numpy.save(ref, reference[None])
            npy = os.path.join(folder, "frames.npy")
            numpy.save(npy, frames)
            xyz = write(folder, "frames.xyz", "".join(
                f"50\nframe\n" + "".join(f"C {x!r} {y!r} {z!r}\n" for x, y, z in frame)
                for frame in frames))
            moved = os.path.join(folder, "moved.npy")
            for path in (npy, xyz):
                result = run(ref, path, "--csv", *(("--apply", moved) if path == npy else ()))
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stderr, "")
                _, values = rows(result.stdout)
                for f, row in enumerate(values):
                    R, t, rmsd = exact_fit(reference, frames[f])
                    where = f"offset {offset:g}, {os.path.basename(path)} frame {f}"
                    self.assertLess(abs(row[1] / rmsd - 1), 1e-6, where)
                    self.assertLess(rotation_angle(matrix_of(row[2:6]), R), 1e-6, where)
                    # The translation is that of the original coordinates.
                    moved_frame = frames[f] @ matrix_of(row[2:6]).T + row[6:9]
                    self.assertLess(numpy.sqrt(((moved_frame - reference) ** 2).sum(1).mean())
                                    / rmsd - 1, 1e-5, where)
            # --apply writes the moved doubles: they sit on the reference.
            on_reference = numpy.load(moved)
            self.assertEqual(on_reference.dtype, numpy.float64)
            for f in range(len(frames)):
                R, t, rmsd = exact_fit(reference, frames[f])
                numpy.testing.assert_allclose(on_reference[f], frames[f] @ R.T + t,
                                              atol=1e-6, rtol=0)

    def test_float32_far_from_its_spread_is_warned_once(self):
        folder = scratch_folder("tarnwick-superpose-")
        rng = numpy.random.default_rng(5)
        reference = rng.normal(size=(30, 3))
        for offset, warned in ((0.0, False), (1e4, True)):
            frames = (reference + offset + rng.normal(scale=0.01, size=(3, 30, 3)))
            path = os.path.join(folder, "far.npy")
            numpy.save(path, frames.astype(numpy.float32))
            result = run("--reference-frame", "0", path, "--csv")
            self.assertEqual(result.returncode, 0, result.stderr)
            warnings = [line for line in result.stderr.splitlines() if "float32" in line]
            self.assertEqual(len(warnings), int(warned), result.stderr)
            if warned:
                self.assertIn("0.000977 apart", warnings[0])


class Topology(unittest.TestCase):
    """Coordinate-only frames take their atoms from REF or --topology."""

    @classmethod
    def setUpClass(cls):
        cls.folder = scratch_folder("tarnwick-superpose-")
        cls.reference, cls.frames = trajectory(5, 9, seed=12)
        cls.paths = write_formats(cls.folder, cls.frames)
        cls.ref = write(cls.folder, "ref.pdb", pdb_text(cls.reference[None]))

    def test_selections_on_coordinate_frames_equal_those_on_structures(self):
        for selection in (("--ca",), ("--select", "//A/2-7/N,CA,C"), ("--ca", "--chains", "A:A")):
            expected = run(self.ref, self.paths["pdb"], "--csv", *selection)
            self.assertEqual(expected.returncode, 0, expected.stderr)
            for name in ("npy", "xyz"):
                result = run(self.ref, self.paths[name], "--csv", *selection)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout, expected.stdout, (name, selection))
            # The same atoms named by --topology for a coordinate-only reference.
            ref_npy = os.path.join(self.folder, "ref.npy")
            numpy.save(ref_npy, self.reference[None])
            result = run(ref_npy, self.paths["npy"], "--csv", "--topology", self.ref, *selection)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(result.stdout, expected.stdout, ("--topology", selection))
        _, values = rows(run(self.ref, self.paths["npy"], "--csv", "--ca").stdout)
        ca = self.reference[1::4]
        for f, row in enumerate(values):
            self.assertLess(abs(row[1] / exact_fit(ca, self.frames[f][1::4])[2] - 1), 1e-6)

    def test_selections_on_dcd_and_xtc_frames(self):
        try:
            import mdtraj
        except ImportError:
            self.skipTest("MDTraj is not installed")
        topology = mdtraj.Topology()
        chain = topology.add_chain()
        for n in range(len(self.reference)):
            topology.add_atom("C", mdtraj.element.carbon, topology.add_residue("GLY", chain))
        trajectory = mdtraj.Trajectory(self.frames / 10, topology)  # MDTraj's lengths are nm
        _, expected = rows(run(self.ref, self.paths["npy"], "--csv", "--ca").stdout)
        for name, save, atol in (("frames.dcd", trajectory.save_dcd, 1e-4),
                                 ("frames.xtc", trajectory.save_xtc, 2e-2)):
            path = os.path.join(self.folder, name)
            save(path)
            for selection in (("--ca",), ("--select", "//A//CA")):
                result = run(self.ref, path, "--csv", *selection)
                self.assertEqual(result.returncode, 0, result.stderr)
                _, values = rows(result.stdout)
                numpy.testing.assert_allclose(values[:, 1], expected[:, 1], atol=atol,
                                              err_msg=(name, selection))

    def test_a_count_that_differs_names_both(self):
        short = os.path.join(self.folder, "short.npy")
        numpy.save(short, self.frames[:, :-1])
        for args in ((self.ref, short, "--ca"), ("--reference-frame", "0", short, "--topology", self.ref)):
            result = run(*args)
            self.assertEqual(result.returncode, 1)
            self.assertEqual(result.stderr,
                             f"{short}: 35 points a frame, but {self.ref}, which names their "
                             f"atoms, has 36 atoms\n")


class Analyses(unittest.TestCase):
    """--rmsd-select, --rmsf and --average against numpy's exact fits."""

    def test_rmsd_select_rmsf_and_average(self):
        folder = scratch_folder("tarnwick-superpose-")
        reference, frames = trajectory(7, 10, seed=31)
        ref = write(folder, "ref.pdb", pdb_text(reference[None]))
        npy = os.path.join(folder, "frames.npy")
        numpy.save(npy, frames)
        rmsf_path, average_path = os.path.join(folder, "rmsf.csv"), os.path.join(folder, "mean.pdb")
        ca, other = slice(1, None, 4), [n for n in range(40) if n % 4 == 3]  # CA, then O atoms
        for frames_path in (npy, write(folder, "frames.pdb", pdb_text(frames))):
            result = run(ref, frames_path, "--csv", "--ca", "--rmsd-select", "//A//O",
                         "--rmsf", rmsf_path, "--average", average_path)
            self.assertEqual(result.returncode, 0, result.stderr)
            header, values = rows(result.stdout)
            self.assertEqual(",".join(header), HEADER + ",rmsd_select")
            moved = []
            for f, row in enumerate(values):
                R, t, rmsd = exact_fit(reference[ca], frames[f][ca])
                self.assertLess(abs(row[1] / rmsd - 1), 1e-6)
                on = frames[f] @ R.T + t
                moved.append(on[ca])
                other_rmsd = numpy.sqrt(((on[other] - reference[other]) ** 2).sum(1).mean())
                self.assertLess(abs(row[9] / other_rmsd - 1), 1e-6)
            moved = numpy.array(moved)
            mean = moved.mean(0)
            rmsf = numpy.sqrt(((moved - mean) ** 2).sum(2).mean(0))
            with open(rmsf_path) as file:
                table = list(csv.reader(file))
            self.assertEqual(table[0], ["chain", "residue", "insertion", "residue_name", "atom", "rmsf"])
            self.assertEqual([row[:5] for row in table[1:3]], [["A", "1", "", "ALA", "CA"],
                                                              ["A", "2", "", "ALA", "CA"]])
            numpy.testing.assert_allclose([float(row[5]) for row in table[1:]], rmsf, rtol=1e-6)
            with open(average_path) as file:
                atoms = [line for line in file if line.startswith("ATOM")]
            self.assertEqual([line[12:16] for line in atoms], [" CA "] * 10)
            numpy.testing.assert_allclose(
                [[float(line[30 + 8 * k:38 + 8 * k]) for k in range(3)] for line in atoms],
                mean, atol=6e-4)


def feed_fifo(path, pieces):
    """A FIFO at path, written with the byte strings of the iterable on a thread of
    its own while a command reads it: a trajectory larger than the disk should
    hold. Returns the thread; finish_fifo ends it."""
    os.mkfifo(path)

    def write():
        try:
            with open(path, "wb") as fifo:
                for piece in pieces:
                    fifo.write(piece)
        except BrokenPipeError:  # the reader stopped early, as a refused run does
            pass

    thread = threading.Thread(target=write, daemon=True)
    thread.start()
    return thread


def finish_fifo(path, thread):
    """Ends the writer of a FIFO whose reader is gone, having read it or not."""
    if thread.is_alive():
        # A writer still waiting for a reader gets one, which leaves at once.
        os.close(os.open(path, os.O_RDONLY | os.O_NONBLOCK))
    thread.join(timeout=60)
    os.unlink(path)


class Streaming(unittest.TestCase):
    """1e5 frames of 1 000 atoms (1.2 GB in float32) stream through a 256 MB
    address space, of which the shared libraries take about 100 MB, in NumPy and
    in XTC; --pairwise says what it would need."""

    FRAMES, ATOMS, BLOCK = 100000, 1000, 100

    @unittest.skipIf(os.environ.get("TARNWICK_SANITIZED") in ("1", "ON", "TRUE"),
                     "the sanitizers reserve more address space than the limit")
    def test_a_trajectory_many_times_the_address_space(self):
        folder = scratch_folder("tarnwick-superpose-")
        rng = numpy.random.default_rng(8)
        reference = (rng.normal(size=(self.ATOMS, 3)) * 10).astype(numpy.float32)
        ref = os.path.join(folder, "ref.npy")
        numpy.save(ref, reference)
        # A block of distinct frames, each turned and shifted, given again and
        # again: the rows repeat with the block, and the fluctuations over all
        # frames are those over one block.
        block = numpy.empty((self.BLOCK, self.ATOMS, 3), numpy.float32)
        for f in range(self.BLOCK):
            noisy = reference + rng.normal(scale=0.1, size=reference.shape)
            block[f] = noisy @ random_rotation(rng).T + rng.uniform(-20, 20, size=3)
        header = io.BytesIO()
        numpy.lib.format.write_array_header_1_0(
            header, {"descr": "<f4", "fortran_order": False,
                     "shape": (self.FRAMES, self.ATOMS, 3)})
        npy = (header.getvalue(), block.tobytes())
        sources = {"npy": (npy, block)}
        if MDAnalysis is not None:
            # XTC frames stand alone: one block written by MDAnalysis, its bytes repeated.
            small = os.path.join(folder, "block.xtc")
            universe = MDAnalysis.Universe.empty(self.ATOMS, trajectory=True)
            with MDAnalysis.Writer(small, n_atoms=self.ATOMS) as out:
                for frame in block:
                    universe.atoms.positions = frame
                    out.write(universe.atoms)
            with open(small, "rb") as file:
                xtc = (b"", file.read())
            reader = MDAnalysis.coordinates.XTC.XTCReader(small)
            sources["xtc"] = (xtc, numpy.array([ts.positions.copy() for ts in reader]))
        limit = ["prlimit", "--as=" + str(256 << 20), SUPERPOSE, "--threads", "2"]
        for extension, ((head, body), frames) in sources.items():
            with self.subTest(format=extension):
                frames = frames.astype(numpy.float64)
                fits = [exact_fit(reference.astype(float), frame) for frame in frames]
                moved = numpy.array([frame @ R.T + t for frame, (R, t, _) in zip(frames, fits)])
                rmsf = numpy.sqrt(((moved - moved.mean(0)) ** 2).sum(2).mean(0))
                path = os.path.join(folder, "big." + extension)
                rmsf_path = os.path.join(folder, "rmsf.csv")
                pieces = [head] + [body] * (self.FRAMES // self.BLOCK)
                thread = feed_fifo(path, pieces)
                result = subprocess.run(limit + [ref, path, "--csv", "--rmsf", rmsf_path],
                                        capture_output=True, text=True, timeout=300)
                finish_fifo(path, thread)
                self.assertEqual(result.returncode, 0, result.stderr)
                _, values = rows(result.stdout)
                self.assertEqual(len(values), self.FRAMES)
                # Not assertEqual on the lists: its diff of 1e5 items takes minutes.
                self.assertTrue((values[:, 0] == numpy.arange(self.FRAMES)).all())
                for f in (0, 12345, self.FRAMES - 1):
                    self.assertLess(abs(values[f, 1] / fits[f % self.BLOCK][2] - 1), 1e-5)
                with open(rmsf_path) as file:
                    table = list(csv.reader(file))
                self.assertEqual(table[0], ["point", "rmsf"])
                numpy.testing.assert_allclose([float(row[1]) for row in table[1:]], rmsf,
                                              rtol=1e-5)
        # All pairs would need the frames once in float32 and the matrix: refused in one line.
        path = os.path.join(folder, "big.npy")
        thread = feed_fifo(path, [npy[0]] + [npy[1]] * (self.FRAMES // self.BLOCK))
        result = subprocess.run(limit + ["--pairwise", os.path.join(folder, "m.npy"), path],
                                capture_output=True, text=True, timeout=300)
        finish_fifo(path, thread)
        self.assertEqual(result.returncode, 1)
        needed = self.FRAMES * self.ATOMS * 12 + self.FRAMES ** 2 * 4
        self.assertEqual(result.stderr, f"{path}: --pairwise needs {needed} bytes for "
                                        f"{self.FRAMES} frames of {self.ATOMS} atoms and their "
                                        f"matrix, more than memory allows\n")


    @unittest.skipIf(os.environ.get("TARNWICK_SANITIZED") in ("1", "ON", "TRUE"),
                     "the sanitizers reserve more address space than the limit")
    def test_text_frames_stream_with_their_selection(self):
        # 1e4 frames of 1 000 atoms as GRO text (450 MB): read whole they would
        # take 240 MB in double alone; streamed, the C-alpha atoms are chosen
        # from the first frame's names. Then 2 000 PDB models (160 MB of text),
        # each parsed and selected alone, and 1e4 XYZ frames (330 MB).
        folder = scratch_folder("tarnwick-superpose-")
        frame_num, block_num = 10000, 100
        reference, block = trajectory(block_num, 250, seed=31)
        names = ATOMS * 250
        text = []
        for frame in block / 10:
            text.append("a frame\n1000\n")
            text += ["%5d%-5s%5s%5d%8.3f%8.3f%8.3f\n" % (i // 4 + 1, "ALA", names[i], i + 1, *x)
                     for i, x in enumerate(frame)]
            text.append("   9.00000   9.00000   9.00000\n")
        body = "".join(text).encode()
        # What the text holds: printf's rounding, not numpy's of the nearest binary value.
        stored = numpy.vectorize(lambda x: float("%.3f" % x))(block / 10) * 10
        ca = [i for i, name in enumerate(names) if name == "CA"]
        ref = os.path.join(folder, "ca.npy")
        numpy.save(ref, reference[ca])
        # Each input fed through a FIFO, its block given again and again, under 256 MB.
        cases = (("big.gro", body, frame_num, ["--ca"], ref, stored, ca),
                 ("big.pdb", pdb_text(block[:50])[:-len("END\n")].encode(), 2000, ["--ca"],
                  ref, block[:50], ca),
                 ("big.xyz", xyz_text(block).encode(), frame_num, [],
                  os.path.join(folder, "all.npy"), block, slice(None)))
        numpy.save(cases[2][4], reference)
        for name, piece, count, options, ref_path, frames, atoms in cases:
            with self.subTest(input=name):
                path = os.path.join(folder, name)
                thread = feed_fifo(path, [piece] * (count // len(frames)))
                result = subprocess.run(["prlimit", "--as=" + str(256 << 20), SUPERPOSE,
                                         "--threads", "2", "--csv", *options, ref_path, path],
                                        capture_output=True, text=True, timeout=300)
                finish_fifo(path, thread)
                self.assertEqual(result.returncode, 0, result.stderr)
                _, values = rows(result.stdout)
                self.assertEqual(len(values), count)
                for f in (0, 1234, count - 1):
                    exact = exact_rmsd(reference[atoms], frames[f % len(frames)][atoms])
                    self.assertLess(abs(values[f, 1] / exact - 1), 1e-6)

    @unittest.skipIf(os.environ.get("TARNWICK_SANITIZED") in ("1", "ON", "TRUE"),
                     "the sanitizers reserve more address space than the limit")
    def test_apply_reads_the_trajectory_again(self):
        # 5 000 frames of 1 000 atoms in DCD (60 MB) under 128 MB of address
        # space: read whole and kept for --apply they would take 180 MB;
        # fitted, then read again and moved frame by frame, they take a few.
        folder = scratch_folder("tarnwick-superpose-")
        frame_num, block_num, atom_num = 5000, 50, 1000
        rng = numpy.random.default_rng(41)
        reference = rng.normal(size=(atom_num, 3)) * 10
        block = numpy.array([(reference + rng.normal(scale=0.2, size=reference.shape)) @
                             random_rotation(rng).T + rng.uniform(-20, 20, size=3)
                             for _ in range(block_num)]).astype(numpy.float32)
        mark = struct.pack("<i", 4 * atom_num)
        body = b"".join(mark + numpy.ascontiguousarray(frame[:, k]).astype("<f4").tobytes() + mark
                        for frame in block for k in range(3))
        header = (struct.pack("<i4s20ii", 84, b"CORD", *([0] * 19 + [24]), 84) +
                  struct.pack("<ii80si", 84, 1, b"frames".ljust(80), 84) +
                  struct.pack("<iii", 4, atom_num, 4))
        path, out = os.path.join(folder, "frames.dcd"), os.path.join(folder, "moved.dcd")
        with open(path, "wb") as file:
            file.write(header)
            for _ in range(frame_num // block_num):
                file.write(body)
        ref = os.path.join(folder, "ref.npy")
        numpy.save(ref, reference)
        result = subprocess.run(["prlimit", "--as=" + str(128 << 20), SUPERPOSE, "--threads", "2",
                                 "--csv", "--apply", out, ref, path],
                                capture_output=True, text=True, timeout=300)
        os.unlink(path)
        self.assertEqual(result.returncode, 0, result.stderr)
        _, values = rows(result.stdout)
        self.assertEqual(len(values), frame_num)
        with open(out, "rb") as file:
            moved = file.read()
        os.unlink(out)
        # The same bytes but for the coordinates: the header, then x, y, z records a frame.
        self.assertEqual(len(moved), len(header) + len(body) * (frame_num // block_num))
        self.assertEqual(moved[:len(header)], header)
        frame_bytes = len(body) // block_num
        for f in (0, 2345, frame_num - 1):
            at = len(header) + f * frame_bytes
            xyz = numpy.frombuffer(moved[at:at + frame_bytes], "<f4").reshape(3, atom_num + 2)
            got = xyz[:, 1:-1].T.astype(numpy.float64)
            expected = block[f % block_num].astype(numpy.float64) @ matrix_of(values[f, 2:6]).T \
                + values[f, 6:9]
            numpy.testing.assert_allclose(got, expected, rtol=0, atol=1e-4)
            self.assertLess(abs(values[f, 1] / exact_rmsd(reference, block[f % block_num].astype(
                numpy.float64)) - 1), 1e-5)


class StreamedModels(unittest.TestCase):
    """A PDB file's models read one at a time give what the whole file's reading
    gives (as --apply reads it): the rows, the warnings and the errors, placed on
    the file's lines."""

    @classmethod
    def setUpClass(cls):
        cls.folder = scratch_folder("tarnwick-superpose-")
        reference, frames = trajectory(5, 8, seed=17)
        cls.ref = write(cls.folder, "ref.pdb", pdb_text(reference[None]))
        lines = pdb_text(frames).splitlines(keepends=True)
        # A header before the first model, a second location of an atom in every
        # model, a ligand, and records after the last model.
        out = ["HEADER    FRAMES\n", "CRYST1   50.000   50.000   50.000  90.00  90.00  90.00\n"]
        for line in lines:
            if line.startswith("ATOM") and line[12:16] == " CB " or line.startswith("END\n"):
                continue
            if line.startswith("ATOM") and int(line[22:26]) == 3 and line[12:16] == " CA ":
                out.append(line[:16] + "A" + line[17:54] + "  0.40" + line[60:])
                x = float(line[30:38]) + 0.5
                out.append(line[:16] + "B" + line[17:30] + f"{x:8.3f}" + line[38:54] + "  0.60" +
                           line[60:])
                continue
            if line.startswith("ENDMDL"):
                out.append("HETATM 9999  O   HOH B 101       1.000   2.000   3.000  1.00  0.00"
                           "           O\n")
            out.append(line)
        out += ["CONECT    1    2\n", "END\n"]
        cls.lines = out
        cls.frames = write(cls.folder, "frames.pdb", "".join(out))

    def both(self, *args):
        """The run streamed, and the run that reads the file whole for --apply."""
        streamed = run(*args, "--csv")
        whole = run(*args, "--csv", "--apply", os.path.join(self.folder, "moved.pdb"))
        return streamed, whole

    def test_rows_and_warnings_as_the_whole_file_gives_them(self):
        for options in ([], ["--ca"], ["--select", "//A/2-6"], ["--altloc", "occupancy"],
                        ["--polymer"]):
            with self.subTest(options=options):
                streamed, whole = self.both(*options, self.ref, self.frames)
                self.assertEqual(whole.returncode, 0, whole.stderr)
                self.assertEqual(streamed.returncode, 0, streamed.stderr)
                self.assertEqual(streamed.stdout, whole.stdout)
                self.assertEqual(streamed.stderr, whole.stderr)
        streamed, whole = self.both("--reference-frame", "3", self.frames)
        self.assertEqual((streamed.stdout, streamed.stderr), (whole.stdout, whole.stderr))

    def test_errors_as_the_whole_file_gives_them(self):
        renamed, bad = list(self.lines), list(self.lines)
        models = [i for i, line in enumerate(self.lines) if line.startswith("MODEL")]
        atom = models[3] + 5  # an atom of the fourth model
        renamed[atom] = renamed[atom][:12] + " XX " + renamed[atom][16:]
        bad[atom] = bad[atom][:30] + "  1.2x45" + bad[atom][38:]
        for name, lines in (("renamed.pdb", renamed), ("bad.pdb", bad)):
            with self.subTest(name=name):
                path = write(self.folder, name, "".join(lines))
                streamed, whole = self.both(self.ref, path)
                self.assertEqual(whole.returncode, 1)
                self.assertEqual(streamed.returncode, 1)
                self.assertEqual(streamed.stderr, whole.stderr)
        self.assertIn(f"bad.pdb:{atom + 1}:", whole.stderr)


class Threads(unittest.TestCase):
    """The bytes of the outputs do not depend on the number of threads, nor on
    the kernel that TARNWICK_KERNEL names."""

    def test_every_kernel_writes_the_same_bytes(self):
        folder = scratch_folder("tarnwick-superpose-")
        # Seven atoms: the last block of four points holds three.
        reference, frames = trajectory(200, 7, seed=12)
        path = os.path.join(folder, "frames.npy")
        numpy.save(path, frames[:, :7].astype(numpy.float32))
        outputs = {}
        # A name that no processor runs leaves the widest the processor runs.
        for kernel in (None, "baseline", "avx2", "avx512", "no such kernel"):
            env = dict(os.environ)
            if kernel is not None:
                env["TARNWICK_KERNEL"] = kernel
            matrix = os.path.join(folder, "matrix.npy")
            result = run("--reference-frame", "3", path, "--csv", "--pairwise", matrix, env=env)
            self.assertEqual(result.returncode, 0, result.stderr)
            with open(matrix, "rb") as file:
                outputs[kernel] = (result.stdout, file.read())
        for kernel, output in outputs.items():
            self.assertEqual(output, outputs[None], kernel)

    def test_one_and_four_threads_write_the_same_bytes(self):
        folder = scratch_folder("tarnwick-superpose-")
        # Enough frames for several chunks of the engine, each thread its own.
        _, frames = trajectory(3000, 10, seed=6)
        path = os.path.join(folder, "frames.npy")
        numpy.save(path, frames.astype(numpy.float32))
        outputs = []
        for threads in ("1", "4", "0"):
            result = run("--reference-frame", "17", path, "--csv", "--threads", threads)
            self.assertEqual(result.returncode, 0, result.stderr)
            outputs.append(result.stdout)
        self.assertEqual(outputs[1], outputs[0])
        self.assertEqual(outputs[2], outputs[0])
        small = os.path.join(folder, "small.npy")
        numpy.save(small, frames[:300].astype(numpy.float32))
        matrices = []
        for threads in ("1", "4"):
            out = os.path.join(folder, f"m{threads}.npy")
            self.assertEqual(run("--pairwise", out, small, "-j", threads).returncode, 0)
            with open(out, "rb") as file:
                matrices.append(file.read())
        self.assertEqual(matrices[1], matrices[0])


class Errors(unittest.TestCase):
    """Bad frames stop with one line and status 1; a wrong command line with status 2."""

    @classmethod
    def setUpClass(cls):
        cls.folder = scratch_folder("tarnwick-superpose-")
        reference, cls.frames = trajectory(4, 5, seed=7)
        cls.paths = write_formats(cls.folder, cls.frames)
        cls.ref = write(cls.folder, "ref.pdb", pdb_text(reference[None]))

    def check_error(self, args, status, expected):
        """Nothing on standard output; the error first on standard error, alone for bad data."""
        result = run(*args)
        self.assertEqual(result.returncode, status, result.stderr)
        self.assertEqual(result.stdout, "")
        lines = result.stderr.splitlines()
        if status == 1:
            self.assertEqual(len(lines), 1, result.stderr)
        self.assertIn(expected, lines[0])

    def test_bad_frames(self):
        xyz = xyz_text(self.frames).splitlines(keepends=True)
        short_xyz = write(self.folder, "short.xyz",
                          "".join(xyz[:22]) + "19\nframe 1\n" + "".join(xyz[25:44]))
        pdb = pdb_text(self.frames).splitlines(keepends=True)
        del pdb[30]  # an atom of the second model
        short_pdb = write(self.folder, "short.pdb", "".join(pdb))
        with open(self.paths["npy"], "rb") as file:
            truncated = write(self.folder, "truncated.npy", file.read()[:-5])
        cases = [
            ((self.ref, short_xyz), short_xyz + ":"),
            ((self.ref, short_pdb), short_pdb + ": model 2"),
            ((self.ref, truncated), truncated + ": byte "),
            ((self.ref, self.paths["pdb"], "--select", "//A/1/N,CA"),
             self.paths["pdb"] + ": 2 pairs with " + self.ref),
            (("--reference-frame", "0", self.paths["pdb"], "--select", "//A/1/N,CA"),
             self.paths["pdb"] + ": 2 atoms selected; a superposition needs at least 3"),
            (("--reference-frame", "4", self.paths["npy"]),
             self.paths["npy"] + ": --reference-frame 4, but the frames are 0 to 3"),
            ((self.ref, self.paths["npy"], "--weights", write(self.folder, "w1.txt", "1 2\n0 x\n")),
             "w1.txt:2:3: expected a number, found \"x\""),
            ((self.ref, self.paths["npy"], "--weights", write(self.folder, "w2.txt", "1 2 3\n")),
             "w2.txt: 3 weights, but there are 20 pairs"),
            ((self.ref, os.path.join(self.folder, "missing.pdb")), "missing.pdb"),
        ]
        for args, expected in cases:
            with self.subTest(expected=expected):
                self.check_error(args, 1, expected)

    def test_a_failed_run_changes_no_output(self):
        out = write(self.folder, "kept.npy", "old")
        with open(self.paths["npy"], "rb") as file:
            truncated = write(self.folder, "cut.npy", file.read()[:-5])
        self.assertEqual(run("--pairwise", out, truncated).returncode, 1)
        with open(out) as file:
            self.assertEqual(file.read(), "old")
        # The fits go to a temporary file: where none can be made, one line names the folder.
        missing = os.path.join(self.folder, "no such folder")
        result = subprocess.run([SUPERPOSE, self.ref, self.paths["npy"], "--rmsf", out],
                                capture_output=True, text=True, timeout=300,
                                env=dict(os.environ, TMPDIR=missing))
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, "")
        self.assertEqual(result.stderr, f"{missing}: cannot make a temporary file for the frames' "
                                        f"fits: No such file or directory\n")
        with open(out) as file:
            self.assertEqual(file.read(), "old")

    def test_usage_errors(self):
        npy = self.paths["npy"]
        cases = [
            ((), "inputs is required"),
            ((npy,), "a reference is needed"),
            ((self.ref, npy, "--reference-frame", "0"), "give FRAMES alone"),
            ((self.ref, npy, "x.txt"), "At Most 2"),
            ((self.ref, npy, "--method", "1"), "--method"),
            ((self.ref, npy, "--threads", "-1"), "--threads must be at least 0"),
            ((self.ref, npy, "--reference-frame", "-1"), "--reference-frame"),
            ((self.ref, npy, "--csv", "--json"), "excludes"),
            ((self.ref, npy, "--csv", "--apply", "-"), "cannot both write to standard output"),
            ((npy, "--pairwise", "m.npy", "--apply", "x.npy"), "--apply needs a reference"),
            (("--reference-frame", "0", npy, "--chains", "A:A"), "--chains is for REF"),
            (("-", "-"), "standard input (-) can be one input"),
            ((self.ref, npy, "--format", "nope"), "--format: unknown format"),
            ((self.ref, npy, "--select", "//A/[x"), "--select"),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                self.check_error(args, 2, expected)

    def test_help_and_version(self):
        result = run("--help")
        self.assertEqual(result.returncode, 0)
        for option in ("--reference-frame", "--pairwise", "--apply", "--threads", "--method",
                       "--select", "--weights", "--scale"):
            self.assertIn(option, result.stdout)
        result = run("--version")
        self.assertEqual(result.returncode, 0)
        self.assertTrue(result.stdout.startswith("tarnwick-superpose "))


if __name__ == "__main__":
    unittest.main()
