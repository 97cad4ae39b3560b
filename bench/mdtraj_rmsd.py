#!/usr/bin/python3
"""MDTraj's rmsd on one core beside the batch engine, on the same float32 frames.

Runs bench_batch to write its frames (100, 1000 and 10000 atoms) and to time
its own rows, times MDTraj's rmsd on those frames with one thread, and prints
nanoseconds per atom and frame with the ratios. Both RMSDs are also held
against an exact double computation (numpy's SVD) on some of the frames.

Then the whole command beside a whole MDTraj script, one thread each, on
20 000 frames of 1 000 atoms: tarnwick-superpose on float32 .npy against
np.load + md.rmsd + np.savetxt, and on XTC against md.load + md.rmsd.

usage: /usr/bin/python3 bench/mdtraj_rmsd.py [build/release/bench/bench_batch
                                              [build/release/tools/tarnwick-superpose]]
"""

import json
import os
import subprocess
import sys
import tempfile
import time

# One core for MDTraj: its OpenMP threads are fixed when it is imported.
os.environ["OMP_NUM_THREADS"] = "1"

import mdtraj  # noqa: E402
import numpy  # noqa: E402

SIZES = (100, 1000, 10000)
REPEATS = 5
CHECKED_FRAMES = 200  # frames held against the exact RMSD at each size


def engine_rows(binary):
    """ns per atom and frame of the engine's rows, by row name and size."""
    rows = r"^BM_(Fit|RMSD)/Qcp(Avx2)?/|^BM_Gemmi/|^BM_PlainRead/[0-9]+/1$"
    output = subprocess.run(
        [binary, "--benchmark_filter=" + rows, "--benchmark_format=json"],
        check=True, capture_output=True, text=True).stdout
    times = {}
    for row in json.loads(output)["benchmarks"]:
        parts = row["name"].split("/")  # BM_Fit/Qcp/100, BM_Gemmi/100, BM_PlainRead/100/1
        size = next(int(part) for part in parts[1:] if part.isdigit())
        kernel = "Avx2" if parts[1].endswith("Avx2") else ""  # forced, or the processor's widest
        if "error_occurred" in row:
            continue  # a kernel this processor does not run
        times[(parts[0] + kernel, size)] = row["per_atom"] * 1e9  # ns per atom and frame
    return times


def exact_rmsd(reference, frame):
    """RMSD after the least-squares rotation, in double, with a residual pass."""
    a = reference.astype(numpy.float64)
    b = frame.astype(numpy.float64)
    a = a - a.mean(axis=0)
    b = b - b.mean(axis=0)
    u, _, vt = numpy.linalg.svd(a.T @ b)
    d = numpy.sign(numpy.linalg.det(u @ vt))
    rotation = u @ numpy.diag([1.0, 1.0, d]) @ vt
    return numpy.sqrt(((a - b @ rotation.T) ** 2).sum(axis=1).mean())


def mdtraj_case(directory, size):
    """MDTraj's ns per atom and frame, and the largest relative errors of both RMSDs."""
    floats = numpy.fromfile(os.path.join(directory, "frames_%d.f32" % size), numpy.float32)
    reference = floats[-3 * size:].reshape(1, size, 3)
    frames = floats[:-3 * size].reshape(-1, size, 3)
    engine = numpy.fromfile(os.path.join(directory, "rmsd_%d.f64" % size), numpy.float64)

    topology = mdtraj.Topology()
    residue = topology.add_residue("X", topology.add_chain())
    for _ in range(size):
        topology.add_atom("C", mdtraj.element.carbon, residue)
    trajectory = mdtraj.Trajectory(frames.copy(), topology)
    target = mdtraj.Trajectory(reference.copy(), topology)

    best = float("inf")
    for _ in range(REPEATS):
        start = time.perf_counter()
        rmsd = mdtraj.rmsd(trajectory, target, 0, parallel=False)
        best = min(best, time.perf_counter() - start)

    exact = numpy.array([exact_rmsd(reference[0], frames[f]) for f in range(CHECKED_FRAMES)])
    mdtraj_error = numpy.max(numpy.abs(rmsd[:CHECKED_FRAMES] / exact - 1))
    engine_error = numpy.max(numpy.abs(engine[:CHECKED_FRAMES] / exact - 1))
    return best / frames.shape[0] / size * 1e9, mdtraj_error, engine_error


COMMAND_FRAMES, COMMAND_ATOMS = 20000, 1000


def best_of(repeats, work):
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        work()
        best = min(best, time.perf_counter() - start)
    return best


