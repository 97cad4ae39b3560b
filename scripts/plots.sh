#!/usr/bin/env bash
# Regenerates the plots of the README, docs/compare-<experiment>.png, with the
# release build of tarnwick-compare at its default seed and trial count. The
# table and the CSV files of that run, the offset experiment's among them, go
# to build/release/compare*: the figures the README quotes are read there.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/lib/deps.sh"

tarnwick_install "${TARNWICK_BUILD_PACKAGES[@]}" gnuplot-nox
cd "$root"
cmake --preset release >/dev/null
cmake --build --preset release --target tarnwick-compare
out="$root/build/release/compare"
"$root/build/release/tools/tarnwick-compare" noise degenerate offset angle large \
	--csv "$out" --plots "$out" >"$out.txt"
for name in noise degenerate angle large; do
	cp "$out/$name.png" "$root/docs/compare-$name.png"
	echo "wrote docs/compare-$name.png"
done
echo "table: $out.txt, CSV files: $out/"
