"""tarnwick.superpose, pairwise, rmsf and read held against numpy's exact fits
in double and against MDTraj, on frames far from the origin, slices and
strided views of arrays, and bad input."""

import warnings

import numpy as np
import pytest
from scipy.spatial.transform import Rotation

import tarnwick


def exact_fit(reference, frame, weights=None):
    """Rotation, translation and RMSD of frame onto reference in double: Kabsch by numpy's SVD."""
    w = np.ones(len(reference)) if weights is None else np.asarray(weights, float)
    ca, cb = w @ reference / w.sum(), w @ frame / w.sum()
    u, _, vt = np.linalg.svd((w[:, None] * (reference - ca)).T @ (frame - cb))
    rotation = u @ np.diag([1.0, 1.0, np.sign(np.linalg.det(u @ vt))]) @ vt
    residual = (reference - ca) - (frame - cb) @ rotation.T
    return rotation, ca - rotation @ cb, np.sqrt(w @ (residual ** 2).sum(1) / w.sum())


def angle(R1, R2):
    return np.arccos(np.clip((np.trace(R1.T @ R2) - 1) / 2, -1, 1))


def moved_copies(reference, count, seed, noise=0.01):
    """Noisy copies of reference turned about its centroid and shifted."""
    rng = np.random.default_rng(seed)
    centre = reference.mean(0)
    return np.array([(reference - centre) @ Rotation.random(random_state=seed + f).as_matrix().T
                     + centre + rng.normal(size=3) + rng.normal(scale=noise, size=reference.shape)
                     for f in range(count)])


def check_against_exact(result, reference, frames, weights=None, rtol=1e-6, rad=1e-6):
    assert len(result.rmsd) == len(frames)
    for f, frame in enumerate(frames):
        R, t, rmsd = exact_fit(reference, frame, weights)
        assert abs(result.rmsd[f] / rmsd - 1) < rtol, f"frame {f}"
        assert angle(result.rotations[f], R) < rad, f"frame {f}"
        # The translation is that of the frame as given, not of a shifted copy.
        moved = frame @ result.rotations[f].T + result.translations[f]
        np.testing.assert_allclose(moved, frame @ R.T + t, atol=1e-6, rtol=0, err_msg=f"frame {f}")


@pytest.mark.parametrize("offset", [1e4, 1e6, 1e8])
def test_double_frames_far_from_the_origin_fit_as_near_it(offset):
    rng = np.random.default_rng(int(np.log10(offset)))
    reference = rng.normal(size=(50, 3)) + offset
    frames = moved_copies(reference, 5, seed=3)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        result = tarnwick.superpose(reference, frames)
    check_against_exact(result, reference, frames)
    fluctuation = tarnwick.rmsf(reference, frames)
    # The oracle's own moved points about the offset (subtracted exactly), where double keeps them.
    near = [(reference - offset, f - offset) for f in frames]
    moved = np.array([f @ exact_fit(r, f)[0].T + exact_fit(r, f)[1] for r, f in near])
    np.testing.assert_allclose(fluctuation, np.sqrt(((moved - moved.mean(0)) ** 2).sum(2).mean(0)),
                               rtol=1e-6)


def test_float32_far_from_its_spread_warns_once():
    reference = np.random.default_rng(4).normal(size=(30, 3))
    frames = moved_copies(reference, 3, seed=9) + 1e4
    with pytest.warns(UserWarning, match="float32 coordinates as large as .* are 0.000977 apart"):
        tarnwick.superpose(reference + 1e4, frames.astype(np.float32))
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        tarnwick.superpose(reference, (frames - 1e4).astype(np.float32))



def test_float32_coarsest_frame_is_named():
    # Every frame is watched, not the first alone: the worst, later on, is named once.
    reference = np.random.default_rng(6).normal(size=(30, 3))
    frames = moved_copies(reference, 5, seed=3)
    frames[2] += 1e4
    frames[3] += 7e4
    with warnings.catch_warnings(record=True) as said:
        warnings.simplefilter("always")
        tarnwick.superpose(reference, frames.astype(np.float32))
    coarse = [str(w.message) for w in said if "float32" in str(w.message)]
    assert len(coarse) == 1, coarse
    assert "(frame 3) are 0.00781 apart" in coarse[0]


