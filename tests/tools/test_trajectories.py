"""The trajectory formats simulations write (DCD, XTC, TRR, AMBER NetCDF, GRO)
against MDTraj and MDAnalysis: files they write from a chain built here, read
by the frame sources and by tarnwick-superpose, held against what they read
themselves (in Ångström, within each format's precision), the rows against
numpy's double SVD, gzip copies against the plain files, and --apply's output
read back by both; then the files no writer makes: either byte order of DCD,
with and without unit cells, XTC's packing modes, TRR without positions, and
headers that lie."""

import csv
import gzip
import io
import os
import shutil
import struct
import subprocess
import tempfile
import threading
import unittest
import warnings

import numpy

from processes import random_rotation

try:
    warnings.simplefilter("ignore")
    import mdtraj
    import MDAnalysis
    from MDAnalysis.coordinates.memory import MemoryReader  # noqa: F401
except ImportError:  # pragma: no cover - the test packages are missing
    mdtraj = MDAnalysis = None

SUPERPOSE = os.environ.get("TARNWICK_SUPERPOSE", "tarnwick-superpose")
DUMP = os.environ.get("TARNWICK_FRAME_DUMP", "frame_dump")
# The sanitizers reserve terabytes of address space: no limit on it then.
SANITIZED = os.environ.get("TARNWICK_SANITIZED") == "1"
ATOMS = (("N", "N"), ("CA", "C"), ("C", "C"), ("O", "O"))

# The coordinates each format holds, in Å: float32 Å, XTC's 1e-3 nm, TRR's
# float32 nm, GRO's three decimals of nm; and the extension each writer takes.
FORMATS = {
    "dcd": dict(tolerance=1e-5, relative=True),
    "xtc": dict(tolerance=0.5e-2 + 1e-5, relative=False),
    "trr": dict(tolerance=1e-5, relative=True),
    "nc": dict(tolerance=1e-5, relative=True),
    "gro": dict(tolerance=0.5e-2 + 1e-5, relative=False),
}


def chain(residues, frames, seed, noise=0.3, offset=30.0):
    """A chain of four atoms a residue (3.8 Å steps) and noisy frames of it,
    turned and shifted at random, in Å (all coordinates positive, as GRO's
    fields and XTC's ranges like them)."""
    rng = numpy.random.default_rng(seed)
    steps = rng.normal(size=(residues, 3))
    steps *= 3.8 / numpy.linalg.norm(steps, axis=1, keepdims=True)
    offsets = rng.normal(scale=0.8, size=(residues, len(ATOMS), 3))
    reference = (numpy.cumsum(steps, axis=0)[:, None, :] + offsets).reshape(-1, 3)
    reference -= reference.mean(axis=0)
    out = numpy.empty((frames, len(reference), 3))
    for f in range(frames):
        moved = reference + rng.normal(scale=noise, size=reference.shape)
        out[f] = moved @ random_rotation(rng).T + offset + rng.uniform(-3, 3, size=3)
    return reference + offset, out


def topology(atom_num):
    top = mdtraj.Topology()
    segment = top.add_chain()
    for r in range(atom_num // len(ATOMS)):
        residue = top.add_residue("ALA", segment, resSeq=r + 1)
        for name, element in ATOMS:
            top.add_atom(name, mdtraj.element.get_by_symbol(element), residue)
    return top


def kabsch_rmsd(reference, frame):
    """The least RMSD over rotations and translations, in double."""
    a = reference - reference.mean(axis=0)
    b = frame - frame.mean(axis=0)
    u, s, vt = numpy.linalg.svd(b.T @ a)
    d = numpy.sign(numpy.linalg.det(u @ vt))
    e = (a * a).sum() + (b * b).sum() - 2 * (s[0] + s[1] + d * s[2])
    return numpy.sqrt(max(e, 0) / len(a))


def rows(text):
    return list(csv.DictReader(io.StringIO(text)))


def moved(frame, row):
    w, x, y, z = (float(row[k]) for k in ("qw", "qx", "qy", "qz"))
    r = numpy.array([[1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)],
                     [2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)],
                     [2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)]])
    return frame @ r.T + numpy.array([float(row[k]) for k in ("tx", "ty", "tz")])


def run(*args):
    return subprocess.run([SUPERPOSE, *args], capture_output=True, text=True, timeout=300)


def dump(path, folder, chunk=3, double=False):
    """What the frame sources give for a file, in chunks of frames."""
    out = os.path.join(folder, "dump.npy")
    atoms = os.path.join(folder, "atoms.txt")
    done = subprocess.run([DUMP, path, out, str(chunk), *(["--double"] if double else []),
                           "--atoms", atoms], capture_output=True, text=True, timeout=300)
    if done.returncode:
        raise AssertionError(done.stderr)
    with open(atoms) as file:
        return numpy.load(out), file.read().split("\n")[:-1]


def gzip_copy(path):
    with open(path, "rb") as file:
        data = file.read()
    # Two members, as concatenated gzip files are: the reader takes both.
    half = len(data) // 2
    with open(path + ".gz", "wb") as file:
        file.write(gzip.compress(data[:half]) + gzip.compress(data[half:]))
    return path + ".gz"


