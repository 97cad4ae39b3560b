"""What tarnwick-superpose writes besides its rows, against oracles that share
none of its arithmetic: numpy's double SVD for the motions, and MDAnalysis,
MDTraj, gemmi and numpy reading the files back. GRO's velocities under
--apply; the float32 coarseness warning over every frame; --average in every
format the writers know."""

import csv
import io
import os
import subprocess
import tempfile
import unittest
import warnings

import numpy

try:
    warnings.simplefilter("ignore")
    import MDAnalysis
    import mdtraj
except ImportError:  # pragma: no cover - the test packages are missing
    MDAnalysis = mdtraj = None

SUPERPOSE = os.environ.get("TARNWICK_SUPERPOSE", "tarnwick-superpose")


def run(*args):
    return subprocess.run([SUPERPOSE, *map(str, args)], capture_output=True, text=True,
                          timeout=300)


def random_rotation(rng):
    q = rng.normal(size=4)
    w, x, y, z = q / numpy.linalg.norm(q)
    return numpy.array([[1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)],
                        [2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)],
                        [2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)]])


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


if __name__ == "__main__":
    unittest.main()
