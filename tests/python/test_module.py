"""The Python module against SciPy and against tarnwick-align on the same points."""

import json
import os
import subprocess

import numpy as np
import pytest
from scipy.spatial.transform import Rotation

import tarnwick

ALIGN = os.environ.get("TARNWICK_ALIGN", "tarnwick-align")


def scene(seed, n=30, noise=0.01, offset=10.0):
    """Points b and their images a = R b + t with noise on a; R and t returned too."""
    rng = np.random.default_rng(seed)
    R = Rotation.random(random_state=seed).as_matrix()
    t = rng.normal(size=3) * offset
    b = rng.normal(size=(n, 3))
    a = b @ R.T + t + rng.normal(scale=noise, size=(n, 3))
    return a, b, R, t


def scipy_fit(a, b, weights=None):
    """Rotation and translation of b onto a by SciPy on the centred points."""
    w = np.ones(len(a)) if weights is None else np.asarray(weights, float)
    ca, cb = (w @ a) / w.sum(), (w @ b) / w.sum()
    rotation, _ = Rotation.align_vectors(a - ca, b - cb, weights=w)
    R = rotation.as_matrix()
    return R, ca - R @ cb


@pytest.mark.parametrize("seed", range(4))
def test_the_reference_equals_scipy_in_double(seed):
    a, b, _, _ = scene(seed)
    result = tarnwick.align(a, b)
    R, t = scipy_fit(a, b)
    np.testing.assert_allclose(result.rotation, R, atol=1e-12)
    np.testing.assert_allclose(result.translation, t, atol=1e-11)
    assert result.method == "reference" and result.model == "rigid" and result.scale == 1
    residuals = a - (b @ result.rotation.T + result.translation)
    assert result.rmsd == pytest.approx(np.sqrt((residuals**2).sum(1).mean()), rel=1e-12)
    w, x, y, z = result.quaternion
    assert w >= 0
    np.testing.assert_allclose(Rotation.from_quat([x, y, z, w]).as_matrix(), result.rotation,
                               atol=1e-12)


@pytest.mark.parametrize("method", [2, 3, "kabsch", "coutsias"])
def test_the_float_methods_equal_scipy_within_float_accuracy(method):
    a, b, _, _ = scene(7, n=200, offset=1e4)
    result = tarnwick.align(a, b, method=method)
    R, t = scipy_fit(a, b)
    np.testing.assert_allclose(result.rotation, R, atol=1e-6)
    np.testing.assert_allclose(result.translation, t, atol=1e-6 * 1e4)


def test_weights_and_scale_equal_an_independent_fit():
    a, b, _, _ = scene(3, n=40, noise=0.05)
    weights = np.random.default_rng(3).uniform(0, 2, size=40)
    weights[:5] = 0
    result = tarnwick.align(a, b, weights=weights)
    R, t = scipy_fit(a, b, weights)
    np.testing.assert_allclose(result.rotation, R, atol=1e-12)
    np.testing.assert_allclose(result.translation, t, atol=1e-11)
    dropped = tarnwick.align(a[5:], b[5:], weights=weights[5:])
    np.testing.assert_allclose(result.rotation, dropped.rotation, atol=1e-13)
    exact_a, exact_b, _, _ = scene(4, noise=0)
    scaled = tarnwick.align(exact_a, 0.25 * exact_b, scale=True)
    assert scaled.model == "similarity" and scaled.scale == pytest.approx(4, rel=1e-12)


def test_float32_with_adjacent_components_reaches_the_engine_without_a_copy():
    points = np.zeros((50, 4), np.float32)
    for array in (points[:, :3].copy(), points[:, :3], np.zeros((50, 3)), points[10:20, :3]):
        assert tarnwick._view_address(array) == array.ctypes.data
    fortran = np.asfortranarray(np.zeros((50, 3), np.float32))
    assert tarnwick._view_address(fortran) != fortran.ctypes.data
    a, b, _, _ = scene(5)
    # A strided float32 view gives the bits of its packed copy.
    wide_a, wide_b = np.zeros((30, 4), np.float32), np.zeros((30, 4), np.float32)
    wide_a[:, :3], wide_b[:, :3] = a, b
    for method in (0, 1, 2, 3, 4, "reference"):
        strided = tarnwick.align(wide_a[:, :3], wide_b[:, :3], method=method)
        packed = tarnwick.align(a.astype(np.float32), b.astype(np.float32), method=method)
        assert np.array_equal(strided.rotation, packed.rotation), method
        assert np.array_equal(strided.translation, packed.translation), method


def unaligned(array):
    """A copy of array whose buffer starts one byte past an aligned address,
    as numpy makes views at odd offsets and buffers unpickled in place."""
    raw = np.zeros(array.nbytes + 1, np.uint8)
    copy = raw[1:].view(array.dtype).reshape(array.shape)
    copy[...] = array
    assert not copy.flags.aligned
    return copy


@pytest.mark.parametrize("dtype", [np.float32, np.float64])
def test_unaligned_arrays_are_read_through_an_aligned_copy(dtype):
    a, b, _, _ = scene(6)
    a, b = a.astype(dtype), b.astype(dtype)
    assert tarnwick._view_address(unaligned(a)) != unaligned(a).ctypes.data
    for method in (3, "reference"):
        weights = np.linspace(0.5, 2, 30)
        assert tarnwick.align(unaligned(a), unaligned(b), method=method,
                              weights=unaligned(weights)) == tarnwick.align(a, b, method=method,
                                                                            weights=weights)
    frames = np.stack([b, a, b]).astype(dtype)
    assert tarnwick.superpose(unaligned(b), unaligned(frames)) == tarnwick.superpose(b, frames)


