#!/usr/bin/env bash
# The libraries as a user gets them: installed with `cmake --install` (static
# or shared) or from the Debian package, then found by examples/consumer through
# CMake's find_package and through pkg-config, built and run. A shared install
# runs its commands, its Python module and its consumers without
# LD_LIBRARY_PATH, and its libraries export their namespaces alone.
#   test_consumer.sh SOURCE_DIR WORK_DIR static|shared
#   test_consumer.sh SOURCE_DIR WORK_DIR deb
# The deb case makes the Debian packages, checks their files, Depends and
# lintian, and runs the consumer, a command and the module from them.
set -euo pipefail
source_dir=$1 work=$2 kind=$3
unset LD_LIBRARY_PATH
rm -rf "$work"
mkdir -p "$work"

expected="reference turn 90.00 deg, translation 1.00 2.00 3.00, rmsd below 1e-9: yes
qcp       turn 90.00 deg, translation 1.00 2.00 3.00, rmsd below 1e-9: yes"

# build_consumer PREFIX [LIBRARY_PATH]: the CMake way and the pkg-config way,
# each run and checked; LIBRARY_PATH, when given, is the loader's path for
# libraries that a package put where no RUNPATH points.
build_consumer() {
	local prefix=$1 library_path=${2:-}
	cmake -S "$source_dir/examples/consumer" -B "$work/consumer" -G Ninja \
		-DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build "$work/consumer" >/dev/null
	diff <(LD_LIBRARY_PATH="$library_path" "$work/consumer/consumer") <(echo "$expected")
	local pc_dir libdir
	pc_dir=$(dirname "$(find "$prefix" -name tarnwick.pc | head -n 1)")
	libdir=$(PKG_CONFIG_PATH="$pc_dir" pkg-config --variable=libdir tarnwick)
	# shellcheck disable=SC2046
	c++ -std=c++17 -o "$work/consumer-pc" "$source_dir/examples/consumer/main.cpp" \
		$(PKG_CONFIG_PATH="$pc_dir" pkg-config --cflags --libs tarnwick) -Wl,-rpath,"$libdir"
	diff <(LD_LIBRARY_PATH="$library_path" "$work/consumer-pc") <(echo "$expected")
	check_coexistence "$prefix" "$pc_dir" "$library_path"
}

