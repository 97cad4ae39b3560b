#!/usr/bin/python3
"""A small trajectory to try tarnwick-superpose on, made from nothing but numbers.

A protein-like chain of 48 residues (backbone atoms N, CA, C and O) folds as
two helices joined by a turn; over 240 frames the second helix swings about
the turn by up to 30 degrees and back, every atom jitters by about 0.3
angstrom, and the whole chain drifts and tumbles, as it does in a simulation
box. Written as a multi-model PDB file (trajectory.pdb) and as a NumPy array
of 240 x 192 x 3 float32 (trajectory.npy) in the folder given (default: the
current one). The same numbers every run.
"""

import argparse
import os

import numpy

RESIDUES = 48
HINGE = 24  # residues before it form the first helix, the rest the second
FRAMES = 240
ATOMS = ("N", "CA", "C", "O")
NAMES = ("ALA", "LEU", "GLU", "LYS", "SER", "GLY", "VAL", "ASP")


def rotation(axis, angle):
    """The matrix of a turn by angle (radians) about a unit axis (Rodrigues)."""
    x, y, z = axis
    k = numpy.array([[0, -z, y], [z, 0, -x], [-y, x, 0]])
    return numpy.eye(3) + numpy.sin(angle) * k + (1 - numpy.cos(angle)) * (k @ k)


def helix(count):
    """Backbone atoms of an ideal alpha helix along z: 100 degrees and 1.5 A a residue."""
    atoms = []
    for i in range(count):
        for offset, radius, lift in ((-0.35, 1.6, -0.8), (0.0, 2.3, 0.0), (0.35, 1.7, 0.7),
                                     (0.45, 2.9, 1.2)):
            angle = numpy.radians(100.0) * (i + offset)
            atoms.append((radius * numpy.cos(angle), radius * numpy.sin(angle),
                          1.5 * (i + offset) + lift))
    return numpy.array(atoms)


def folded_chain():
    """The two helices side by side, the second turned back along the first."""
    first = helix(HINGE)
    second = helix(RESIDUES - HINGE) @ rotation((1.0, 0.0, 0.0), numpy.pi).T
    second += first[-1] + numpy.array([9.0, 0.0, 1.0]) - second[0]
    return numpy.vstack([first, second])


def frames(rng):
    chain = folded_chain()
    hinge_point = chain[4 * HINGE]
    hinge_axis = numpy.array([0.0, 1.0, 0.2]) / numpy.linalg.norm([0.0, 1.0, 0.2])
    out = numpy.empty((FRAMES, len(chain), 3))
    tumble_axis = rng.normal(size=3)
    for f in range(FRAMES):
        t = f / FRAMES
        bent = chain.copy()
        swing = rotation(hinge_axis, numpy.radians(30.0) * numpy.sin(2 * numpy.pi * t))
        bent[4 * HINGE:] = (bent[4 * HINGE:] - hinge_point) @ swing.T + hinge_point
        bent += rng.normal(scale=0.3 / numpy.sqrt(3), size=bent.shape)
        tumble_axis += rng.normal(scale=0.3, size=3)
        tumble = rotation(tumble_axis / numpy.linalg.norm(tumble_axis), 2 * numpy.pi * t)
        drift = numpy.array([20.0, -5.0, 10.0]) * t + rng.normal(scale=0.5, size=3)
        out[f] = bent @ tumble.T + drift
    return out


def pdb_text(trajectory):
    lines = ["REMARK   1 A SYNTHETIC TRAJECTORY FROM make_trajectory.py\n"]
    for f, frame in enumerate(trajectory):
        lines.append(f"MODEL     {f + 1:4d}\n")
        for n, (x, y, z) in enumerate(frame):
            residue, atom = divmod(n, len(ATOMS))
            name = ATOMS[atom]
            lines.append(f"ATOM  {n + 1:5d}  {name:<3} {NAMES[residue % len(NAMES)]} A"
                         f"{residue + 1:4d}    {x:8.3f}{y:8.3f}{z:8.3f}  1.00  0.00"
                         f"           {name[0]}\n")
        lines.append("TER\nENDMDL\n")
    return "".join(lines) + "END\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("folder", nargs="?", default=".", metavar="DIR",
                        help="where to write trajectory.pdb and trajectory.npy (default: here)")
    folder = parser.parse_args().folder
    os.makedirs(folder, exist_ok=True)
    trajectory = frames(numpy.random.default_rng(20240611))
    # The PDB file holds three decimals; the array holds the same numbers.
    trajectory = numpy.round(trajectory, 3)
    with open(os.path.join(folder, "trajectory.pdb"), "w") as file:
        file.write(pdb_text(trajectory))
    numpy.save(os.path.join(folder, "trajectory.npy"), trajectory.astype(numpy.float32))
    print(f"{folder}/trajectory.pdb and {folder}/trajectory.npy: {FRAMES} frames of "
          f"{trajectory.shape[1]} atoms")


if __name__ == "__main__":
    main()
