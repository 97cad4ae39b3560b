#!/usr/bin/env bash
# Builds and tests the debug, release and sanitize configurations in turn;
# stops at the first failure. Window tests run under their own Xvfb.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/lib/deps.sh"

tarnwick_install "${TARNWICK_BUILD_PACKAGES[@]}" "${TARNWICK_TEST_PACKAGES[@]}" || exit 1
cd "$root"

summary=()
passed=0
failed=0

finish() {
	echo
	echo "=== summary"
	printf '%s\n' "${summary[@]}"
	echo "tests: $passed passed, $failed failed"
}
trap finish EXIT

for preset in debug release sanitize; do
	echo "=== $preset"
	if ! cmake --preset "$preset"; then
		summary+=("$preset: configure failed")
		exit 1
	fi
	if ! cmake --build --preset "$preset"; then
		summary+=("$preset: build failed")
		exit 1
	fi
	log="build/$preset/ctest.log"
	ctest --preset "$preset" 2>&1 | tee "$log"
	status=${PIPESTATUS[0]}
	# ctest's closing line: "100% tests passed, 0 tests failed out of 42".
	counts=$(grep -Eo '[0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1)
	read -r preset_failed _ _ _ _ preset_total <<<"${counts:-0 - - - - 0}"
	passed=$((passed + preset_total - preset_failed))
	failed=$((failed + preset_failed))
	result="$((preset_total - preset_failed)) passed, $preset_failed failed"
	if ((status != 0)); then
		summary+=("$preset: tests failed ($result)")
		exit 1
	fi
	summary+=("$preset: $result")
done
