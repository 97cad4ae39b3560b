"""examples/dask_pairwise.py on a LocalCluster of two worker processes: its
matrix of blocks is the one-machine matrix, byte for byte, in memory and as
the stack of row blocks its command writes; and fits travel through a worker
unchanged."""

import importlib.util
import os

import numpy as np
import pytest

import tarnwick

distributed = pytest.importorskip("distributed")
SOURCE = os.environ.get("TARNWICK_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "../.."))


def example():
    module_spec = importlib.util.spec_from_file_location(
        "dask_pairwise", os.path.join(SOURCE, "examples", "dask_pairwise.py"))
    module = importlib.util.module_from_spec(module_spec)
    module_spec.loader.exec_module(module)
    return module


@pytest.fixture(scope="module")
def client():
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster:
        with distributed.Client(cluster) as client:
            yield client


def frames(count=53, n=20, seed=8):
    """Noisy, moved copies of one chain: pairs of every RMSD from near 0 up."""
    rng = np.random.default_rng(seed)
    chain = np.cumsum(rng.normal(size=(n, 3)), axis=0)
    moves = [np.linalg.qr(rng.normal(size=(3, 3)))[0] for _ in range(count)]
    return np.array([chain @ (m * np.sign(np.linalg.det(m))).T + rng.normal(size=3) * 5
                     + rng.normal(scale=0.02 * k, size=(n, 3)) for k, m in enumerate(moves)],
                    np.float32)


def test_the_matrix_of_blocks_is_the_one_machine_matrix(client, tmp_path):
    trajectory = frames()
    one_machine = tarnwick.pairwise(trajectory)
    module = example()
    assert len(client.scheduler_info()["workers"]) == 2
    for block in (16, 53, 100):  # ragged blocks, one block, a block larger than the matrix
        matrix = module.pairwise_matrix(trajectory, block=block, client=client)
        assert matrix.chunks[0][0] == min(block, 53)
        computed = matrix.compute()
        assert computed.dtype == one_machine.dtype == np.float32
        assert computed.tobytes() == one_machine.tobytes(), block
    np.save(tmp_path / "frames.npy", trajectory)
    assert module.main([str(tmp_path / "frames.npy"), str(tmp_path / "stack"), "--block", "20",
                        "--scheduler", client.scheduler.address]) == 0
    import dask.array

    assert np.asarray(dask.array.from_npy_stack(tmp_path / "stack")).tobytes() == one_machine.tobytes()


def test_fits_travel_through_a_worker_unchanged(client):
    trajectory = frames(count=3)
    local = tarnwick.align(trajectory[0], trajectory[1], method=4)
    assert client.submit(tarnwick.align, trajectory[0], trajectory[1], method=4).result() == local
    run = tarnwick.superpose(trajectory[0], trajectory)
    assert client.submit(tarnwick.superpose, trajectory[0], trajectory).result() == run
