"""The package as Python users take it: results that travel, SciPy's conventions
beside ours, tarnwick-align's verdicts, the documented methods and the types."""

import copy
import inspect
import json
import os
import pickle
import re
import subprocess
import sys

import numpy as np
import pytest
from scipy.spatial.transform import Rotation

import tarnwick

ALIGN = os.environ.get("TARNWICK_ALIGN", "tarnwick-align")


def scene(seed, n=30, noise=0.01, offset=10.0):
    rng = np.random.default_rng(seed)
    b = rng.normal(size=(n, 3))
    a = b @ Rotation.random(random_state=seed).as_matrix().T + rng.normal(size=3) * offset
    return a + rng.normal(scale=noise, size=a.shape), b


def results():
    """One of each kind of result, some with verdicts not yet worked out."""
    a, b = scene(1)
    reference, frames = a.astype(np.float32), np.stack([b, b + 1]).astype(np.float32)
    return [tarnwick.align(a, b), tarnwick.align(a, b, method=1, scale=False),
            tarnwick.align(a, b, center=False, weights=np.arange(30.0)),
            tarnwick.compare(a, b, scale=True)[2], tarnwick.superpose(reference, frames)]


@pytest.mark.parametrize("result", results(), ids=repr)
def test_results_are_values_that_travel(result):
    for twin in (pickle.loads(pickle.dumps(result)), copy.copy(result), copy.deepcopy(result)):
        assert twin == result and type(twin) is type(result)
    assert repr(result).startswith("<tarnwick.")
    arrays = [value for name in dir(result) if not name.startswith("_")
              for value in [getattr(result, name)] if isinstance(value, np.ndarray)]
    assert len(arrays) >= 4
    for array in arrays:
        with pytest.raises(ValueError):
            array[...] = 0
        with pytest.raises(ValueError):
            array.setflags(write=True)


def test_a_pickle_keeps_the_verdict_of_the_pairs_it_was_fitted_to():
    a, b = scene(2, noise=1.0)
    fit = tarnwick.align(a, b, method=1)
    a[:] = 0  # the caller's arrays change after the call, before the verdict is asked for
    twin = pickle.loads(pickle.dumps(fit))
    assert twin.verdict == fit.verdict == tarnwick.align(*scene(2, noise=1.0), method=1).verdict
    assert twin != tarnwick.align(*scene(3), method=1)


def test_scipy_order_and_rotation_and_numpy_integers_as_methods():
    a, b = scene(4)
    fit = tarnwick.align(a, b)
    w, x, y, z = fit.quaternion
    assert np.array_equal(fit.quaternion_xyzw, [x, y, z, w])
    np.testing.assert_allclose(fit.as_scipy().as_matrix(), fit.rotation, atol=1e-15)
    for method in (np.int64(4), np.int32(4), np.uint8(4)):
        assert tarnwick.align(a, b, method=method) == tarnwick.align(a, b, method=4)
    for method in (True, np.bool_(True), 4.0):
        with pytest.raises(ValueError):
            tarnwick.align(a, b, method=method)


VECTORS = [  # a = R b (plus noise) with no common offset taken out
    {"n": 2, "noise": 0.0},
    {"n": 12, "noise": 0.05},
    {"n": 12, "noise": 0.05, "weights": True},
    {"n": 40, "noise": 0.3, "offset": 5.0},
    {"n": 8, "noise": 0.0, "mirror": True},  # a reflection fits better than any rotation
]


@pytest.mark.parametrize("case", VECTORS, ids=str)
def test_rotation_about_the_origin_equals_scipy_align_vectors(case):
    rng = np.random.default_rng(case["n"])
    b = rng.normal(size=(case["n"], 3)) + case.get("offset", 0.0)
    a = b @ Rotation.random(random_state=7).as_matrix().T + rng.normal(scale=case["noise"], size=b.shape)
    if case.get("mirror"):
        a[:, 2] = -a[:, 2]
    weights = rng.uniform(0.1, 3, size=len(a)) if case.get("weights") else None
    fit, sensitivity = tarnwick.align(a, b, weights=weights, center=False, return_sensitivity=True)
    expected, rssd, expected_sensitivity = Rotation.align_vectors(a, b, weights=weights,
                                                                  return_sensitivity=True)
    np.testing.assert_allclose(fit.rotation, expected.as_matrix(), atol=1e-12)
    assert np.array_equal(fit.translation, np.zeros(3))
    assert fit.rssd == pytest.approx(rssd, rel=1e-9, abs=1e-12)
    np.testing.assert_allclose(sensitivity, expected_sensitivity, rtol=1e-10)
    # The same vectors as points: centring changes the answer when they share an offset.
    if case.get("offset"):
        assert not np.allclose(tarnwick.align(a, b).rotation, fit.rotation, atol=1e-6)
    with pytest.raises(ValueError, match="reference"):
        tarnwick.align(a, b, method=4, center=False)


def test_sensitivity_of_points_is_that_of_the_centred_points():
    a, b = scene(5)
    fit, sensitivity = tarnwick.align(a, b, return_sensitivity=True)
    rotation, rssd, expected = Rotation.align_vectors(a - a.mean(0), b - b.mean(0),
                                                      return_sensitivity=True)
    np.testing.assert_allclose(sensitivity, expected, rtol=1e-10)
    assert fit.rssd == pytest.approx(rssd, rel=1e-9)