def read_mdtraj(path, top):
    return mdtraj.load(path, top=top).xyz.astype(numpy.float64) * 10


def read_mdanalysis(path, gro):
    universe = MDAnalysis.Universe(gro, path)
    return numpy.array([ts.positions.astype(numpy.float64) for ts in universe.trajectory])


class Peers(unittest.TestCase):
    """Files MDTraj and MDAnalysis write: the same coordinates and frame count
    as they read, rows within 1e-5 relative of numpy's SVD, gzip copies with
    the same rows, and --apply read back by both as the rows move the frames."""

    @classmethod
    def setUpClass(cls):
        if mdtraj is None:
            raise unittest.SkipTest("no MDTraj or MDAnalysis for this python3")
        cls.tmp = tempfile.TemporaryDirectory(prefix="tarnwick-trajectories-")
        cls.folder = cls.tmp.name
        cls.reference, frames = chain(residues=15, frames=9, seed=7)
        cls.top = topology(len(cls.reference))
        cls.traj = mdtraj.Trajectory(
            (frames / 10).astype(numpy.float32), cls.top,
            unitcell_lengths=numpy.full((len(frames), 3), 8.0, numpy.float32),
            unitcell_angles=numpy.full((len(frames), 3), 90.0, numpy.float32))
        cls.gro = os.path.join(cls.folder, "top.gro")
        cls.traj[0].save(cls.gro)
        cls.ref = os.path.join(cls.folder, "ref.npy")
        numpy.save(cls.ref, cls.reference)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def written(self, writer, extension):
        path = os.path.join(self.folder, f"{writer}.{extension}")
        if writer == "mdtraj":
            self.traj.save(path)
        else:
            universe = MDAnalysis.Universe(self.gro)
            universe.load_new(self.traj.xyz * 10, format=MemoryReader,
                              dimensions=[80, 80, 80, 90, 90, 90])
            frames = 1 if extension == "gro" else len(self.traj)
            with MDAnalysis.Writer(path, n_atoms=universe.atoms.n_atoms) as out:
                for ts in universe.trajectory[:frames]:
                    out.write(universe.atoms)
        return path

    def check_file(self, path, extension):
        facts = FORMATS[extension]
        peer = read_mdtraj(path, self.gro)
        for chunk, double in ((1, False), (4, True)):
            got, atoms = dump(path, self.folder, chunk, double)
            self.assertEqual(got.shape, peer.shape)
            scale = numpy.abs(peer).max() if facts["relative"] else 1
            numpy.testing.assert_allclose(got, peer, rtol=0, atol=facts["tolerance"] * scale)
        if extension == "gro":
            self.assertEqual(atoms[:5], ["1 ALA N", "1 ALA CA", "1 ALA C", "1 ALA O", "2 ALA N"])

        done = run("--csv", self.ref, path)
        self.assertEqual(done.returncode, 0, done.stderr)
        table = rows(done.stdout)
        self.assertEqual(len(table), len(peer))
        for row, frame in zip(table, peer):
            self.assertAlmostEqual(float(row["rmsd"]) / kabsch_rmsd(self.reference, frame), 1,
                                   delta=1e-5)
        packed = run("--csv", self.ref, gzip_copy(path))
        self.assertEqual(packed.returncode, 0, packed.stderr)
        self.assertEqual(packed.stdout, done.stdout)
        # From a pipe: no size to check a header against, and no path for NetCDF;
        # its format named, or found by its first bytes (gzip's too), as for a
        # file named without its extension and a named pipe, read whole.
        bare, fifo = path + "-bare", path + "-fifo"
        shutil.copyfile(path, bare)
        os.mkfifo(fifo)
        self.addCleanup(os.unlink, fifo)
        with open(path, "rb") as file:
            data = file.read()
        for label, args, stdin in (("named", ["--format-b", extension, "-"], data),
                                   ("found", ["-"], data),
                                   ("gzip", ["-"], gzip.compress(data)),
                                   ("bare", [bare], None),
                                   ("fifo", [fifo], None)):
            with self.subTest(extension=extension, source=label):
                if label == "fifo":
                    feeder = threading.Thread(target=lambda: open(fifo, "wb").write(data))
                    feeder.start()
                piped = subprocess.run([SUPERPOSE, "--csv", self.ref, *args], input=stdin,
                                       capture_output=True, timeout=300)
                if label == "fifo":
                    feeder.join()
                self.assertEqual(piped.returncode, 0, piped.stderr)
                self.assertEqual(piped.stdout.decode(), done.stdout)

        out = os.path.join(self.folder, "moved." + extension)
        applied = run("--apply", out, self.ref, path)
        self.assertEqual(applied.returncode, 0, applied.stderr)
        expected = numpy.array([moved(frame, row) for row, frame in zip(table, got)])
        # Rounding to the format once more: half its step, plus float's.
        tolerance = facts["tolerance"] * (numpy.abs(expected).max() if facts["relative"] else 1) + 1e-4
        back = read_mdtraj(out, self.gro)
        numpy.testing.assert_allclose(back, expected, rtol=0, atol=tolerance)
        # MDAnalysis reads one frame of a GRO file.
        mda = read_mdanalysis(out, self.gro)
        numpy.testing.assert_allclose(mda, expected[:len(mda)], rtol=0, atol=tolerance)

    def test_mdtraj_files(self):
        for extension in FORMATS:
            with self.subTest(extension=extension):
                self.check_file(self.written("mdtraj", extension), extension)

    def test_mdanalysis_files(self):
        for extension in ("dcd", "xtc", "trr", "nc", "gro"):
            with self.subTest(extension=extension):
                self.check_file(self.written("mdanalysis", extension), extension)


