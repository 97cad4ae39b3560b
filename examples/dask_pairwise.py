#!/usr/bin/python3
"""The all-pairs RMSD matrix of a trajectory beyond one machine: a dask.array of
square blocks, each block one call of tarnwick.pairwise on a worker of a
dask.distributed cluster.

The frames travel to every worker once; block (I, J) of the upper triangle
is tarnwick.pairwise(frames[I], frames[J]) (the diagonal blocks
tarnwick.pairwise(frames[I]), symmetric), and the lower triangle is made of
their transposes, so each pair is fitted once, on frame i as the reference
of frame j > i, as tarnwick.pairwise(frames) does on one machine: the two
matrices are the same bytes.

    python3 examples/dask_pairwise.py trajectory.npy pairs.npy
    python3 examples/dask_pairwise.py --scheduler tcp://host:8786 --block 4000 \\
        trajectory.npy pairs/

FRAMES is a NumPy array of frames x n x 3 (float32 is read as it is). An OUT
ending in .npy receives the whole matrix (float32, frames x frames); any
other OUT is a folder that receives it as a stack of row blocks
(dask.array.to_npy_stack), for matrices larger than the memory of one
machine. Without --scheduler a LocalCluster of --workers processes runs on
this machine.
"""

import argparse
import operator
import sys

import dask
import dask.array
import numpy

import tarnwick


def pairwise_matrix(frames, block=2000, threads=1, client=None):
    """The frames x frames RMSD matrix as a lazy dask.array of block x block
    chunks. With a dask.distributed client the frames are sent to its workers
    once, and the blocks run there; threads is the engine's threads a block
    (1 when each worker process runs one block at a time a core). The tasks
    call the package itself, so the workers need tarnwick and nothing of
    this file. The frames are taken as float32, as the engine reads them:
    double frames are rounded here once, so that every block reads the same
    floats."""
    frames = numpy.ascontiguousarray(frames, numpy.float32)
    frame_num = len(frames)
    edges = list(range(0, frame_num, block)) + [frame_num]
    spans = [slice(begin, end) for begin, end in zip(edges[:-1], edges[1:])]
    shared = (client.scatter(frames, broadcast=True) if client is not None
              else dask.delayed(frames, pure=True))
    take = dask.delayed(operator.getitem, pure=True)
    fit = dask.delayed(tarnwick.pairwise, pure=True)
    parts = [take(shared, span) for span in spans]
    upper = {}
    for i, rows in enumerate(spans):
        for j in range(i, len(spans)):
            task = fit(parts[i], threads=threads) if i == j else fit(parts[i], parts[j], threads=threads)
            upper[i, j] = dask.array.from_delayed(
                task, shape=(rows.stop - rows.start, spans[j].stop - spans[j].start),
                dtype=numpy.float32)
    return dask.array.block([[upper[i, j] if i <= j else upper[j, i].T
                              for j in range(len(spans))] for i in range(len(spans))])


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("frames", help="a NumPy .npy array of frames x n x 3")
    parser.add_argument("out", help="a .npy file for the whole matrix, or a folder for row blocks")
    parser.add_argument("--block", type=int, default=2000,
                        help="frames a block side (default: 2000, 4e6 pairs a task)")
    parser.add_argument("--scheduler", help="the address of a running dask scheduler")
    parser.add_argument("--workers", type=int, default=2,
                        help="worker processes of the local cluster (default: 2)")
    args = parser.parse_args(argv)
    if args.block < 1:
        parser.error("--block: at least 1")

    from dask.distributed import Client, LocalCluster

    frames = numpy.load(args.frames)
    if frames.ndim != 3 or frames.shape[2] != 3:
        sys.exit(f"{args.frames}: expected frames x n x 3, got {frames.shape}")
    if args.scheduler:
        client = Client(args.scheduler)
    else:
        client = Client(LocalCluster(n_workers=args.workers, threads_per_worker=1,
                                     processes=True, dashboard_address=None))
    with client:
        matrix = pairwise_matrix(frames, args.block, client=client)
        if args.out.endswith(".npy"):
            numpy.save(args.out, matrix.compute())
        else:
            dask.array.to_npy_stack(args.out, matrix.rechunk({1: -1}), axis=0)
    return 0


if __name__ == "__main__":
    sys.exit(main())