SCENES = {  # name: (a, b, tarnwick-align's options)
    "noisy": scene(11, n=25, noise=0.02) + ([],),
    "unrelated": (np.random.default_rng(3).normal(size=(20, 3)),
                  np.random.default_rng(4).normal(size=(20, 3)), []),
    "collinear": (np.outer(np.arange(6.0), [1, 2, 3]) + 1, np.outer(np.arange(6.0), [3, 1, 2]), []),
    "scaled": (scene(12)[0], 0.5 * scene(12)[1], ["--scale"]),
}


@pytest.mark.parametrize("name", SCENES)
def test_verdicts_warnings_and_covariance_are_tarnwick_aligns(name, tmp_path):
    a, b, options = SCENES[name]
    for file, points in (("A.txt", a), ("B.txt", b)):
        np.savetxt(tmp_path / file, points, fmt="%.17g")
    a, b = np.loadtxt(tmp_path / "A.txt"), np.loadtxt(tmp_path / "B.txt")
    document = json.loads(subprocess.run([ALIGN, "--json", *options, str(tmp_path / "A.txt"),
                                          str(tmp_path / "B.txt")],
                                         capture_output=True, text=True, check=True).stdout)
    scale = bool(options)
    rows = tarnwick.compare(a, b, scale=scale)
    reference = document["results"][-1]
    covariance = np.array(reference["rotation_covariance"], dtype=float)  # null: not determined
    for row, result in zip(rows, document["results"]):
        assert (row.verdict, list(row.warnings)) == (result["verdict"], document["warnings"])
        np.testing.assert_allclose(row.rotation_covariance, np.nan_to_num(covariance, nan=np.inf),
                                   rtol=1e-15)
        single = tarnwick.align(a, b, method=row.method, scale=scale and row.model == "similarity")
        assert single.verdict == row.verdict
        assert set(single.warnings) <= set(document["warnings"])
    # Not vacuous: the pairs that fit no motion have rows off, and a line warns.
    assert name != "unrelated" or "off" in [row.verdict for row in rows]
    assert name != "collinear" or any("line" in warning for warning in document["warnings"])


def documented_methods():
    """The module's own list of the methods: number, key, and what it claims."""
    lines = re.findall(r"^- (\d) ``\"(\w+)\"``: (.*(?:\n  .*)*)", tarnwick.__doc__, re.M)
    assert len(lines) == 5
    return [(int(number), key, " ".join(text.split())) for number, key, text in lines]


@pytest.mark.parametrize("number, key, text", documented_methods())
def test_the_documented_methods_do_what_the_documentation_says(number, key, text):
    a, b = scene(6)
    assert tarnwick.align(a, b, method=key) == tarnwick.align(a, b, method=number)
    for option, claim in (({"scale": True}, "fits a scale"),
                          ({"weights": np.ones(len(a))}, "takes weights")):
        try:
            tarnwick.align(a, b, method=number, **option)
            honoured = True
        except ValueError:
            honoured = False
        assert honoured == (claim in text), (number, claim)


def test_signatures_are_python_signatures():
    parameters = inspect.signature(tarnwick.align).parameters
    assert list(parameters) == ["a", "b", "method", "scale", "weights", "center", "return_sensitivity"]
    assert parameters["method"].default == "reference" and parameters["center"].default is True
    assert list(inspect.signature(tarnwick.superpose).parameters)[:4] == ["reference", "frames",
                                                                          "method", "threads"]


TYPED = '''
import numpy as np
import numpy.typing as npt
import tarnwick

a: npt.NDArray[np.float64] = np.random.rand(10, 3)
fit: tarnwick.Alignment = tarnwick.align(a, a, method=np.int64(4), weights=np.ones(10))
rotation: npt.NDArray[np.float64] = fit.rotation
verdicts: list[str] = [row.verdict for row in tarnwick.compare(a, a)]
vectors, sensitivity = tarnwick.align(a, a, center=False, return_sensitivity=True)
spread: float = vectors.rssd + float(sensitivity[0, 0])
run: tarnwick.Superposition = tarnwick.superpose(a, a[None], threads=1)
block: npt.NDArray[np.float32] = tarnwick.pairwise(a[None], a[None, ::-1], threads=1)
'''


def test_mypy_accepts_a_typed_script_and_refuses_a_wrong_one(tmp_path, monkeypatch):
    mypy = pytest.importorskip("mypy.api")
    monkeypatch.setenv("MYPYPATH", os.path.dirname(os.path.dirname(tarnwick.__file__)))
    script = tmp_path / "typed.py"
    for text, ok in ((TYPED, True), (TYPED + "wrong: str = fit.rmsd\n", False),
                     (TYPED + "tarnwick.align(a, a, scal=True)\n", False)):
        script.write_text(text)
        out, err, status = mypy.run(["--strict", "--no-incremental", "--cache-dir", os.devnull,
                                     str(script)])
        assert (status == 0) == ok, out + err
