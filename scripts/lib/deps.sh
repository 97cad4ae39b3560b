# Sourced by the scripts beside it: installs the Debian packages the build
# and the tests need, only those that are missing.

# Packages needed to configure and build every target (configuring registers
# the window tests, which needs Python; the Python module needs Python's headers,
# pybind11 and numpy).
TARNWICK_BUILD_PACKAGES=(
	g++ cmake ninja-build python3 python3-dev
	libgtest-dev libbenchmark-dev libeigen3-dev
	libcli11-dev nlohmann-json3-dev
	freeglut3-dev libgl-dev libgl1-mesa-dri
	gemmi-dev tao-pegtl-dev libfast-float-dev
	zlib1g-dev libnetcdf-dev
	pybind11-dev python3-pybind11 python3-numpy
)

# Packages the fuzz configuration adds: clang, and the runtime that holds
# libFuzzer (only recommended by clang, and recommendations are not installed).
TARNWICK_FUZZ_PACKAGES=(
	clang libclang-rt-14-dev
)

# Packages the tests add: a virtual X server, input and screenshots for the window
# tests; gnuplot for the plots of tarnwick-compare; pytest and SciPy for the
# Python module's tests; mypy for its types, venv, pip, setuptools and wheel
# for `pip install .` and `pip wheel .`; dask and its distributed scheduler
# for the example beyond one machine; jsonschema for the commands' JSON;
# pkg-config, dpkg-shlibdeps and file (which CPack's Debian generator runs on
# every binary), help2man for the manual pages, lintian and man-db for the
# package tests;
# the locale data of the reader's locale test; setpriv (util-linux) for the
# process tests that drop root; pymol-data for an old PDB file read in place;
# Open3D and pandas, which read back what --apply writes as meshes and tables;
# gemmi's Python module, which reads back the structures --average writes.
TARNWICK_TEST_PACKAGES=(
	xvfb xdotool x11-apps
	gnuplot-nox
	python3-pytest python3-scipy
	python3-mypy python3-venv python3-pip python3-setuptools python3-wheel
	python3-dask python3-distributed python3-jsonschema
	python3-mdtraj python3-mdanalysis
	pkgconf dpkg-dev file help2man lintian man-db
	locales util-linux
	pymol-data
	python3-open3d python3-pandas
	python3-gemmi
)

# Locales the tests run in, made from the locale data when missing.
TARNWICK_TEST_LOCALES=(
	de_DE.UTF-8
)

# Packages the benchmarks add: the peers they are measured against.
TARNWICK_BENCH_PACKAGES=(
	python3-mdtraj
)

# tarnwick_as_root WHAT: sets the caller's as_root to the prefix that runs a
# command as root (none for root, sudo otherwise); fails naming WHAT without one.
tarnwick_as_root() {
	as_root=()
	((EUID == 0)) && return 0
	command -v sudo >/dev/null || {
		echo "need root or sudo to $1" >&2
		return 1
	}
	as_root=(sudo)
}

# tarnwick_install PACKAGE...: installs those that dpkg does not know as
# installed, with one package-list update at most.
tarnwick_install() {
	local missing=() package
	for package in "$@"; do
		if [[ "$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null)" != "install ok installed" ]]; then
			missing+=("$package")
		fi
	done
	((${#missing[@]})) || return 0

	local as_root
	tarnwick_as_root "install: ${missing[*]}" || return 1
	echo "installing: ${missing[*]}"
	# Another installer may hold the package lock: wait for it rather than fail.
	local apt=(apt-get -q -o DPkg::Lock::Timeout=600)
	"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive "${apt[@]}" update
	"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
		"${apt[@]}" install -y --no-install-recommends "${missing[@]}"
}

# tarnwick_locales NAME...: generates those locales (e.g. de_DE.UTF-8) that
# locale -a does not list.
tarnwick_locales() {
	local name known
	known=$(locale -a 2>/dev/null | tr 'A-Z' 'a-z' | tr -d '-')
	for name in "$@"; do
		# locale -a lists de_DE.UTF-8 as de_DE.utf8.
		if grep -qx "$(echo "$name" | tr 'A-Z' 'a-z' | tr -d '-')" <<<"$known"; then
			continue
		fi
		local as_root
		tarnwick_as_root "make the locale $name" || return 1
		echo "making the locale $name"
		"${as_root[@]}" localedef -i "${name%%.*}" -f "${name#*.}" "$name" || return 1
	done
}