class GroSelection(unittest.TestCase):
    """--ca and --select on GRO frames (MDTraj's), as on a structure: the
    C-alpha atoms alone, a calcium ion named CA left out, the rows against
    numpy's SVD over the chosen atoms, and --apply moving every atom."""

    def test_ca_and_select(self):
        if mdtraj is None:
            self.skipTest("no MDTraj for this python3")
        reference, frames = chain(residues=6, frames=4, seed=13)
        top = topology(len(reference))
        ion = top.add_residue("CA", top.add_chain(), resSeq=7)
        top.add_atom("CA", mdtraj.element.calcium, ion)
        rng = numpy.random.default_rng(2)
        frames = numpy.concatenate([frames, rng.uniform(20, 40, size=(len(frames), 1, 3))], axis=1)
        reference = numpy.concatenate([reference, [[30.0, 30.0, 30.0]]])
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "frames.gro")
            mdtraj.Trajectory((frames / 10).astype(numpy.float32), top).save(path)
            ref = os.path.join(folder, "ref.npy")
            peer = read_mdtraj(path, path)
            names = [atom.name for atom in top.atoms]
            residues = [atom.residue.resSeq for atom in top.atoms]
            for options, chosen in (
                    (["--ca"], [i for i, a in enumerate(top.atoms)
                                if a.name == "CA" and a.element.symbol == "C"]),
                    (["--select", "///2-4/N,C"], [i for i in range(len(names))
                                                   if 2 <= residues[i] <= 4 and
                                                   names[i] in ("N", "C")])):
                with self.subTest(options=options):
                    numpy.save(ref, reference[chosen])
                    out = os.path.join(folder, "moved.gro")
                    done = run("--csv", *options, "--apply", out, ref, path)
                    self.assertEqual(done.returncode, 0, done.stderr)
                    table = rows(done.stdout)
                    self.assertEqual(len(table), len(frames))
                    for row, frame in zip(table, peer):
                        self.assertAlmostEqual(
                            float(row["rmsd"]) / kabsch_rmsd(reference[chosen], frame[chosen]), 1,
                            delta=1e-5)
                    back = read_mdtraj(out, out)
                    expected = numpy.array([moved(f, r) for f, r in zip(peer, table)])
                    numpy.testing.assert_allclose(back, expected, rtol=0, atol=0.5e-2 + 1e-4)
                    # Without --apply the frames stream, selected from the first frame's atoms.
                    streamed = run("--csv", *options, ref, path)
                    self.assertEqual(streamed.returncode, 0, streamed.stderr)
                    self.assertEqual(streamed.stdout, done.stdout)


def records(data, little=True):
    """The Fortran records of a DCD file: (offset, payload) pairs."""
    out, at = [], 0
    order = "<" if little else ">"
    while at < len(data):
        (size,) = struct.unpack_from(order + "i", data, at)
        out.append(data[at + 4:at + 4 + size])
        at += size + 8
    return out


def dcd_bytes(header_records, frame_records, big_endian):
    """DCD records written again, in the byte order asked for: the control
    integers, counts and coordinates swapped as 4-byte words, cells as doubles."""
    order = ">" if big_endian else "<"
    out = bytearray()

    def put(payload, words):
        out.extend(struct.pack(order + "i", len(payload)))
        if words == "title":
            (count,) = struct.unpack("<i", payload[:4])
            out.extend(struct.pack(order + "i", count) + payload[4:])
        elif words == "d":
            out.extend(struct.pack(order + "6d", *struct.unpack("<6d", payload)))
        else:
            values = struct.unpack(f"<{len(payload) // 4}{words}", payload)
            out.extend(struct.pack(f"{order}{len(values)}{words}", *values))
        out.extend(struct.pack(order + "i", len(payload)))

    first = header_records[0]
    out.extend(struct.pack(order + "i", 84) + b"CORD" +
               struct.pack(order + "20i", *struct.unpack("<20i", first[4:84])) +
               struct.pack(order + "i", 84))
    put(header_records[1], "title")
    put(header_records[2], "i")
    for payload, kind in frame_records:
        put(payload, kind)
    return bytes(out)


