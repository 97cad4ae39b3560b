"""What tarnwick-superpose writes besides its rows, against oracles that share
none of its arithmetic: numpy's double SVD for the motions, and MDAnalysis,
MDTraj, gemmi and numpy reading the files back. GRO's velocities under
--apply; the float32 coarseness warning over every frame; --average in every
format the writers know."""

import os
import subprocess
import tempfile
import unittest
import warnings

import numpy

from processes import random_rotation

try:
    warnings.simplefilter("ignore")
    import MDAnalysis
    import mdtraj
except ImportError:  # pragma: no cover - the test packages are missing
    MDAnalysis = mdtraj = None
try:
    import gemmi
except ImportError:  # pragma: no cover
    gemmi = None

SUPERPOSE = os.environ.get("TARNWICK_SUPERPOSE", "tarnwick-superpose")


def run(*args):
    return subprocess.run([SUPERPOSE, *map(str, args)], capture_output=True, text=True,
                          timeout=300)


def umeyama(a, b, scale=False):
    """s, R, t of the least squares a ~ s R b + t, in double by numpy's SVD."""
    ca, cb = a.mean(axis=0), b.mean(axis=0)
    u, s, vt = numpy.linalg.svd((a - ca).T @ (b - cb))
    d = numpy.diag([1, 1, numpy.sign(numpy.linalg.det(u @ vt))])
    rotation = u @ d @ vt
    factor = (s * numpy.diag(d)).sum() / ((b - cb) ** 2).sum() if scale else 1.0
    return factor, rotation, ca - factor * rotation @ cb


def gro_text(frames, velocities, title="frames"):
    """GROMACS's layout: %8.3f positions and %8.4f velocities in nm and nm/ps,
    four atoms a residue, one frame after another."""
    out = []
    for frame, speed in zip(frames, velocities):
        out.append(f"{title}\n{len(frame):5d}\n")
        for i, (x, v) in enumerate(zip(frame / 10, speed)):
            name = ("N", "CA", "C", "O")[i % 4]
            out.append(f"{i // 4 + 1:5d}{'ALA':<5s}{name:>5s}{i + 1:5d}"
                       f"{x[0]:8.3f}{x[1]:8.3f}{x[2]:8.3f}{v[0]:8.4f}{v[1]:8.4f}{v[2]:8.4f}\n")
        out.append("   5.00000   5.00000   5.00000\n")
    return "".join(out)


class GroVelocities(unittest.TestCase):
    """--apply on GRO turns the velocities as the fit turns a displacement,
    s R v without the translation, at their own decimals: checked against
    numpy's fit of the frames and against MDAnalysis reading the written file."""

    def test_velocities_turn_with_the_frames(self):
        rng = numpy.random.default_rng(23)
        reference = rng.normal(scale=6, size=(24, 3)) + 25
        frames, velocities = [], []
        for _ in range(3):
            frames.append((reference + rng.normal(scale=0.2, size=reference.shape) - 25)
                          @ random_rotation(rng).T * 1.25 + 25 + rng.uniform(-2, 2, 3))
            velocities.append(rng.normal(scale=0.6, size=reference.shape))
        with tempfile.TemporaryDirectory(prefix="tarnwick-gro-") as folder:
            ref = os.path.join(folder, "ref.gro")
            with open(ref, "w") as file:
                file.write(gro_text([reference], [numpy.zeros_like(reference)], "reference"))
            path = os.path.join(folder, "frames.gro")
            with open(path, "w") as file:
                file.write(gro_text(frames, velocities))
            out = os.path.join(folder, "moved.gro")
            for scale in (False, True):
                with self.subTest(scale=scale):
                    done = run(ref, path, "--apply", out, *(["--scale"] if scale else []))
                    self.assertEqual(done.returncode, 0, done.stderr)
                    with open(out) as file:
                        lines = file.read().splitlines(keepends=True)
                    size = len(reference) + 3
                    self.assertEqual(len(lines), size * len(frames))
                    for n, (frame, speed) in enumerate(zip(frames, velocities)):
                        # The points as the files hold them: three decimals of nm.
                        frame = (frame / 10).round(3) * 10
                        s, rotation, t = umeyama((reference / 10).round(3) * 10, frame, scale)
                        text = "".join(lines[n * size:(n + 1) * size])
                        one = os.path.join(folder, f"frame{n}.gro")
                        with open(one, "w") as file:
                            file.write(text)
                        atoms = MDAnalysis.Universe(one).atoms
                        # MDAnalysis gives Å and Å/ps; the file holds nm and nm/ps.
                        numpy.testing.assert_allclose(
                            atoms.velocities / 10, s * speed.round(4) @ rotation.T,
                            rtol=0, atol=0.5e-4 + 1e-6)
                        numpy.testing.assert_allclose(
                            atoms.positions, s * frame @ rotation.T + t, rtol=0, atol=0.006)
                        # Widths and decimals as they were: %8.4f.
                        for line in text.splitlines()[2:-1]:
                            self.assertEqual(len(line), 68)
                            self.assertEqual(line[20 + 3 * 8 + 3], ".")
                            self.assertEqual(line[-5], ".")


