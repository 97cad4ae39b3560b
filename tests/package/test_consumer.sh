#!/usr/bin/env bash
# The libraries as a user gets them: installed with `cmake --install` (static
# or shared) or from the Debian package, then found by examples/consumer through
# CMake's find_package and through pkg-config, built and run.
#   test_consumer.sh SOURCE_DIR WORK_DIR static|shared
#   test_consumer.sh SOURCE_DIR WORK_DIR deb BUILD_DIR
set -euo pipefail
source_dir=$1 work=$2 kind=$3
rm -rf "$work"
mkdir -p "$work"

expected="reference turn 90.00 deg, translation 1.00 2.00 3.00, rmsd below 1e-9: yes
qcp       turn 90.00 deg, translation 1.00 2.00 3.00, rmsd below 1e-9: yes"

# build_consumer PREFIX: the CMake way and the pkg-config way, each run and checked.
build_consumer() {
	local prefix=$1
	cmake -S "$source_dir/examples/consumer" -B "$work/consumer" -G Ninja \
		-DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build "$work/consumer" >/dev/null
	diff <(LD_LIBRARY_PATH="$prefix/lib:$prefix/lib/x86_64-linux-gnu" "$work/consumer/consumer") \
		<(echo "$expected")
	local pc_dir
	pc_dir=$(dirname "$(find "$prefix" -name tarnwick.pc | head -n 1)")
	# shellcheck disable=SC2046
	c++ -std=c++17 -o "$work/consumer-pc" "$source_dir/examples/consumer/main.cpp" \
		$(PKG_CONFIG_PATH="$pc_dir" pkg-config --cflags --libs tarnwick)
	diff <(LD_LIBRARY_PATH="$prefix/lib:$prefix/lib/x86_64-linux-gnu" "$work/consumer-pc") \
		<(echo "$expected")
}

case $kind in
static | shared)
	shared=OFF
	[[ $kind == shared ]] && shared=ON
	cmake -S "$source_dir" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
		-DBUILD_SHARED_LIBS=$shared -DTARNWICK_BUILD_PROGRAM=OFF -DTARNWICK_BUILD_TESTS=OFF \
		-DTARNWICK_BUILD_BENCHMARKS=OFF >/dev/null
	cmake --build "$work/build" --target tarnwick_estimators tarnwick_formats >/dev/null
	cmake --install "$work/build" --prefix "$work/prefix" --component library >/dev/null
	if [[ $kind == shared ]]; then
		find "$work/prefix" -name 'libtarnwick.so.1' | grep -q . || { echo "no libtarnwick.so.1"; exit 1; }
	else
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
	build_consumer "$work/root/usr"
	# Debian's python3 finds the module under the package's prefix.
	PYTHONPATH="$work/root/usr/lib/python3/dist-packages" /usr/bin/python3 -c \
		'import tarnwick, numpy; r = tarnwick.align(numpy.eye(3), numpy.eye(3)); assert r.rmsd == 0'
	;;
*)
	echo "usage: $0 SOURCE_DIR WORK_DIR static|shared|deb [BUILD_DIR]" >&2
	exit 2
	;;
esac
echo "consumer ($kind): ok"
