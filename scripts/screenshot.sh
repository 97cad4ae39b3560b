#!/usr/bin/env bash
# Regenerates docs/screenshot.png: the release build in a private Xvfb, once
# the first animation has laid list B onto list A.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/lib/deps.sh"

tarnwick_install "${TARNWICK_BUILD_PACKAGES[@]}" "${TARNWICK_TEST_PACKAGES[@]}"
cd "$root"
cmake --preset release >/dev/null
cmake --build --preset release --target tarnwick

TARNWICK_PROGRAM="$root/build/release/app/tarnwick" PYTHONPATH="$root/tests/window" \
PYTHONDONTWRITEBYTECODE=1 python3 - "$root/docs/screenshot.png" <<'PYTHON'
import sys

import harness

xvfb = harness.Xvfb()
try:
    program = harness.Program(harness.program_path(), xvfb.display)
    try:
        program.wait_clock(harness.FIRST_ANIMATION_END + harness.MARGIN)
        program.wait_still().save_png(sys.argv[1])
    finally:
        program.stop()
finally:
    xvfb.stop()
print("wrote", sys.argv[1])
PYTHON