class DcdFlavours(unittest.TestCase):
    """DCD as CHARMM writes it with and without unit cells, and as X-PLOR
    does, little- and big-endian, MDTraj's reading of each the oracle."""

    def test_byte_orders_and_cells(self):
        if mdtraj is None:
            self.skipTest("no MDTraj for this python3")
        with tempfile.TemporaryDirectory() as folder:
            reference, frames = chain(residues=6, frames=4, seed=3)
            top = topology(len(reference))
            path = os.path.join(folder, "charmm.dcd")
            mdtraj.Trajectory((frames / 10).astype(numpy.float32), top,
                              unitcell_lengths=numpy.full((4, 3), 5.0, numpy.float32),
                              unitcell_angles=numpy.full((4, 3), 90.0, numpy.float32)).save(path)
            with open(path, "rb") as file:
                parts = records(file.read())
            header, body = parts[:3], parts[3:]
            with_cells = [(p, "d" if len(p) == 48 else "f") for p in body]
            control = list(struct.unpack("<20i", header[0][4:84]))
            self.assertEqual(control[10], 1)  # MDTraj writes unit cells
            control[10] = 0
            xplor = [bytes(header[0][:4]) + struct.pack("<20i", *control), header[1], header[2]]
            without = [(p, "f") for p in body if len(p) != 48]
            # X-PLOR: version 0, its time step a double over two control words,
            # and no unit cells whatever the cell flag says.
            control[10], control[19] = 1, 0
            control[9:11] = struct.unpack("<2i", struct.pack("<d", 0.002))
            xplor_header = [bytes(header[0][:4]) + struct.pack("<20i", *control), header[1],
                            header[2]]
            gro = os.path.join(folder, "top.gro")
            mdtraj.Trajectory((frames[:1] / 10).astype(numpy.float32), top).save(gro)
            for label, head, frame_records in (("cells", header, with_cells),
                                               ("no cells", xplor, without),
                                               ("x-plor", xplor_header, without)):
                for big in (False, True):
                    with self.subTest(label=label, big_endian=big):
                        flavour = os.path.join(folder, f"flavour.dcd")
                        with open(flavour, "wb") as file:
                            file.write(dcd_bytes(head, frame_records, big))
                        peer = read_mdtraj(flavour, gro)
                        got, _ = dump(flavour, folder)
                        numpy.testing.assert_allclose(got, peer, rtol=1e-6, atol=1e-5)
                        numpy.testing.assert_allclose(got, frames, rtol=0, atol=1e-4)


def fixed_atom_dcd(frames, free, big_endian=False, cells=True, fourth=False):
    """A DCD file as CHARMM writes one with fixed atoms: the free atoms'
    record (numbered from 1) after the atom count, frame 0 whole, each later
    frame only the free atoms (their x again as the fourth coordinate)."""
    order = ">" if big_endian else "<"
    atoms = frames.shape[1]
    control = [len(frames), 0, 1, len(frames), 0, 0, 0, 0, atoms - len(free)] + [0] * 11
    control[9] = struct.unpack("<i", struct.pack("<f", 0.02))[0]  # the time step
    control[10], control[11], control[19] = int(cells), int(fourth), 24
    out = record(order, b"CORD" + struct.pack(order + "20i", *control))
    out += record(order, struct.pack(order + "i", 2) + b"fixed".ljust(80) + b"atoms".ljust(80))
    out += record(order, struct.pack(order + "i", atoms))
    out += record(order, struct.pack(f"{order}{len(free)}i", *(i + 1 for i in free)))
    for f, frame in enumerate(frames.astype(numpy.float32)):
        if cells:
            out += record(order, struct.pack(order + "6d", 40 + f, 90, 41, 90, 90, 42))
        stored = frame if f == 0 else frame[free]
        for k in (0, 1, 2, 0) if fourth else (0, 1, 2):
            out += record(order, struct.pack(f"{order}{len(stored)}f", *stored[:, k]))
    return out


def record(order, payload):
    return struct.pack(order + "i", len(payload)) + payload + struct.pack(order + "i", len(payload))