@pytest.mark.parametrize("where, value, message", [
    ("frames", np.nan, "frames: frame 2, atom 7 is not finite \\(nan\\)"),
    ("frames", -np.inf, "frames: frame 2, atom 7 is not finite \\(-inf\\)"),
    ("frames32", np.inf, "frames: frame 2, atom 7 is not finite \\(inf\\)"),
    ("reference", np.nan, "reference: atom 7 is not finite"),
])
def test_non_finite_coordinates_raise_value_error(where, value, message):
    reference = np.random.default_rng(1).normal(size=(10, 3))
    frames = moved_copies(reference, 4, seed=1)
    if where == "reference":
        reference[7, 1] = value
    else:
        frames[2, 7, 2] = value
        if where == "frames32":
            frames = frames.astype(np.float32)
    with pytest.raises(ValueError, match=message):
        tarnwick.superpose(reference, frames)


def test_slices_and_strided_views_give_the_fits_of_their_own_frames():
    reference = np.random.default_rng(6).normal(size=(20, 3))
    frames = moved_copies(reference, 10, seed=20)
    wide = np.zeros((10, 20, 4), np.float32)
    wide[..., :3] = frames
    points = np.zeros((10, 40, 3), np.float32)
    points[:, ::2] = frames
    float32 = frames.astype(np.float32)
    views = [float32[::2], float32[::-1], wide[..., :3], points[:, ::2],
             np.asfortranarray(float32), frames[1::3], frames[::-2]]
    for view in views:
        result = tarnwick.superpose(reference, view, threads=2)
        # Each row is the exact fit of the frame the view shows, as float32 holds it.
        check_against_exact(result, reference, np.asarray(view, np.float64), rtol=1e-5, rad=1e-5)


def test_weights_are_checked_against_the_points_and_weigh_them():
    reference = np.random.default_rng(2).normal(size=(12, 3))
    frames = moved_copies(reference, 3, seed=5, noise=0.1)
    for weights in (np.ones(11), np.ones(13), np.ones((12, 1)), np.ones(0)):
        with pytest.raises(ValueError, match="weights"):
            tarnwick.superpose(reference, frames, weights=weights)
    weights = np.random.default_rng(3).uniform(0, 2, 12)
    check_against_exact(tarnwick.superpose(reference, frames, weights=weights), reference, frames,
                        weights=weights)
    # A zero and a tiny weight are weights like the others: the pair leaves the fit, or barely counts.
    weights[:2] = 0.0, 1e-30
    check_against_exact(tarnwick.superpose(reference, frames, weights=weights), reference, frames,
                        weights=weights)


def test_pairwise_blocks_make_the_exact_matrix():
    reference = np.random.default_rng(8).normal(size=(15, 3)) + 1e6
    frames = moved_copies(reference, 7, seed=40, noise=0.2)
    whole = tarnwick.pairwise(frames)
    assert whole.dtype == np.float32 and whole.shape == (7, 7)
    assert np.array_equal(whole, whole.T) and np.all(np.diag(whole) == 0)
    exact = np.array([[exact_fit(a, b)[2] for b in frames] for a in frames])
    np.testing.assert_allclose(whole, exact, rtol=1e-5, atol=1e-6)
    block = tarnwick.pairwise(frames[:3], frames[3:])
    assert block.shape == (3, 4)
    np.testing.assert_allclose(block, exact[:3, 3:], rtol=1e-5)
    with pytest.raises(ValueError, match="frames_b: 14 points a frame, but frames_a has 15"):
        tarnwick.pairwise(frames, frames[:, 1:])


