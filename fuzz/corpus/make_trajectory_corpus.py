#!/usr/bin/env python3
"""Writes the seed corpora of fuzz_dcd, fuzz_xtc, fuzz_trr, fuzz_netcdf and
fuzz_gro beside this script: small trajectories of each flavour the readers
treat apart. DCD and TRR are packed here from their published layouts (DCD
of either byte order, with and without unit cells and fixed atoms; TRR in
float and double, with velocities, and a frame without positions); XTC is
written by MDTraj (packed frames, runs of near atoms, wide ranges) and by
hand (9 atoms or fewer: plain floats), and MDTraj's packed frames and the
plain ones again under the magic 2023 (the compressed byte count in 64
bits); NetCDF by SciPy's classic writer, as MDAnalysis writes AMBER files;
GRO by MDTraj (frames of a small peptide) and MDAnalysis (velocities), and
by hand (velocities, wider fields, an ion, a blank box line), each after
fuzz_gro's first byte: bit 0 C-alpha atoms only, bit 1 a selection. Needs
python3-mdtraj, python3-mdanalysis and python3-scipy. Three NetCDF seeds the
fuzzer found are kept by hand: lying_name_length (a name length of 4 GB,
which libnetcdf once allocated), damaged_velocities (a variable the reader
passes over and the writer cannot copy) and zero_scale_factor (which the
writer once divided by); a TRR seed, nan_velocity (a velocity that is no
number, which the writer once refused), and a GRO seed, no_decimals
(coordinate fields of five columns, no decimals, which the writer once wrote
without their point)."""
import os
import struct

import numpy

HERE = os.path.dirname(os.path.abspath(__file__))


def save(corpus, name, data):
    folder = os.path.join(HERE, corpus)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def frames(atom_num, frame_num, seed, spread=10.0):
    rng = numpy.random.default_rng(seed)
    base = rng.uniform(0, spread, size=(atom_num, 3))
    return numpy.stack([base + rng.normal(scale=0.3, size=base.shape) for _ in range(frame_num)])


def record(order, payload):
    return struct.pack(order + "i", len(payload)) + payload + struct.pack(order + "i", len(payload))


def dcd(xyz, big_endian=False, cells=True, free=None):
    """free: the atoms not fixed (from 0); frames after the first hold only them."""
    order = ">" if big_endian else "<"
    fixed_num = 0 if free is None else xyz.shape[1] - len(free)
    control = [len(xyz), 0, 1, len(xyz), 0, 0, 0, 0, fixed_num] + [0] * 11
    control[10] = 1 if cells else 0
    control[19] = 24  # the CHARMM version NAMD writes
    out = record(order, b"CORD" + struct.pack(order + "20i", *control))
    out += record(order, struct.pack(order + "i", 1) + b"seed".ljust(80))
    out += record(order, struct.pack(order + "i", xyz.shape[1]))
    if fixed_num:
        out += record(order, struct.pack(f"{order}{len(free)}i", *(i + 1 for i in free)))
    for f, frame in enumerate(xyz):
        if cells:
            out += record(order, struct.pack(order + "6d", 30, 90, 30, 90, 90, 30))
        if f and fixed_num:
            frame = frame[free]
        for k in range(3):
            out += record(order, struct.pack(f"{order}{len(frame)}f", *frame[:, k]))
    return out


def trr_frame(xyz, double=False, positions=True, velocities=False):
    real, size = ("d", 8) if double else ("f", 4)
    n = len(xyz)
    vector = 3 * n * size
    sizes = [0, 0, 9 * size, 0, 0, 0, 0, vector if positions else 0,
             vector if velocities else 0, 0]
    out = struct.pack(">iii12s", 1993, 13, 12, b"GMX_trn_file")
    out += struct.pack(">10i", *sizes) + struct.pack(">iii", n, 0, 0)
    out += struct.pack(f">2{real}", 0.0, 0.0)
    out += struct.pack(f">9{real}", *(numpy.eye(3) * 3).ravel())
    nm = (xyz / 10).ravel()
    if positions:
        out += struct.pack(f">{3 * n}{real}", *nm)
    if velocities:
        out += struct.pack(f">{3 * n}{real}", *(nm * 0.1))
    return out


def xtc_plain(xyz, magic=1995):
    out = b""
    for step, frame in enumerate(xyz):
        n = len(frame)
        out += struct.pack(">iiif", magic, n, step, float(step))
        out += struct.pack(">9f", *(numpy.eye(3) * 3).ravel()) + struct.pack(">i", n)
        out += struct.pack(f">{3 * n}f", *(frame / 10).ravel())
    return out