class DcdFixedAtoms(unittest.TestCase):
    """DCD with fixed atoms, either byte order, with and without unit cells
    (and CHARMM's fourth coordinate, which MDAnalysis does not read and
    MDTraj only little-endian): MDAnalysis's and MDTraj's reading the oracle, the fixed atoms keeping
    frame 0's places; rows against numpy's SVD, a gzip copy the same rows,
    and --apply (every atom in every frame) read back by both moved."""

    def test_flavours(self):
        if mdtraj is None:
            self.skipTest("no MDTraj or MDAnalysis for this python3")
        reference, frames = chain(residues=5, frames=4, seed=21)
        atoms = len(reference)
        free = [i for i in range(atoms) if i % 3 and i != atoms - 1]
        fixed = [i for i in range(atoms) if i not in free]
        truth = frames.astype(numpy.float32).astype(numpy.float64)
        truth[1:, fixed] = truth[0, fixed]
        with tempfile.TemporaryDirectory() as folder:
            ref = os.path.join(folder, "ref.npy")
            numpy.save(ref, reference)
            gro = os.path.join(folder, "top.gro")
            mdtraj.Trajectory((frames[:1] / 10).astype(numpy.float32), topology(atoms)).save(gro)
            for big, cells, fourth in ((False, True, False), (True, True, False),
                                       (False, False, False), (True, False, False),
                                       (False, True, True), (False, False, True)):
                with self.subTest(big_endian=big, cells=cells, fourth=fourth):
                    path = os.path.join(folder, "fixed.dcd")
                    with open(path, "wb") as file:
                        file.write(fixed_atom_dcd(frames, free, big, cells, fourth))
                    with mdtraj.formats.DCDTrajectoryFile(path) as file:
                        xyz, lengths, _ = file.read()
                        peers = [xyz.astype(numpy.float64)]  # Å, as stored
                    if not fourth:
                        peers.append(read_mdanalysis(path, gro))
                    for peer in peers:
                        numpy.testing.assert_array_equal(peer, truth)
                    for chunk, double in ((1, False), (3, True)):
                        got, _ = dump(path, folder, chunk, double)
                        numpy.testing.assert_array_equal(got, peers[0])

                    done = run("--csv", ref, path)
                    self.assertEqual(done.returncode, 0, done.stderr)
                    table = rows(done.stdout)
                    self.assertEqual(len(table), len(truth))
                    for row, frame in zip(table, truth):
                        self.assertAlmostEqual(
                            float(row["rmsd"]) / kabsch_rmsd(reference, frame), 1, delta=1e-5)
                    self.assertEqual(run("--csv", ref, gzip_copy(path)).stdout, done.stdout)

                    out = os.path.join(folder, "moved.dcd")
                    applied = run("--apply", out, ref, path)
                    self.assertEqual(applied.returncode, 0, applied.stderr)
                    expected = numpy.array([moved(f, r) for f, r in zip(truth, table)])
                    readers = [read_mdtraj] if fourth else [read_mdtraj, read_mdanalysis]
                    for reader in readers:
                        numpy.testing.assert_allclose(reader(out, gro), expected, rtol=0,
                                                      atol=1e-5 * numpy.abs(expected).max())
                    # Each frame keeps its own unit cell.
                    with mdtraj.formats.DCDTrajectoryFile(out) as file:
                        numpy.testing.assert_array_equal(file.read()[1], lengths)