def pdb_text(points):
    """Four atoms a residue, one chain: the identities a topology gives."""
    lines = []
    for n, (x, y, z) in enumerate(points):
        name = ("N", "CA", "C", "O")[n % 4]
        lines.append(f"ATOM  {n + 1:5d}  {name:<3} ALA A{n // 4 + 1:4d}    "
                     f"{x:8.3f}{y:8.3f}{z:8.3f}  1.00  0.00           {name[0]}\n")
    return "".join(lines) + "END\n"


class CoarseFloat32(unittest.TestCase):
    """float32 frames far from the origin beside their spread: one warning for
    the whole run, naming the coarsest frame wherever it streams (past the first
    chunk too), from an array read in place, one gathered through a
    selection, and a DCD trajectory."""

    def test_the_coarsest_frame_is_named(self):
        rng = numpy.random.default_rng(8)
        atoms = 320  # 1 092 frames a chunk
        reference = rng.normal(scale=3, size=(atoms, 3))
        frames = reference + rng.normal(scale=0.05, size=(1300, atoms, 3))
        cases = (
            ("near", {}, None),
            ("one far frame in the first chunk", {17: 1e4}, (17, "0.000977")),
            ("the worst past the first chunk", {17: 1e4, 1200: 7e4, 1250: 5e4}, (1200, "0.00781")),
        )
        with tempfile.TemporaryDirectory(prefix="tarnwick-coarse-") as folder:
            top = os.path.join(folder, "top.pdb")
            with open(top, "w") as file:
                file.write(pdb_text(reference))
            for name, far, expected in cases:
                shifted = frames.copy()
                for f, offset in far.items():
                    shifted[f] += offset
                path = os.path.join(folder, "frames.npy")
                numpy.save(path, shifted.astype(numpy.float32))
                dcd = os.path.join(folder, "frames.dcd")
                if mdtraj is not None:
                    with mdtraj.formats.DCDTrajectoryFile(dcd, "w") as file:
                        file.write(shifted.astype(numpy.float32))
                for how, args in (("in place", [path]),
                                  ("gathered", ["--topology", top, "--select", "//A/2-70", path]),
                                  ("dcd", [dcd])):
                    if how == "dcd" and mdtraj is None:
                        continue
                    with self.subTest(name, how=how):
                        done = run("--reference-frame", "0", "--csv", *args)
                        self.assertEqual(done.returncode, 0, done.stderr)
                        said = [line for line in done.stderr.splitlines() if "float32" in line]
                        self.assertEqual(len(said), 0 if expected is None else 1, done.stderr)
                        if expected:
                            self.assertIn(f"(frame {expected[0]})", said[0])
                            self.assertIn(f" {expected[1]} apart", said[0])


def read_text_table(path, **options):
    return numpy.loadtxt(path, ndmin=2, **options)


def read_ply(path):
    with open(path) as file:
        lines = file.read().splitlines()
    body = lines[lines.index("end_header") + 1:]
    return numpy.array([[float(v) for v in line.split()] for line in body])


def read_xyz(path):
    with open(path) as file:
        lines = file.read().splitlines()
    count = int(lines[0])
    fields = [line.split() for line in lines[2:2 + count]]
    return numpy.array([[float(v) for v in f[1:4]] for f in fields]), [f[0] for f in fields]