def command_cases(command):
    """Seconds of the whole command and of MDTraj's script, .npy and XTC."""
    rng = numpy.random.default_rng(23)
    reference = (rng.normal(size=(COMMAND_ATOMS, 3)) * 10).astype(numpy.float32)
    frames = reference + rng.normal(scale=0.5, size=(COMMAND_FRAMES, COMMAND_ATOMS, 3)).astype(
        numpy.float32)
    # One atom a residue, so that every atom of the PDB has its own identity.
    topology = mdtraj.Topology()
    chain = topology.add_chain()
    for _ in range(COMMAND_ATOMS):
        topology.add_atom("CA", mdtraj.element.carbon, topology.add_residue("GLY", chain))
    results = {}
    with tempfile.TemporaryDirectory() as directory:
        ref_npy = os.path.join(directory, "ref.npy")
        frames_npy = os.path.join(directory, "frames.npy")
        numpy.save(ref_npy, reference[None])
        numpy.save(frames_npy, frames)
        xtc = os.path.join(directory, "frames.xtc")
        pdb = os.path.join(directory, "ref.pdb")
        # MDTraj's lengths are nm; the command reads XTC in nm and works in Ångström.
        mdtraj.Trajectory(frames / 10, topology).save_xtc(xtc)
        mdtraj.Trajectory(reference[None] / 10, topology).save_pdb(pdb)
        out = os.path.join(directory, "rows.csv")
        target = mdtraj.Trajectory(reference[None] / 10, topology)

        def run_command(ref, path, kernel=None):
            env = dict(os.environ)
            if kernel:
                env["TARNWICK_KERNEL"] = kernel  # the same bits, that kernel's speed
            with open(out, "w") as file:
                subprocess.run([command, ref, path, "--csv", "-j", "1"], stdout=file, check=True,
                               env=env)

        def mdtraj_npy():
            loaded = numpy.load(frames_npy)
            rmsd = mdtraj.rmsd(mdtraj.Trajectory(loaded, topology), mdtraj.Trajectory(
                reference[None], topology), 0, parallel=False)
            numpy.savetxt(out, rmsd)

        def mdtraj_xtc():
            mdtraj.rmsd(mdtraj.load(xtc, top=pdb), target, 0, parallel=False)

        results["npy"] = (best_of(REPEATS, lambda: run_command(ref_npy, frames_npy)),
                          best_of(REPEATS, lambda: run_command(ref_npy, frames_npy, "avx2")),
                          best_of(REPEATS, mdtraj_npy))
        results["xtc"] = (best_of(REPEATS, lambda: run_command(pdb, xtc)),
                          best_of(REPEATS, lambda: run_command(pdb, xtc, "avx2")),
                          best_of(REPEATS, mdtraj_xtc))
    return results


def main():
    binary = sys.argv[1] if len(sys.argv) > 1 else "build/release/bench/bench_batch"
    command = sys.argv[2] if len(sys.argv) > 2 else "build/release/tools/tarnwick-superpose"
    with tempfile.TemporaryDirectory() as directory:
        subprocess.run([binary, "--write-frames=" + directory], check=True)
        cases = {size: mdtraj_case(directory, size) for size in SIZES}
    times = engine_rows(binary)

    print("ns per atom and frame, one core; RMSD error relative to an exact double computation")
    print("the engine's widest kernel here, and AVX2 forced (-: not run by this processor)")
    print("%6s %9s %9s %9s %9s %9s %9s %9s %11s %11s %10s %10s %10s" % (
        "atoms", "fit", "RMSD", "fit AVX2", "RMSD AVX2", "gemmi", "MDTraj", "read",
        "MDTraj/RMSD", "MDTraj/AVX2", "fit/read", "MDTraj err", "fit err"))
    for size in SIZES:
        fit, rmsd = times[("BM_Fit", size)], times[("BM_RMSD", size)]
        avx2 = times.get(("BM_FitAvx2", size))
        rmsd_avx2 = times.get(("BM_RMSDAvx2", size))
        mdtraj_time, mdtraj_error, engine_error = cases[size]
        read = times[("BM_PlainRead", size)]
        print("%6d %9.3f %9.3f %9s %9s %9.3f %9.3f %9.3f %11.2f %11s %10.2f %10.2g %10.2g" % (
            size, fit, rmsd, "-" if avx2 is None else "%.3f" % avx2,
            "-" if rmsd_avx2 is None else "%.3f" % rmsd_avx2, times[("BM_Gemmi", size)],
            mdtraj_time, read, mdtraj_time / rmsd,
            "-" if rmsd_avx2 is None else "%.2f" % (mdtraj_time / rmsd_avx2), fit / read,
            mdtraj_error, engine_error))

    print()
    print("the whole command beside MDTraj's script, %d frames of %d atoms, one thread, seconds"
          % (COMMAND_FRAMES, COMMAND_ATOMS))
    print("(AVX2: the command with TARNWICK_KERNEL=avx2)")
    print("%6s %10s %10s %10s %12s %12s" % ("input", "command", "AVX2", "MDTraj", "MDTraj/cmd",
                                            "MDTraj/AVX2"))
    for name, (command_time, avx2_time, mdtraj_time) in command_cases(command).items():
        what = {"npy": "np.load + md.rmsd + np.savetxt", "xtc": "md.load + md.rmsd"}[name]
        print("%6s %10.3f %10.3f %10.3f %12.2f %12.2f   (MDTraj: %s)" % (
            name, command_time, avx2_time, mdtraj_time, mdtraj_time / command_time,
            mdtraj_time / avx2_time, what))


if __name__ == "__main__":
    main()