@pytest.mark.parametrize("dtype, tag", [(np.float64, "<f4"), (np.float32, "u1")])
def test_a_field_of_a_record_array_is_read_where_its_records_stand(dtype, tag):
    # Records of 28 or 13 bytes: points are no whole number of values apart.
    a, b, _, _ = scene(9)
    records_a, records_b = (np.zeros(len(a), [("xyz", dtype, 3), ("tag", tag)]) for _ in range(2))
    records_a["xyz"], records_b["xyz"] = a, b
    assert records_a["xyz"].strides[0] % np.dtype(dtype).itemsize != 0
    result = tarnwick.align(records_a["xyz"], records_b["xyz"])
    R, t = scipy_fit(a.astype(dtype).astype(float), b.astype(dtype).astype(float))
    np.testing.assert_allclose(result.rotation, R, atol=1e-12 if dtype == np.float64 else 1e-6)
    np.testing.assert_allclose(result.translation, t, atol=1e-10 if dtype == np.float64 else 1e-5)


@pytest.mark.parametrize("a, b, message", [
    (np.zeros((4, 2)), np.zeros((4, 2)), "shape"),
    (np.zeros((4, 3)), np.zeros((5, 3)), "4"),
    (np.array([[0, 0, np.nan], [1, 0, 0], [0, 1, 0]]), np.eye(3), "finite"),
    (np.zeros((0, 3)), np.zeros((0, 3)), "no pairs"),
    ("abc", np.zeros((3, 3)), "a"),
])
def test_bad_input_raises_value_error(a, b, message):
    with pytest.raises(ValueError, match=message):
        tarnwick.align(a, b)


def test_bad_options_raise_value_error():
    a, b, _, _ = scene(1)
    for kwargs in ({"method": 9}, {"method": "nosuch"}, {"method": 0, "scale": True},
                   {"weights": np.ones(3)}, {"weights": -np.ones(30)}, {"method": 1, "weights": np.ones(30)}):
        with pytest.raises(ValueError):
            tarnwick.align(a, b, **kwargs)


def test_compare_gives_the_rows_of_tarnwick_align(tmp_path):
    a, b, _, _ = scene(11, n=25, noise=0.02)
    for name, points in (("A.txt", a), ("B.txt", b)):
        np.savetxt(tmp_path / name, points, fmt="%.17g")
    document = json.loads(subprocess.run([ALIGN, "--json", str(tmp_path / "A.txt"), str(tmp_path / "B.txt")],
                                         capture_output=True, text=True, check=True).stdout)
    rows = tarnwick.compare(np.loadtxt(tmp_path / "A.txt"), np.loadtxt(tmp_path / "B.txt"))
    assert [row.method for row in rows] == [0, 1, 2, 3, 4, "reference"]
    for row, result in zip(rows, document["results"]):
        assert str(row.method) == result["method"]
        # Both run t_Align on the same doubles; only the text of the numbers lies between them.
        np.testing.assert_allclose(row.translation, result["translation"], rtol=1e-15, atol=1e-15)
        assert row.rmsd == pytest.approx(result["rms"], rel=1e-15)


def trajectory(frames=20, n=50, seed=2):
    """A reference and frames that are its noisy, moved copies, float32."""
    rng = np.random.default_rng(seed)
    reference = rng.normal(size=(n, 3)).astype(np.float32)
    moved = [reference @ Rotation.random(random_state=seed + f).as_matrix().T + rng.normal(size=3) * 3
             + rng.normal(scale=0.01, size=(n, 3)) for f in range(frames)]
    return reference, np.array(moved, np.float32)


def test_superpose_equals_align_frame_by_frame():
    reference, frames = trajectory()
    result = tarnwick.superpose(reference, frames, threads=3)
    assert result.rmsd.shape == (20,) and result.rotations.shape == (20, 3, 3)
    for f in range(len(frames)):
        single = tarnwick.align(reference.astype(np.float64), frames[f].astype(np.float64))
        np.testing.assert_allclose(result.rotations[f], single.rotation, atol=1e-9)
        np.testing.assert_allclose(result.translations[f], single.translation, atol=1e-8)
        assert result.rmsd[f] == pytest.approx(single.rmsd, rel=1e-6)
    serial = tarnwick.superpose(reference, frames, threads=1)
    assert np.array_equal(serial.rmsd, result.rmsd) and np.array_equal(serial.rotations, result.rotations)
    assert tarnwick._view_address(frames) == frames.ctypes.data
    assert tarnwick._view_address(frames[::2]) == frames.ctypes.data
    assert tarnwick._view_address(frames.astype(np.float64)) != frames.ctypes.data


@pytest.mark.parametrize("reference, frames, message", [
    (np.zeros((5, 3)), np.zeros((2, 4, 3)), "4 points a frame"),
    (np.zeros((5, 3)), np.zeros((5, 3)), "shape"),
    (np.zeros((5, 2)), np.zeros((2, 5, 3)), "reference"),
])
def test_superpose_refuses_bad_shapes(reference, frames, message):
    with pytest.raises(ValueError, match=message):
        tarnwick.superpose(reference, frames)
    with pytest.raises(ValueError):
        tarnwick.superpose(np.zeros((5, 3)), np.zeros((2, 5, 3)), method=0)