def test_rmsf_equals_mdtraj():
    md = pytest.importorskip("mdtraj")
    reference = np.random.default_rng(5).normal(size=(25, 3)).astype(np.float32)
    frames = moved_copies(reference.astype(np.float64), 30, seed=60, noise=0.05).astype(np.float32)
    topology = md.Topology()
    residue = topology.add_residue("X", topology.add_chain())
    for _ in range(25):
        topology.add_atom("C", md.element.carbon, residue)
    target = md.Trajectory(frames, topology)
    mdtraj_rmsf = md.rmsf(target, md.Trajectory(reference[None], topology), 0)
    np.testing.assert_allclose(tarnwick.rmsf(reference, frames), mdtraj_rmsf, rtol=1e-4, atol=1e-6)


def pdb_text(frames, names=("N", "CA", "C")):
    lines = []
    for f, frame in enumerate(frames):
        lines.append(f"MODEL     {f + 1:4d}\n")
        for n, (x, y, z) in enumerate(frame):
            residue, atom = divmod(n, len(names))
            lines.append(f"ATOM  {n + 1:5d}  {names[atom]:<3} GLY A{residue + 1:4d}    "
                         f"{x:8.3f}{y:8.3f}{z:8.3f}  1.00  0.00           {names[atom][0]}\n")
        lines.append("ENDMDL\n")
    return "".join(lines) + "END\n"


def test_read_with_and_without_a_topology(tmp_path):
    reference = np.round(np.random.default_rng(7).normal(size=(12, 3)) * 5, 3)
    frames = np.round(moved_copies(reference, 4, seed=70), 3)
    (tmp_path / "frames.pdb").write_text(pdb_text(frames))
    (tmp_path / "top.pdb").write_text(pdb_text(frames[:1]))
    np.save(tmp_path / "frames.npy", frames)
    read, atoms = tarnwick.read(str(tmp_path / "frames.pdb"))
    assert read.dtype == np.float32 and read.shape == (4, 12, 3)
    np.testing.assert_array_equal(read, frames.astype(np.float32))
    assert list(atoms["atom"][:4]) == ["N", "CA", "C", "N"] and list(atoms["residue"][:4]) == [1, 1, 1, 2]
    for path, topology in (("frames.pdb", None), ("frames.npy", "top.pdb")):
        read, atoms = tarnwick.read(str(tmp_path / path), select="//A/2-3/CA",
                                    topology=topology and str(tmp_path / topology))
        np.testing.assert_array_equal(read, frames[:, [4, 7]].astype(np.float32))
        assert [tuple(a) for a in atoms] == [("A", 2, "", "GLY", "CA"), ("A", 3, "", "GLY", "CA")]
    _, none = tarnwick.read(str(tmp_path / "frames.npy"))
    assert len(none) == 0
    np.save(tmp_path / "short.npy", frames[:, 1:])
    with pytest.raises(ValueError, match="11 points a frame, but .*top.pdb has 12 atoms"):
        tarnwick.read(str(tmp_path / "short.npy"), topology=str(tmp_path / "top.pdb"))
    with pytest.raises(ValueError, match="names no atoms to select from"):
        tarnwick.read(str(tmp_path / "frames.npy"), select="//A/2/CA")


@pytest.mark.parametrize("method", [2, 3, 4])
def test_mirrored_and_large_frames_get_the_exact_proper_fit(method):
    rng = np.random.default_rng(method)
    # Mirror images: the best proper rotation leaves a large RMSD, which every method must give.
    reference = rng.normal(size=(40, 3)) * [3, 2, 1]
    mirrored = moved_copies(reference * [1, 1, -1], 4, seed=80)
    check_against_exact(tarnwick.superpose(reference, mirrored, method=method), reference, mirrored)
    # Frames of more points than the engine sums in one block.
    for n in (5000, 20011):
        reference = rng.normal(size=(n, 3)) * 10
        frames = moved_copies(reference, 2, seed=n, noise=0.3)
        check_against_exact(tarnwick.superpose(reference, frames, method=method, threads=2),
                            reference, frames)
