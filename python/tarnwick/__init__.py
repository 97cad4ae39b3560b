"""Estimators of the rigid motion (or similarity) that carries the points b onto
the corresponding points a: five methods on float points and a least-squares
reference in double, the batch engine for trajectories, and tarnwick-align's
verdicts on every fit.

The methods, by number and key:

- 0 ``"tamsel"``: Tamsel's method; rigid, unweighted.
- 1 ``"morvas"``: Morvas' method; rigid, unweighted.
- 2 ``"kabsch"``: Kabsch's method; fits a scale, takes weights.
- 3 ``"coutsias"``: Coutsias' method; rigid, takes weights.
- 4 ``"qcp"``: the quaternion characteristic polynomial; fits a scale, takes
  weights.
- ``"reference"``: least squares in double; fits a scale, takes weights.

Every result is a value: picklable, copyable, equal to its copies, its arrays
read-only, so that it travels to worker processes (multiprocessing, joblib,
dask) and back unchanged.
"""

from __future__ import annotations

from typing import TYPE_CHECKING, Literal, Optional, Tuple, Union, overload

import numpy as np
import numpy.typing as npt

from . import _tarnwick
from ._tarnwick import Alignment, Superposition, __version__

MethodLike = Union[str, int, np.integer]

__all__ = ["Alignment", "Superposition", "align", "compare", "superpose", "pairwise", "rmsf",
           "read", "ATOM_FIELDS", "__version__"]


@overload
def align(a: npt.ArrayLike, b: npt.ArrayLike, method: MethodLike = ...,
          scale: bool = ..., weights: Optional[npt.ArrayLike] = ..., center: bool = ...,
          return_sensitivity: Literal[False] = ...) -> Alignment: ...


@overload
def align(a: npt.ArrayLike, b: npt.ArrayLike, method: MethodLike = ...,
          scale: bool = ..., weights: Optional[npt.ArrayLike] = ..., center: bool = ...,
          *, return_sensitivity: Literal[True]) -> Tuple[Alignment, npt.NDArray[np.float64]]: ...


def align(a: npt.ArrayLike, b: npt.ArrayLike, method: MethodLike = "reference",
          scale: bool = False, weights: Optional[npt.ArrayLike] = None, center: bool = True,
          return_sensitivity: bool = False
          ) -> Union[Alignment, Tuple[Alignment, npt.NDArray[np.float64]]]:
    """The motion that carries b onto a, both of shape (n, 3):
    a ~ scale * rotation @ b + translation.

    method: ``"reference"`` (least squares in double, the default), a method's
    number 0 to 4 (a Python or numpy integer) or its key (``"kabsch"``).
    scale: fit a uniform scale (the reference, methods 2 and 4).
    weights: n finite numbers >= 0, at least one positive (the reference,
    methods 2, 3 and 4); a pair of weight 0 counts as if dropped.
    center: with False, the rotation (and scale) about the origin with no
    translation, of vectors rather than points, as SciPy's
    ``Rotation.align_vectors``; the reference alone.
    return_sensitivity: also return SciPy's sensitivity matrix of the rotation
    (3 x 3; of the centred points unless center is False).

    float32 arrays with each point's numbers adjacent pass without a copy,
    other float32 arrays as a packed copy; anything else is read as float64
    (and conditioned for the float methods). The
    result carries tarnwick-align's verdict of the method on these pairs, its
    warnings and the rotation covariance of the least-squares fit (NaN without
    centring). Bad input raises ValueError.
    """
    return _tarnwick.align(a, b, method, scale, weights, center, return_sensitivity)


def compare(a: npt.ArrayLike, b: npt.ArrayLike, scale: bool = False,
            weights: Optional[npt.ArrayLike] = None) -> list[Alignment]:
    """Every method (0 to 4), then the reference, on the same pairs, as
    tarnwick-align lists them, each with its verdict against the reference;
    a method that cannot fit a scale (0, 1, 3) or take the weights (0, 1)
    runs without, and its verdict is then ``"none"``.
    """
    return _tarnwick.compare(a, b, scale, weights)


def superpose(reference: npt.ArrayLike, frames: npt.ArrayLike, method: MethodLike = 4,
              threads: int = 0, scale: bool = False,
              weights: Optional[npt.ArrayLike] = None) -> Superposition:
    """Every frame of frames (frames x n x 3) superposed on reference (n x 3)
    by the batch engine: method 4 (the default), 2 or 3, all solving in double,
    each fitting a scale with scale=True and taking weights. threads: 0 for one per
    core (the results do not depend on it). float32 frames with each point's
    numbers adjacent are read in place; others (float64) are shifted by the
    reference's centroid, in double, before they are rounded to float32, and
    the motions composed back, so that frames far from the origin fit as
    exactly as near it. float32 frames whose values are coarse beside their
    spread give a UserWarning. NaN or infinite coordinates raise ValueError
    naming the frame and the atom.
    """
    return _tarnwick.superpose(reference, frames, method, threads, scale, weights)


def pairwise(frames_a: npt.ArrayLike, frames_b: Optional[npt.ArrayLike] = None,
             threads: int = 0, method: MethodLike = 4, scale: bool = False,
             weights: Optional[npt.ArrayLike] = None) -> npt.NDArray[np.float32]:
    """One block of the all-pairs RMSD matrix, float32: element (i, j) is the
    RMSD after frame j of frames_b is superposed on frame i of frames_a. With
    frames_b None, the whole matrix of frames_a: exactly symmetric, its
    diagonal exactly zero. Blocks of a long trajectory can be computed apart
    (on other machines) and joined; double frames share one origin, frames_a's
    first frame's centroid, as superpose shifts them.
    """
    return _tarnwick.pairwise(frames_a, frames_b, method, threads, scale, weights)


def rmsf(reference: npt.ArrayLike, frames: npt.ArrayLike, method: MethodLike = 4,
         threads: int = 0, scale: bool = False,
         weights: Optional[npt.ArrayLike] = None) -> npt.NDArray[np.float64]:
    """Each atom's fluctuation after every frame is superposed on reference, as
    superpose fits them: the root mean square distance of its moved positions
    from their mean (n,), in the points' units.
    """
    return _tarnwick.rmsf(reference, frames, method, threads, scale, weights)


# The fields of the atoms table read() returns.
ATOM_FIELDS = np.dtype([("chain", object), ("residue", np.int64), ("insertion", object),
                        ("residue_name", object), ("atom", object)])


def read(path: str, select: Optional[str] = None,
         topology: Optional[str] = None) -> Tuple[npt.NDArray[np.float32], np.ndarray]:
    """Every frame of a file in any format the commands read (frames, n, 3)
    float32, and its atoms as a table: a structured array of ATOM_FIELDS (chain,
    residue, insertion, residue_name, atom), empty for a file that names none.
    select: gemmi's selection syntax, e.g. ``"//A/10-50/CA"``; topology: a
    structure naming the atoms of a file of coordinates only (NumPy, DCD,
    XTC, TRR, NetCDF, XYZ), one atom a point. Bad input raises ValueError.
    """
    frames, atoms = _tarnwick.read(path, select, topology)
    table = np.empty(len(atoms), ATOM_FIELDS)
    for i, atom in enumerate(atoms):
        table[i] = atom
    return frames, table


# What else the extension offers is the package's too, as it is.
if not TYPE_CHECKING:
    for _name in dir(_tarnwick):
        if not _name.startswith("__") and _name not in globals():
            globals()[_name] = getattr(_tarnwick, _name)
    del _name
