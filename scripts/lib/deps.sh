# Sourced by the scripts beside it: installs the Debian packages the build
# and the tests need, only those that are missing.

# Packages needed to configure and build every target (configuring registers
# the window tests, which needs Python; the Python module needs pybind11 and numpy).
TARNWICK_BUILD_PACKAGES=(
	g++ cmake ninja-build python3
	libgtest-dev libbenchmark-dev libeigen3-dev
	libcli11-dev nlohmann-json3-dev
	freeglut3-dev libgl-dev libgl1-mesa-dri
	gemmi-dev tao-pegtl-dev libfast-float-dev
	pybind11-dev python3-pybind11 python3-numpy
)

# Packages the fuzz configuration adds: clang, and the runtime that holds
# libFuzzer (only recommended by clang, and recommendations are not installed).
TARNWICK_FUZZ_PACKAGES=(
	clang libclang-rt-14-dev
)

# Packages the tests add: a virtual X server, input and screenshots for the window
# tests; gnuplot for the plots of tarnwick-compare; pytest and SciPy for the
# Python module's tests; pkg-config and dpkg-shlibdeps for the package tests.
TARNWICK_TEST_PACKAGES=(
	xvfb xdotool x11-apps
	gnuplot-nox
	python3-pytest python3-scipy
	pkgconf dpkg-dev
)

# Packages the benchmarks add: the peers they are measured against.
TARNWICK_BENCH_PACKAGES=(
	python3-mdtraj
)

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

	local as_root=()
	if ((EUID != 0)); then
		command -v sudo >/dev/null || {
			echo "need root or sudo to install: ${missing[*]}" >&2
			return 1
		}
		as_root=(sudo)
	fi
	echo "installing: ${missing[*]}"
	"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
	"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
		apt-get install -y -q --no-install-recommends "${missing[@]}"
}