# check_coexistence PREFIX PC_DIR LIBRARY_PATH: every installed header beside
# `using namespace Eigen;` and a program's own Motion and Vector3 use.
check_coexistence() {
	local prefix=$1 pc_dir=$2 library_path=$3 header
	{
		for header in "$prefix"/include/tarnwick/*.h; do
			echo "#include <tarnwick/$(basename "$header")>"
		done
		cat <<'CPP'
#include <Eigen/Geometry>
#include <cstdio>
using namespace Eigen;
struct Motion // the program's own, beside tarnwick::Motion
{
	Vector3<double> v_step;
};
int main()
{
	const Motion t_own{Vector3<double>(1, 2, 3)};
	const Matrix<double, Dynamic, 3> A = Matrix<double, 4, 3>::Random(), B = A;
	const tarnwick::Alignment t =
	    tarnwick::t_Align(tarnwick::Method::Qcp, tarnwick::t_RowPoints(A), tarnwick::t_RowPoints(B));
	std::printf("%s %d %g %g\n", tarnwick::p_s_Version(), tarnwick::n_Version() == TARNWICK_VERSION,
	            t_own.v_step.sum(), t.f_rmsd < 1e-12 ? 0.0 : t.f_rmsd);
}
CPP
	} >"$work/coexist.cpp"
	local libdir
	libdir=$(PKG_CONFIG_PATH="$pc_dir" pkg-config --variable=libdir tarnwick)
	# shellcheck disable=SC2046
	c++ -std=c++17 -Wall -Wextra -Werror -o "$work/coexist" "$work/coexist.cpp" \
		$(PKG_CONFIG_PATH="$pc_dir" pkg-config --cflags --libs tarnwick) -Wl,-rpath,"$libdir"
	diff <(LD_LIBRARY_PATH="$library_path" "$work/coexist") \
		<(echo "$(PKG_CONFIG_PATH="$pc_dir" pkg-config --modversion tarnwick) 1 6 0")
}

# check_exports LIBRARY NAMESPACE HEADERS: the dynamic symbols of LIBRARY are
# NAMESPACE's (functions, variables, typeinfo, vtables), each named in HEADERS.
check_exports() {
	local library=$1 namespace=$2 headers=$3 symbol name
	local symbols
	symbols=$(nm -D --defined-only "$library" | cut -d' ' -f3- | c++filt)
	[[ -n $symbols ]] || { echo "$library exports nothing"; exit 1; }
	while IFS= read -r symbol; do
		# "R f(...)" for a template instance, "typeinfo for C", "vtable for C"
		name=${symbol#typeinfo name for }
		name=${name#typeinfo for }
		name=${name#vtable for }
		[[ $name == *" $namespace::"* && $name != "$namespace::"* ]] && name=${name#* }
		[[ $name == "$namespace::"* ]] || { echo "$library exports $symbol"; exit 1; }
		name=${name%%(*}
		name=${name%%<*}
		name=${name%%\[*}
		name=${name##*::}
		name=${name#\~}
		grep -rqw -- "$name" "$headers" || { echo "$library exports $symbol, in no header"; exit 1; }
	done <<<"$symbols"
}

case $kind in
static | shared)
	shared=OFF
	[[ $kind == shared ]] && shared=ON
	# A shared build installs everything: the commands and the module load
	# the libraries through their RUNPATH.
	tools=OFF python=OFF
	[[ $kind == shared ]] && tools=ON python=ON
	cmake -S "$source_dir" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
		-DBUILD_SHARED_LIBS=$shared -DTARNWICK_BUILD_PROGRAM=OFF -DTARNWICK_BUILD_TESTS=OFF \
		-DTARNWICK_BUILD_BENCHMARKS=OFF -DTARNWICK_BUILD_TOOLS=$tools \
		-DTARNWICK_BUILD_PYTHON=$python -DPython3_EXECUTABLE=/usr/bin/python3 >/dev/null
	cmake --build "$work/build" >/dev/null
	if [[ $kind == shared ]]; then
		cmake --install "$work/build" --prefix "$work/prefix" >/dev/null
		library=$(find "$work/prefix" -name 'libtarnwick.so.1' | head -n 1)
		[[ -n $library ]] || { echo "no libtarnwick.so.1"; exit 1; }
		for name in libtarnwick libtarnwick_formats libfeldspar; do
			namespace=tarnwick
			[[ $name == libfeldspar ]] && namespace=feldspar
			check_exports "$(dirname "$library")/$name.so.1" $namespace "$work/prefix/include"
		done
		# The commands, from the prefix alone.
		printf '0 0 0\n1 0 0\n0 2 0\n0 0 3\n' >"$work/B.txt"
		printf '1 2 3\n1 3 3\n-1 2 3\n1 2 6\n' >"$work/A.txt"
		"$work/prefix/bin/tarnwick-align" "$work/A.txt" "$work/B.txt" >"$work/align.out" 2>/dev/null
		grep -q '^reference .* ok ' "$work/align.out" || { cat "$work/align.out"; exit 1; }
		for command in tarnwick-compare tarnwick-superpose; do
			"$work/prefix/bin/$command" --version >/dev/null
		done
		# The module, with only PYTHONPATH.
		module=$(find "$work/prefix" -name '_tarnwick*.so' | head -n 1)
		[[ -n $module ]] || { echo "no Python module"; exit 1; }
		env -u LD_LIBRARY_PATH PYTHONPATH="$(dirname "$(dirname "$module")")" /usr/bin/python3 -c \
			'import tarnwick, numpy; r = tarnwick.align(numpy.eye(3), numpy.eye(3)); assert r.rmsd == 0'
	else
		cmake --install "$work/build" --prefix "$work/prefix" --component library >/dev/null
		find "$work/prefix" -name 'libtarnwick.a' | grep -q . || { echo "no libtarnwick.a"; exit 1; }
	fi
	build_consumer "$work/prefix"
	;;
deb)
	# The packages as the preset deb makes them: a shared build for /usr.
	cmake -S "$source_dir" --preset deb -B "$work/build" >/dev/null
	cmake --build "$work/build" >/dev/null
	mkdir -p "$work/debs"
	(cd "$work/debs" && cpack -G DEB --config "$work/build/CPackConfig.cmake" >"$work/cpack.txt" 2>&1) ||
		{ cat "$work/cpack.txt"; exit 1; }
	# package: its Depends (a regular expression each) and its files.
	declare -A depends=(
		[libfeldspar1]='libc6 libstdc\+\+6'
		[libtarnwick1]='libfeldspar1.\(=[^)]*\) libstdc\+\+6'
		[libtarnwick-formats1]='libtarnwick1.\(= libnetcdf[0-9]+ zlib1g'
		[libtarnwick-dev]='libtarnwick1.\(= libtarnwick-formats1.\(= libfeldspar1.\(= libeigen3-dev'
		[tarnwick-tools]='libtarnwick1.\(= libtarnwick-formats1.\(= libstdc\+\+6'
		[tarnwick]='libtarnwick1.\(= libglut3\.12 libstdc\+\+6'
		[python3-tarnwick]='python3.\(>=.3\.[0-9]+~\) python3.\(<<.3\.[0-9]+\) python3-numpy libtarnwick1.\(= libstdc\+\+6'
	)
	declare -A files=(
		[libfeldspar1]='usr/lib/x86_64-linux-gnu/libfeldspar.so.1'
		[libtarnwick1]='usr/lib/x86_64-linux-gnu/libtarnwick.so.1'
		[libtarnwick-formats1]='usr/lib/x86_64-linux-gnu/libtarnwick_formats.so.1'
		[libtarnwick-dev]='usr/include/tarnwick/align.h usr/include/feldspar/vector.h
			usr/lib/x86_64-linux-gnu/libtarnwick.so usr/lib/x86_64-linux-gnu/pkgconfig/tarnwick.pc
			usr/lib/x86_64-linux-gnu/cmake/tarnwick/tarnwickConfig.cmake'
		[tarnwick-tools]='usr/bin/tarnwick-align usr/bin/tarnwick-compare usr/bin/tarnwick-superpose
			usr/share/man/man1/tarnwick-align.1.gz usr/share/man/man1/tarnwick-compare.1.gz
			usr/share/man/man1/tarnwick-superpose.1.gz'
		[tarnwick]='usr/bin/tarnwick usr/share/man/man1/tarnwick.1.gz'
		[python3-tarnwick]='usr/lib/python3/dist-packages/tarnwick/__init__.py'
	)
	# Files that belong to one package only: a library user gets no program,
	# a program user no header.
	declare -A forbidden=(
		[libtarnwick-dev]='usr/bin/ .*\.so\.1'
		[libtarnwick1]='usr/bin/ usr/include/ \.so$ dist-packages'
		[tarnwick-tools]='usr/lib/ usr/include/'
		[tarnwick]='usr/lib/ usr/include/ bin/tarnwick-'
		[python3-tarnwick]='usr/bin/ usr/include/ x86_64-linux-gnu/'
	)
	[[ $(find "$work/debs" -maxdepth 1 -name '*.deb' | wc -l) == "${#depends[@]}" ]] ||
		{ ls "$work/debs"; echo "cpack made other packages than ${!depends[*]}"; exit 1; }
	for package in "${!depends[@]}"; do
		deb=$(find "$work/debs" -maxdepth 1 -name "${package}_*.deb")
		[[ -n $deb ]] || { echo "cpack made no $package"; exit 1; }
		line=$(dpkg-deb -f "$deb" Depends)
		for pattern in ${depends[$package]}; do
			grep -Eq "(^|, )$pattern" <<<"$line" || { echo "$package: Depends: $line lacks $pattern"; exit 1; }
		done
		# An extended description below the summary.
		(($(dpkg-deb -f "$deb" Description | wc -l) >= 3)) || { echo "$package: no extended description"; exit 1; }
		contents=$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's,^\./,,')
		for file in ${files[$package]} usr/share/doc/$package/copyright \
			usr/share/doc/$package/changelog.Debian.gz; do
			grep -qx "$file" <<<"$contents" || { echo "$package lacks /$file"; exit 1; }
		done
		for pattern in ${forbidden[$package]:-}; do
			! grep -E "$pattern" <<<"$contents" || { echo "$package holds the above"; exit 1; }
		done
		dpkg-deb -x "$deb" "$work/root"
	done
	# The copyright in Debian's machine-readable format, with the licence.
	head -n 1 "$work/root/usr/share/doc/tarnwick-tools/copyright" |
		grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/'
	grep -q '^License: Expat$' "$work/root/usr/share/doc/tarnwick-tools/copyright"
	zcat "$work/root/usr/share/doc/libtarnwick1/changelog.Debian.gz" |
		grep -q "^tarnwick ($(dpkg-deb -f "$(find "$work/debs" -maxdepth 1 -name 'libtarnwick1_*.deb')" Version))"
	# A manual page that man reads, naming the command's options.
	man -l "$work/root/usr/share/man/man1/tarnwick-align.1.gz" 2>/dev/null | grep -q -- '--help'
	# lintian: warnings allowed, no error.
	lintian --tag-display-limit 0 "$work/debs"/*.deb >"$work/lintian.txt" 2>&1 || true
	! grep '^E:' "$work/lintian.txt" || { echo "lintian reports errors"; exit 1; }
	# The extracted packages run from where they lie: the loader and Python are
	# pointed at them, since only a real install puts them in the system's path.
	library_path=$work/root/usr/lib/x86_64-linux-gnu
	for file in "$library_path"/*.so.1 "$work/root/usr/bin/"*; do
		! readelf -d "$file" | grep -E 'RPATH|RUNPATH' || { echo "$file has a RUNPATH"; exit 1; }
	done
	printf '0 0 0\n1 0 0\n0 2 0\n0 0 3\n' >"$work/B.txt"
	printf '1 2 3\n1 3 3\n-1 2 3\n1 2 6\n' >"$work/A.txt"
	LD_LIBRARY_PATH=$library_path "$work/root/usr/bin/tarnwick-align" "$work/A.txt" "$work/B.txt" \
		>"$work/align.out" 2>/dev/null
	grep -q '^reference .* ok ' "$work/align.out" || { cat "$work/align.out"; exit 1; }
	build_consumer "$work/root/usr" "$library_path"
	LD_LIBRARY_PATH=$library_path PYTHONPATH=$work/root/usr/lib/python3/dist-packages /usr/bin/python3 -c \
		'import tarnwick, numpy; r = tarnwick.align(numpy.eye(3), numpy.eye(3)); assert r.rmsd == 0'
	;;
*)
	echo "usage: $0 SOURCE_DIR WORK_DIR static|shared|deb" >&2
	exit 2
	;;
esac
echo "consumer ($kind): ok"