def read_structure(path):
    """gemmi's atoms: (chain, residue number, residue name, atom name), positions."""
    has_extension = os.path.splitext(path)[1]
    structure = gemmi.read_structure(path) if has_extension else gemmi.read_pdb(path)
    atoms, points = [], []
    for chain in structure[0]:
        for residue in chain:
            for atom in residue:
                atoms.append((chain.name, residue.seqid.num, residue.name, atom.name,
                              atom.element.name))
                points.append(atom.pos.tolist())
    return numpy.array(points), atoms, len(structure)


class Average(unittest.TestCase):
    """--average writes the mean after superposition in the format OUT's
    extension names, else REF's, with REF's atoms (or --topology's for a REF of
    bare coordinates): read back by gemmi, MDAnalysis, MDTraj and numpy, held
    against the mean numpy computes after its own superposition."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="tarnwick-average-")
        cls.folder = cls.tmp.name
        rng = numpy.random.default_rng(41)
        cls.reference = numpy.cumsum(rng.normal(scale=1.6, size=(32, 3)), axis=0) + 30
        frames = []
        for _ in range(7):
            noisy = cls.reference + rng.normal(scale=0.4, size=cls.reference.shape)
            frames.append((noisy - 30) @ random_rotation(rng).T + 30 + rng.uniform(-4, 4, 3))
        cls.frames = numpy.array(frames)
        cls.ref = os.path.join(cls.folder, "ref.pdb")
        with open(cls.ref, "w") as file:
            file.write(pdb_text(cls.reference))
        cls.ref_npy = os.path.join(cls.folder, "ref.npy")
        numpy.save(cls.ref_npy, cls.reference)
        cls.npy = os.path.join(cls.folder, "frames.npy")
        numpy.save(cls.npy, cls.frames)
        # numpy's own superposition of the C-alpha atoms (the reference as the
        # PDB file holds it), and their mean.
        ca = slice(1, None, 4)
        held = cls.reference.round(3)
        moved = []
        for frame in cls.frames:
            s, rotation, t = umeyama(held[ca], frame[ca])
            moved.append(frame[ca] @ rotation.T + t)
        cls.mean = numpy.mean(moved, axis=0)
        cls.identities = [("A", r + 1, "ALA", "CA", "C") for r in range(8)]

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def average(self, name, *args):
        out = os.path.join(self.folder, name)
        done = run(*args, "--ca", "--average", out)
        self.assertEqual(done.returncode, 0, done.stderr)
        return out

    @unittest.skipIf(gemmi is None or MDAnalysis is None, "no gemmi or MDAnalysis")
    def test_every_format_read_back(self):
        exact = 1e-5  # the engine fits in float32 about the origin: 1e-6 rad at 10 Å
        for name in ("mean.pdb", "mean", "mean.cif", "MEAN.CIF", "mean.gro", "mean.xyz",
                     "mean.npy", "mean.txt", "mean.csv", "mean.tsv", "mean.ply", "mean.dcd",
                     "mean.xtc", "mean.trr", "mean.nc"):
            with self.subTest(name=name):
                path = self.average(name, self.ref, self.npy)
                extension = os.path.splitext(name)[1].lower() or ".pdb"  # REF's format
                if extension in (".pdb", ".cif"):
                    points, atoms, models = read_structure(path)
                    self.assertEqual(models, 1)
                    self.assertEqual(atoms, self.identities)
                    tolerance = 0.5e-3 + 1e-5 if extension == ".pdb" else exact
                elif extension == ".gro":
                    atoms = MDAnalysis.Universe(path).atoms
                    points = atoms.positions.astype(numpy.float64)
                    self.assertEqual(list(atoms.names), ["CA"] * 8)
                    self.assertEqual(list(atoms.resids), list(range(1, 9)))
                    self.assertEqual(set(atoms.resnames), {"ALA"})
                    peer = mdtraj.load(path).xyz[0] * 10
                    numpy.testing.assert_allclose(peer, points, rtol=0, atol=1e-4)
                    tolerance = 0.5e-2 + 1e-4  # three decimals of nm, float32
                elif extension == ".xyz":
                    points, symbols = read_xyz(path)
                    self.assertEqual(symbols, ["C"] * 8)
                    tolerance = exact
                elif extension == ".npy":
                    points = numpy.load(path)
                    self.assertEqual((points.dtype, points.shape), (numpy.float64, (8, 3)))
                    tolerance = exact
                elif extension == ".ply":
                    points, tolerance = read_ply(path), exact
                elif extension in (".dcd", ".xtc", ".trr", ".nc"):
                    # One frame, read by both peers with the PDB mean as topology.
                    top = self.average("top_of_mean.pdb", self.ref, self.npy)
                    points = mdtraj.load(path, top=top).xyz.astype(numpy.float64) * 10
                    universe = MDAnalysis.Universe(top, path)
                    self.assertEqual((len(points), len(universe.trajectory)), (1, 1))
                    points = points[0]
                    numpy.testing.assert_allclose(universe.atoms.positions, points, rtol=0,
                                                  atol=1e-4)
                    # float32 Å or nm, XTC's 1e-3 nm.
                    tolerance = 0.5e-2 + 1e-5 if extension == ".xtc" else 2e-5
                else:
                    delimiter = {".csv": ",", ".tsv": "\t"}.get(extension)
                    points = read_text_table(path, delimiter=delimiter,
                                             skiprows=1 if delimiter else 0)
                    tolerance = exact
                numpy.testing.assert_allclose(points, self.mean, rtol=0, atol=tolerance)

    @unittest.skipIf(gemmi is None, "no gemmi")
    def test_atoms_of_the_topology_points_and_errors(self):
        # REF bare coordinates: the atoms are the topology's; the mean is the
        # same, REF's coordinates being those of the PDB file.
        top = os.path.join(self.folder, "top.pdb")
        with open(top, "w") as file:
            file.write(pdb_text(self.reference))
        numpy.save(self.ref_npy, self.reference.round(3))
        path = self.average("from_topology.cif", self.ref_npy, self.npy, "--topology", top)
        points, atoms, _ = read_structure(path)
        self.assertEqual(atoms, self.identities)
        numpy.testing.assert_allclose(points, self.mean, rtol=0, atol=1e-5)
        # Without an extension it takes REF's format: NumPy here.
        path = self.average("mean_of_npy", self.ref_npy, self.npy, "--topology", top)
        numpy.testing.assert_allclose(numpy.load(path), self.mean, rtol=0, atol=1e-5)
        # Points without atoms in a structure: each an atom X of a residue of its own.
        out = os.path.join(self.folder, "points.pdb")
        done = run(self.ref_npy, self.npy, "--average", out)
        self.assertEqual(done.returncode, 0, done.stderr)
        points, atoms, _ = read_structure(out)
        self.assertEqual(atoms, [("A", n + 1, "UNK", "X", "X") for n in range(32)])
        # To standard output, in REF's format (PDB), and the rows go nowhere.
        done = run(self.ref, self.npy, "--ca", "--average", "-")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertTrue(done.stdout.startswith("REMARK   1 the mean of 7 frames"), done.stdout)
        self.assertEqual(sum(line.startswith("ATOM") for line in done.stdout.splitlines()), 8)
        # A mean beyond the fixed columns: one line naming the file, which is not written.
        far = os.path.join(self.folder, "far.npy")
        numpy.save(far, self.frames + 2e5)
        for name, columns in (("far.pdb", "PDB's 8 columns"), ("far.gro", "GRO's 8 columns of nm")):
            out = os.path.join(self.folder, name)
            done = run(far, "--reference-frame", "0", "--average", out)
            self.assertEqual(done.returncode, 1)
            self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
            self.assertIn(f"{out}: point 0's x (", done.stderr)
            self.assertIn(columns, done.stderr)
            self.assertFalse(os.path.exists(out))


    @unittest.skipIf(mdtraj is None, "no MDTraj")
    def test_every_atom_packed_in_xtc(self):
        # More than nine atoms: XTC's compressed form, read by MDTraj and by tarnwick.
        moved = []
        for frame in self.frames:
            s, rotation, t = umeyama(self.reference.round(3), frame)
            moved.append(frame @ rotation.T + t)
        mean = numpy.mean(moved, axis=0)
        out = os.path.join(self.folder, "all.xtc")
        done = run(self.ref, self.npy, "--average", out)
        self.assertEqual(done.returncode, 0, done.stderr)
        peer = mdtraj.load(out, top=self.ref).xyz[0].astype(numpy.float64) * 10
        numpy.testing.assert_allclose(peer, mean, rtol=0, atol=0.5e-2 + 1e-5)
        again = run(out, self.npy, "--csv")
        self.assertEqual(again.returncode, 0, again.stderr)


if __name__ == "__main__":
    unittest.main()
