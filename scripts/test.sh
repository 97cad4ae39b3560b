#!/usr/bin/env bash
# Builds and tests the debug, release and sanitize configurations in turn, as
# many tests at once as there are cores, then runs every fuzz target for a
# bounded time in the fuzz configuration, all at once; stops at the first
# failure. Each window test class runs its own Xvfb.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/lib/deps.sh"

tarnwick_install "${TARNWICK_BUILD_PACKAGES[@]}" "${TARNWICK_TEST_PACKAGES[@]}" \
	"${TARNWICK_FUZZ_PACKAGES[@]}" || exit 1
tarnwick_locales "${TARNWICK_TEST_LOCALES[@]}" || exit 1
cd "$root"

# As many tests at once as there are cores: a window test class counts as two
# (its X server and its software rendering) and starts an X server of its own.
jobs=${CTEST_PARALLEL_LEVEL:-$(nproc)}

summary=()
passed=0
skipped=0
failed=0

finish() {
	echo
	echo "=== summary"
	printf '%s\n' "${summary[@]}"
	echo "tests: $passed passed, $skipped skipped, $failed failed"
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
	ctest --preset "$preset" -j "$jobs" 2>&1 | tee "$log"
	status=${PIPESTATUS[0]}
	# ctest's closing line: "100% tests passed, 0 tests failed out of 42"; each
	# skipped test has a line "... ***Skipped ...".
	counts=$(grep -Eo '[0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1)
	read -r preset_failed _ _ _ _ preset_total <<<"${counts:-0 - - - - 0}"
	preset_skipped=$(grep -c '\*\*\*Skipped' "$log")
	preset_passed=$((preset_total - preset_failed - preset_skipped))
	passed=$((passed + preset_passed))
	failed=$((failed + preset_failed))
	skipped=$((skipped + preset_skipped))
	result="$preset_passed passed, $preset_skipped skipped, $preset_failed failed"
	if ((status != 0)); then
		summary+=("$preset: tests failed ($result)")
		exit 1
	fi
	summary+=("$preset: $result")
done

# Fuzzing: each target from its seed corpus (copied, so that the committed one
# only grows by hand) for a bounded time, all targets side by side. A crash, a
# hang, a sanitizer report or a failed check ends libFuzzer with a non-zero
# status and leaves the input in build/fuzz/artifacts.
echo "=== fuzz"
if ! cmake --preset fuzz; then
	summary+=("fuzz: configure failed")
	exit 1
fi
if ! cmake --build --preset fuzz; then
	summary+=("fuzz: build failed")
	exit 1
fi
names=()
pids=()
while read -r binary corpus; do
	name=$(basename "$binary")
	work="build/fuzz/corpus/$name"
	artifacts="build/fuzz/artifacts/$name/"
	rm -rf "$work" "$artifacts"
	mkdir -p "$work" "$artifacts"
	cp "$corpus"/* "$work"/
	"$binary" -max_total_time=30 -timeout=5 -rss_limit_mb=2048 \
		-artifact_prefix="$artifacts" -print_final_stats=1 "$work" \
		>"build/fuzz/$name.log" 2>&1 &
	names+=("$name")
	pids+=($!)
done <build/fuzz/fuzz_targets.txt
fuzz_passed=0
fuzz_failed=()
for i in "${!pids[@]}"; do
	name=${names[$i]}
	if wait "${pids[$i]}"; then
		fuzz_passed=$((fuzz_passed + 1))
		echo "$name: $(grep -Eo 'Done [0-9]+ runs' "build/fuzz/$name.log")"
	else
		tail -n 40 "build/fuzz/$name.log"
		fuzz_failed+=("$name")
	fi
done
passed=$((passed + fuzz_passed))
failed=$((failed + ${#fuzz_failed[@]}))
if ((${#fuzz_failed[@]})); then
	summary+=("fuzz: $fuzz_passed passed, ${#fuzz_failed[@]} failed (${fuzz_failed[*]}; see build/fuzz/<name>.log)")
	exit 1
fi
summary+=("fuzz: $fuzz_passed passed, 0 failed")