class XtcPacking(unittest.TestCase):
    """XTC's packing modes, each written by MDAnalysis and read exactly as
    MDTraj reads them (the same float32 values in nm, times ten), then written back
    by --apply at the file's precision and read again by MDTraj."""

    # Atoms in triples (noise Å apart) about centres spread over so many Å.
    CASES = {
        # Few atoms: plain floats, no packing.
        "nine atoms": dict(atoms=9, spread=20.0, noise=1.0, precision=1000.0),
        # Water-like triples: runs of small differences, their index moving.
        "water": dict(atoms=600, spread=30.0, noise=1.0, precision=1000.0),
        # Far apart at a fine precision: ranges beyond 24 bits, each value alone.
        "wide ranges": dict(atoms=40, spread=30000.0, noise=1.0, precision=10000.0),
        "coarse": dict(atoms=200, spread=50.0, noise=3.0, precision=10.0),
    }

    def test_modes(self):
        if mdtraj is None:
            self.skipTest("no MDTraj for this python3")
        rng = numpy.random.default_rng(11)
        with tempfile.TemporaryDirectory() as folder:
            for label, case in self.CASES.items():
                with self.subTest(label=label):
                    n = case["atoms"]
                    centres = rng.uniform(0, case["spread"], size=(n // 3 + 1, 3))
                    xyz = (numpy.repeat(centres, 3, axis=0)[:n] +
                           rng.normal(scale=case["noise"], size=(n, 3)))
                    xyz = numpy.stack([xyz + 0.1 * f for f in range(5)]).astype(numpy.float32)
                    path = os.path.join(folder, "packed.xtc")
                    # MDAnalysis writes at a precision of so many decimals of nm.
                    digits = int(round(numpy.log10(case["precision"])))
                    universe = MDAnalysis.Universe.empty(n, trajectory=True)
                    with MDAnalysis.Writer(path, n_atoms=n, precision=digits) as out:
                        for frame in xyz:
                            universe.atoms.positions = frame
                            out.write(universe.atoms)
                    with mdtraj.formats.XTCTrajectoryFile(path) as file:
                        peer = file.read()[0].astype(numpy.float64) * 10
                    got, _ = dump(path, folder, chunk=2)
                    numpy.testing.assert_allclose(got, peer, rtol=2e-7, atol=0)

                    reference = os.path.join(folder, "ref.npy")
                    numpy.save(reference, got[0])
                    out = os.path.join(folder, "moved.xtc")
                    done = run("--apply", out, "--csv", reference, path)
                    self.assertEqual(done.returncode, 0, done.stderr)
                    with mdtraj.formats.XTCTrajectoryFile(out) as file:
                        back = file.read()[0].astype(numpy.float64) * 10
                    table = run("--csv", reference, path).stdout
                    expected = numpy.array([moved(f, r) for f, r in zip(got, rows(table))])
                    step = 10 / case["precision"]
                    numpy.testing.assert_allclose(back, expected, rtol=0,
                                                  atol=0.5 * step + 4e-7 * case["spread"] + 1e-5)


def xtc_frames(data):
    """The frames of an XTC file as (header, packing, size, block): the 56
    bytes from the magic on; for more than 9 atoms the precision, the ranges
    and the small index (32 bytes), the compressed block's byte count and
    the block with its padding (for 9 atoms or fewer no packing, no size,
    the floats as block)."""
    out, at = [], 0
    while at < len(data):
        magic, atoms = struct.unpack_from(">ii", data, at)
        header = data[at:at + 56]
        at += 56
        if atoms <= 9:
            out.append((header, b"", 0, data[at:at + 12 * atoms]))
            at += 12 * atoms
            continue
        packing = data[at:at + 32]
        if magic == 2023:
            high, low = struct.unpack_from(">II", data, at + 32)
            size, at = high << 32 | low, at + 40
        else:
            (size,), at = struct.unpack_from(">i", data, at + 32), at + 36
        padded = (size + 3) // 4 * 4
        out.append((header, packing, size, data[at:at + padded]))
        at += padded
    return out


def xtc_with_magic(data, magic):
    """An XTC file's frames again under the magic 1995 or 2023: the latter
    counts the compressed block's bytes in 64 bits (high word first)."""
    out = bytearray()
    for header, packing, size, block in xtc_frames(data):
        out += struct.pack(">i", magic) + header[4:]
        if packing:
            out += packing + (struct.pack(">Q", size) if magic == 2023 else
                              struct.pack(">i", size))
        out += block
    return bytes(out)


class XtcWideCount(unittest.TestCase):
    """XTC frames of the magic 2023, whose compressed block counts its bytes
    in 64 bits: MDTraj's file (and a file of plain floats) rewritten under
    that magic reads as MDTraj reads the original, gzip copies and pipes the
    same; --apply keeps the magic, and its frames, under 1995 again, are
    read by MDTraj moved as the rows say."""

    def test_packed_and_plain(self):
        if mdtraj is None:
            self.skipTest("no MDTraj for this python3")
        with tempfile.TemporaryDirectory() as folder:
            for label, residues in (("packed", 6), ("plain floats", 2)):
                with self.subTest(label=label):
                    reference, frames = chain(residues=residues, frames=4, seed=12)
                    original = os.path.join(folder, "original.xtc")
                    with mdtraj.formats.XTCTrajectoryFile(original, "w") as out:
                        out.write((frames / 10).astype(numpy.float32))
                    with mdtraj.formats.XTCTrajectoryFile(original) as file:
                        peer = file.read()[0].astype(numpy.float64) * 10
                    with open(original, "rb") as file:
                        data = file.read()
                    # The rewriting itself is sound: under 1995 again, the same bytes.
                    self.assertEqual(xtc_with_magic(data, 1995), data)
                    wide = os.path.join(folder, "wide.xtc")
                    with open(wide, "wb") as file:
                        file.write(xtc_with_magic(data, 2023))
                    got, _ = dump(wide, folder, chunk=3)
                    numpy.testing.assert_allclose(got, peer, rtol=2e-7, atol=0)
                    # Without an extension, known by its magic.
                    bare = os.path.join(folder, "wide")
                    os.link(wide, bare)
                    numpy.testing.assert_array_equal(dump(bare, folder)[0], got)
                    os.unlink(bare)

                    ref = os.path.join(folder, "ref.npy")
                    numpy.save(ref, reference)
                    done = run("--csv", ref, wide)
                    self.assertEqual(done.returncode, 0, done.stderr)
                    self.assertEqual(run("--csv", ref, original).stdout, done.stdout)
                    self.assertEqual(run("--csv", ref, gzip_copy(wide)).stdout, done.stdout)
                    with open(wide, "rb") as file:
                        piped = subprocess.run([SUPERPOSE, "--csv", "--format-b", "xtc", ref,
                                                "-"], stdin=file, capture_output=True, text=True,
                                               timeout=300)
                    self.assertEqual(piped.stdout, done.stdout, piped.stderr)

                    out = os.path.join(folder, "moved.xtc")
                    applied = run("--apply", out, ref, wide)
                    self.assertEqual(applied.returncode, 0, applied.stderr)
                    with open(out, "rb") as file:
                        written = file.read()
                    self.assertEqual({f[0][:4] for f in xtc_frames(written)},
                                     {struct.pack(">i", 2023)})
                    narrow = os.path.join(folder, "narrow.xtc")
                    with open(narrow, "wb") as file:
                        file.write(xtc_with_magic(written, 1995))
                    with mdtraj.formats.XTCTrajectoryFile(narrow) as file:
                        back = file.read()[0].astype(numpy.float64) * 10
                    expected = numpy.array([moved(f, r) for f, r in zip(got, rows(done.stdout))])
                    numpy.testing.assert_allclose(back, expected, rtol=0, atol=0.5e-2 + 1e-4)


class NetCDFScale(unittest.TestCase):
    """AMBER NetCDF with a scale_factor (SciPy's classic writer): the values
    times the factor, read and written back, as the convention has it."""

    def test_scale_factor(self):
        from scipy.io import netcdf_file
        reference, frames = chain(residues=4, frames=3, seed=5)
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "scaled.nc")
            with netcdf_file(path, "w", version=2) as out:
                out.Conventions = b"AMBER"
                out.createDimension("frame", None)
                out.createDimension("spatial", 3)
                out.createDimension("atom", len(reference))
                coordinates = out.createVariable("coordinates", "d", ("frame", "atom", "spatial"))
                coordinates.scale_factor = 0.25
                coordinates[:] = frames / 0.25
            got, _ = dump(path, folder, double=True)
            numpy.testing.assert_allclose(got, frames, rtol=1e-15, atol=0)
            ref = os.path.join(folder, "ref.npy")
            numpy.save(ref, reference)
            moved_path = os.path.join(folder, "moved.nc")
            done = run("--csv", "--apply", moved_path, ref, path)
            self.assertEqual(done.returncode, 0, done.stderr)
            table = rows(run("--csv", ref, path).stdout)
            with netcdf_file(moved_path, "r", mmap=False) as back:
                variable = back.variables["coordinates"]
                self.assertEqual(variable.scale_factor, 0.25)
                values = variable[:].copy() * 0.25
            expected = numpy.array([moved(f, r) for f, r in zip(frames, table)])
            numpy.testing.assert_allclose(values, expected, rtol=0, atol=1e-9)


def trr_frame(xyz, with_positions=True, double=False, velocities=False):
    """One TRR frame in XDR, as its published layout gives it: box, positions
    (or velocities in their place) and velocities after them when asked."""
    real = "d" if double else "f"
    size = 8 if double else 4
    n = len(xyz)
    box = numpy.eye(3) * 5
    sizes = [0, 0, 9 * size, 0, 0, 0, 0, 3 * n * size if with_positions else 0,
             3 * n * size if velocities or not with_positions else 0, 0]
    out = struct.pack(">iii12s", 1993, 13, 12, b"GMX_trn_file")
    out += struct.pack(">10i", *sizes) + struct.pack(">iii", n, 0, 0)
    out += struct.pack(f">2{real}", 0.0, 0.0)
    out += struct.pack(f">9{real}", *box.ravel())
    out += struct.pack(f">{3 * n}{real}", *(numpy.asarray(xyz) / 10).ravel())
    if velocities and with_positions:
        out += struct.pack(f">{3 * n}{real}", *(numpy.asarray(xyz) / 100).ravel())
    return out


class TrrLayouts(unittest.TestCase):
    """TRR in float and double, with and without velocities after the
    positions, MDTraj's reading the oracle; --apply turns the velocities."""

    def test_precisions_and_blocks(self):
        if mdtraj is None:
            self.skipTest("no MDTraj for this python3")
        reference, frames = chain(residues=5, frames=3, seed=9)
        top = topology(len(reference))
        with tempfile.TemporaryDirectory() as folder:
            gro = os.path.join(folder, "top.gro")
            mdtraj.Trajectory((frames[:1] / 10).astype(numpy.float32), top).save(gro)
            ref = os.path.join(folder, "ref.npy")
            numpy.save(ref, reference)
            for double in (False, True):
                for velocities in (False, True):
                    with self.subTest(double=double, velocities=velocities):
                        path = os.path.join(folder, "layout.trr")
                        with open(path, "wb") as file:
                            file.write(b"".join(trr_frame(f, double=double, velocities=velocities)
                                                for f in frames))
                        peer = read_mdtraj(path, gro)
                        got, _ = dump(path, folder, double=True)
                        numpy.testing.assert_allclose(got, peer, rtol=1e-6, atol=0)
                        numpy.testing.assert_allclose(got, frames, rtol=1e-14 if double else 1e-6)
                        if not velocities:
                            continue
                        out = os.path.join(folder, "moved.trr")
                        done = run("--csv", "--apply", out, ref, path)
                        self.assertEqual(done.returncode, 0, done.stderr)
                        table = rows(done.stdout)
                        with mdtraj.formats.TRRTrajectoryFile(out) as file:
                            file.read()  # positions are checked against the peers above
                        universe = MDAnalysis.Universe(gro, out)
                        for row, frame, ts in zip(table, frames, universe.trajectory):
                            turned = moved(frame / 10, row) - moved(numpy.zeros((1, 3)), row)
                            numpy.testing.assert_allclose(ts.velocities, turned, rtol=0,
                                                          atol=1e-4)


class BadFiles(unittest.TestCase):
    """Files that are cut, lie in their headers or lack positions: one line
    naming the file, the byte and what is wrong; status 1, quickly, without
    taking the memory a lying count asks for."""

    def check_error(self, name, data, message, gzipped=False):
        """message: the error's words, or (for the plain file, for its gzip copy)."""
        if isinstance(message, tuple):
            message = message[gzipped]
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, name)
            with open(path, "wb") as file:
                file.write(gzip.compress(data) if gzipped else data)
            reference = os.path.join(folder, "ref.npy")
            numpy.save(reference, numpy.zeros((4, 3)))
            # A lying count must not take the memory it asks for: under a
            # limit of 1 GB a huge buffer fails as out of memory.
            limit = [] if SANITIZED else ["prlimit", "--as=1000000000"]
            done = subprocess.run([*limit, SUPERPOSE, reference, path], capture_output=True,
                                  text=True, timeout=300)
            self.assertEqual(done.returncode, 1)
            self.assertEqual(done.stderr.count("\n"), 1, done.stderr)
            self.assertIn(message, done.stderr)
            self.assertTrue(done.stderr.startswith(path), done.stderr)

    def test_trr(self):
        xyz = numpy.arange(12.0).reshape(4, 3)
        cases = {
            "no positions": (trr_frame(xyz) + trr_frame(xyz, with_positions=False),
                             "frame 1 has no positions"),
            "cut": (trr_frame(xyz)[:-5], ("4 atoms needs 168 bytes a frame, but 163 are left",
                                          "the file ends inside frame 0")),
            "lying count": (trr_frame(xyz)[:64] + struct.pack(">i", 1 << 28) +
                            trr_frame(xyz)[68:], "bytes for 268435456 atoms"),
        }
        for label, (data, message) in cases.items():
            for gzipped in (False, True):
                with self.subTest(label=label, gzipped=gzipped):
                    self.check_error("t.trr", data, message, gzipped)

    def test_dcd_and_xtc(self):
        header = (struct.pack("<i4s20ii", 84, b"CORD", *([0] * 19 + [24]), 84) +
                  struct.pack("<ii80si", 84, 1, b"title".ljust(80), 84))
        natom = lambda n: struct.pack("<iii", 4, n, 4)
        frame = b"".join(struct.pack("<i4fi", 16, 1, 2, 3, 4, 16) for _ in range(3))
        xtc = struct.pack(">iiif9fi", 1995, 1 << 30, 0, 0.0, *([0.0] * 9), 1 << 30)
        xtc += struct.pack(">f3i3iii", 1000.0, 0, 0, 0, 10, 10, 10, 12, 8) + b"\0" * 8
        # The magic 2023 counts the compressed bytes in 64 bits.
        wide = lambda size: (struct.pack(">iiif9fi", 2023, 12, 0, 0.0, *([0.0] * 9), 12) +
                             struct.pack(">f3i3iiQ", 1000.0, 0, 0, 0, 10, 10, 10, 12, size) +
                             b"\0" * 8)
        # Fixed atoms: their count, then the free atoms' record after the atom count.
        fixed = lambda count, free: (
            struct.pack("<i4s20ii", 84, b"CORD", *([0] * 8 + [count] + [0] * 10 + [24]), 84) +
            header[92:] + natom(4) + record("<", struct.pack(f"<{len(free)}i", *free)) + frame)
        cases = {
            "dcd fixed count": ("t.dcd", fixed(5, []), "byte 40: 5 fixed atoms of 4"),
            "dcd free order": ("t.dcd", fixed(2, [3, 2]), "byte 204: free atom 2 after 3 of 4"),
            "dcd free range": ("t.dcd", fixed(2, [0, 2]), "byte 200: free atom 0 of 4"),
            "dcd free record": ("t.dcd", fixed(1, [1, 2]),
                                "expected the record of 3 free atoms, of 12 bytes"),
            "dcd fixed cut": ("t.dcd", fixed(2, [1, 3]) + b"".join(
                record("<", struct.pack("<2f", 1, 2)) for _ in range(3))[:-5],
                "the file ends inside frame 1"),
            "dcd lying free count": ("t.dcd", fixed(1, [])[:-len(frame) - 8].replace(
                natom(4), natom(1 << 28)) + b"\0" * 100,
                ("the record of 268435455 free atoms needs 1073741828 bytes, but 100 are left",
                 "expected the record of 268435455 free atoms, of 1073741820 bytes")),
            "xtc 2023 lying size": ("t.xtc", wide(1 << 40),
                                    ("frame 0 needs 1099511627872 bytes a frame, but 104 are left",
                                     "the file ends inside frame 0")),
            "xtc 2023 sign bit": ("t.xtc", wide(1 << 63),
                                  "frame 0: a compressed block of 9223372036854775808 bytes"),
            "dcd lying count": ("t.dcd", header + natom(1 << 28) + frame,
                                ("268435456 atoms needs 3221225496 bytes a frame",
                                 "the file ends inside frame 0")),
            "dcd cut": ("t.dcd", header + natom(4) + frame + frame[:30],
                        "the file ends inside frame 1"),
            "dcd record": ("t.dcd", header + natom(4) + frame.replace(b"\x10", b"\x0c", 1),
                           "frame 0: the x record is not of 16 bytes"),
            "xtc lying count": ("t.xtc", xtc, "8 bytes cannot hold 1073741824 atoms"),
        }
        for label, (name, data, message) in cases.items():
            for gzipped in (False, True):
                with self.subTest(label=label, gzipped=gzipped):
                    self.check_error(name, data, message, gzipped)


if __name__ == "__main__":
    unittest.main()
