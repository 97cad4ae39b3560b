#!/usr/bin/env bash
# The libraries as a user gets them: installed with `cmake --install` (static
# or shared) or from the Debian package, then found by examples/consumer through
# CMake's find_package and through pkg-config, built and run. A shared install
# runs its commands, its Python module and its consumers without
# LD_LIBRARY_PATH, and its libraries export their namespaces alone.
#   test_consumer.sh SOURCE_DIR WORK_DIR static|shared
#   test_consumer.sh SOURCE_DIR WORK_DIR deb BUILD_DIR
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
	build_dir=$4
	(cd "$work" && cpack -G DEB --config "$build_dir/CPackConfig.cmake" >/dev/null)
	deb=$(find "$work" -maxdepth 1 -name 'tarnwick_*.deb' | head -n 1)
	[[ -n $deb ]] || { echo "cpack made no .deb"; exit 1; }
	depends=$(dpkg-deb -f "$deb" Depends)
	echo "Depends: $depends"
	for package in libeigen3-dev libc6 libstdc++6 libglut3.12; do
		grep -q "$package" <<<"$depends" || { echo "Depends lacks $package"; exit 1; }
	done
	dpkg-deb -x "$deb" "$work/root"
	for file in usr/bin/tarnwick usr/bin/tarnwick-align usr/bin/tarnwick-compare \
		usr/include/tarnwick/registration.h usr/include/feldspar/vector.h; do
		[[ -e $work/root/$file ]] || { echo "the package lacks /$file"; exit 1; }
	done
	build_consumer "$work/root/usr" "$work/root/usr/lib:$work/root/usr/lib/x86_64-linux-gnu"
	# Debian's python3 finds the module under the package's prefix.
	module=$(find "$work/root/usr" -name '_tarnwick*.so' | head -n 1)
	PYTHONPATH="$(dirname "$(dirname "$module")")" /usr/bin/python3 -c \
		'import tarnwick, numpy; r = tarnwick.align(numpy.eye(3), numpy.eye(3)); assert r.rmsd == 0'
	;;
*)
	echo "usage: $0 SOURCE_DIR WORK_DIR static|shared|deb [BUILD_DIR]" >&2
	exit 2
	;;
esac
echo "consumer ($kind): ok"
