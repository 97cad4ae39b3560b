#!/usr/bin/env bash
# pip as a Python user runs it, offline with Debian's packages: a copy of the
# source tree installed by `pip install --no-build-isolation .` into a fresh
# venv that sees the system's packages, then the README's Python example and
# mypy on a typed script with that venv's Python alone; and `pip wheel .`
# makes a wheel holding the extension, its stub and py.typed.
# Usage: pip_install.sh SOURCE WORK
set -euo pipefail
source=$1 work=$2
rm -rf "$work"
mkdir -p "$work/src"
tar -C "$source" --exclude=./build --exclude=./out --exclude=./.git -cf - . | tar -C "$work/src" -xf -
/usr/bin/python3 -m venv --system-site-packages "$work/venv"
python=$work/venv/bin/python
unset PYTHONPATH
export PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1 CMAKE_BUILD_PARALLEL_LEVEL=4

cd "$work/src"
"$python" -m pip install -q --no-build-isolation .
"$python" -m pip wheel -q --no-build-isolation --no-deps -w "$work/wheel" .

cd "$work"
"$python" - "$work"/wheel/tarnwick-*.whl <<'PY'
import sys, zipfile
import tarnwick
assert "/venv/" in tarnwick.__file__, tarnwick.__file__
names = zipfile.ZipFile(sys.argv[1]).namelist()
for name in ("tarnwick/__init__.py", "tarnwick/_tarnwick.pyi", "tarnwick/py.typed"):
    assert name in names, (name, names)
assert any(n.startswith("tarnwick/_tarnwick.") and n.endswith(".so") for n in names), names
PY
TARNWICK_SOURCE_DIR=$source "$python" -m pytest -q -p no:cacheprovider \
	"$source/tests/python/test_readme.py" -k python_example

cat >typed.py <<'PY'
import numpy as np
import numpy.typing as npt
import tarnwick

a: npt.NDArray[np.float64] = np.random.rand(10, 3)
fit: tarnwick.Alignment = tarnwick.align(a, a, method=np.int64(2), scale=True)
rmsd: float = fit.rmsd
rows: list[tarnwick.Alignment] = tarnwick.compare(a, a)
PY
"$python" -m mypy --strict --no-incremental --cache-dir /dev/null typed.py
echo "pip_install: ok"