def xtc_wide(data):
    """Packed XTC frames of the magic 1995 under the magic 2023: the byte
    count of each compressed block in 64 bits, high word first."""
    out, at = b"", 0
    while at < len(data):
        (size,) = struct.unpack_from(">i", data, at + 88)
        out += struct.pack(">i", 2023) + data[at + 4:at + 88] + struct.pack(">Q", size)
        at += 92
        out += data[at:at + (size + 3) // 4 * 4]
        at += (size + 3) // 4 * 4
    return out


def gro_line(residue, name, atom, number, xyz, velocity=None, width=8, decimals=3):
    field = f"%{width}.{decimals}f"
    line = "%5d%-5s%5s%5d" % (residue, name, atom, number) + (field * 3) % tuple(xyz)
    if velocity is not None:
        line += (f"%{width}.{decimals + 1}f" * 3) % tuple(velocity)
    return line + "\n"


def gro_by_hand(width=8, decimals=3, velocities=False, box="   2.00000   2.00000   2.00000"):
    """Two residues and an ion, their x, y and z in fields of the width given."""
    atoms = [(1, "ALA", "N"), (1, "ALA", "CA"), (1, "ALA", "C"), (2, "GLY", "N"),
             (2, "GLY", "CA"), (3, "NA", "NA")]
    xyz = frames(len(atoms), 1, 10, spread=2.0)[0]
    out = f"by hand, t= 0.0\n{len(atoms):5d}\n"
    for i, ((residue, name, atom), position) in enumerate(zip(atoms, xyz)):
        out += gro_line(residue, name, atom, i + 1, position,
                        position * 0.1 if velocities else None, width, decimals)
    return (out + box + "\n").encode()


def peptide(residues, frame_num, seed):
    """A topology of residues of N, CA, C, O and frames of it, for MDTraj."""
    import mdtraj
    top = mdtraj.Topology()
    chain = top.add_chain()
    for r in range(residues):
        residue = top.add_residue("ALA", chain, resSeq=r + 1)
        for name in ("N", "CA", "C", "O"):
            top.add_atom(name, mdtraj.element.get_by_symbol(name[0]), residue)
    return mdtraj.Trajectory((frames(4 * residues, frame_num, seed, spread=20.0) / 10)
                             .astype(numpy.float32), top,
                             unitcell_lengths=numpy.full((frame_num, 3), 3.0, numpy.float32),
                             unitcell_angles=numpy.full((frame_num, 3), 90.0, numpy.float32))


def main():
    small = frames(5, 2, 1)
    save("dcd", "charmm_cells", dcd(small))
    save("dcd", "big_endian_cells", dcd(small, big_endian=True))
    save("dcd", "no_cells", dcd(small, cells=False))
    save("dcd", "big_endian_no_cells", dcd(frames(3, 3, 2), big_endian=True, cells=False))
    save("dcd", "fixed_atoms_cells", dcd(frames(6, 3, 8), free=[0, 2, 3]))
    save("dcd", "fixed_atoms_big_endian", dcd(frames(4, 3, 9), big_endian=True, cells=False,
                                             free=[1]))

    save("trr", "float", trr_frame(small[0]) + trr_frame(small[1]))
    save("trr", "double", trr_frame(small[0], double=True))
    save("trr", "velocities", trr_frame(small[0], velocities=True))
    save("trr", "no_positions", trr_frame(small[0]) + trr_frame(small[1], positions=False,
                                                                 velocities=True))

    save("xtc", "nine_atoms", xtc_plain(frames(9, 2, 3)))
    save("xtc", "nine_atoms_2023", xtc_plain(frames(4, 2, 3), magic=2023))
    import mdtraj
    for name, xyz in (("packed", frames(24, 2, 4)),
                      ("runs", numpy.repeat(frames(8, 2, 5), 3, axis=1) +
                       numpy.random.default_rng(6).normal(scale=0.5, size=(2, 24, 3))),
                      ("wide", frames(12, 1, 7, spread=40000.0))):
        path = os.path.join(HERE, "xtc", name)
        with mdtraj.formats.XTCTrajectoryFile(path, "w") as out:
            out.write((xyz / 10).astype(numpy.float32))
    with open(os.path.join(HERE, "xtc", "packed"), "rb") as packed:
        save("xtc", "packed_2023", xtc_wide(packed.read()))

    traj = peptide(4, 3, 11)
    for first, name in ((0, "mdtraj_frames"), (1, "mdtraj_frames_ca"), (2, "mdtraj_select")):
        path = os.path.join(HERE, "gro", "written.gro")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        traj.save(path)
        with open(path, "rb") as file:
            save("gro", name, bytes([first]) + file.read())
        os.remove(path)
    import warnings
    warnings.simplefilter("ignore")
    import MDAnalysis
    path = os.path.join(HERE, "gro", "written.gro")
    universe = MDAnalysis.Universe.empty(6, n_residues=2, atom_resindex=[0, 0, 0, 1, 1, 1],
                                         trajectory=True, velocities=True)
    universe.add_TopologyAttr("name", ["N", "CA", "C", "N", "CA", "C"])
    universe.add_TopologyAttr("resname", ["GLY", "SER"])
    universe.add_TopologyAttr("resid", [1, 2])
    universe.atoms.positions = frames(6, 1, 12)[0]
    universe.atoms.velocities = frames(6, 1, 13)[0] - 5
    universe.dimensions = [20, 20, 20, 90, 90, 90]
    universe.atoms.write(path)
    with open(path, "rb") as file:
        save("gro", "mdanalysis_velocities", b"\x01" + file.read())
    os.remove(path)
    save("gro", "velocities_by_hand", b"\x00" + gro_by_hand(velocities=True))
    save("gro", "wide_fields", b"\x01" + gro_by_hand(width=12, decimals=7))
    save("gro", "blank_box_line", b"\x02" + gro_by_hand(box=""))

    from scipy.io import netcdf_file
    for name, version, scale in (("amber", 2, None), ("classic_scaled", 1, 0.5)):
        path = os.path.join(HERE, "netcdf", name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with netcdf_file(path, "w", version=version) as out:
            out.Conventions = b"AMBER"
            out.ConventionVersion = b"1.0"
            out.createDimension("frame", None)
            out.createDimension("spatial", 3)
            out.createDimension("atom", 5)
            coordinates = out.createVariable("coordinates", "f", ("frame", "atom", "spatial"))
            coordinates.units = b"angstrom"
            velocities = out.createVariable("velocities", "f", ("frame", "atom", "spatial"))
            values = small if scale is None else small / scale
            if scale is not None:
                coordinates.scale_factor = numpy.float32(scale)
            coordinates[:] = values
            velocities[:] = small * 0.01
            time = out.createVariable("time", "f", ("frame",))
            time[:] = [0.0, 1.0]


if __name__ == "__main__":
    main()
