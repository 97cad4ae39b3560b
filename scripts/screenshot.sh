#!/usr/bin/env bash
# Regenerates docs/screenshot.png and docs/screenshot-quad.png (the quad view
# with the overlay): the release build in a private Xvfb, once the first
# animation has laid list B onto list A.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/lib/deps.sh"

tarnwick_install "${TARNWICK_BUILD_PACKAGES[@]}" "${TARNWICK_TEST_PACKAGES[@]}"
cd "$root"
cmake --preset release >/dev/null
cmake --build --preset release --target tarnwick

TARNWICK_PROGRAM="$root/build/release/app/tarnwick" PYTHONPATH="$root/tests/window" \
PYTHONDONTWRITEBYTECODE=1 python3 - "$root/docs" <<'PYTHON'
import os
import sys

import harness

shots = [("screenshot.png", ()), ("screenshot-quad.png", ("--quad", "--overlay"))]
xvfb = harness.Xvfb()
try:
    for name, args in shots:
        path = os.path.join(sys.argv[1], name)
        program = harness.Program(harness.program_path(), xvfb.display, args)
        try:
            program.wait_clock(harness.FIRST_ANIMATION_END + harness.MARGIN)
            program.wait_still().save_png(path)
        finally:
            program.stop()
        print("wrote", path)
finally:
    xvfb.stop()
PYTHON
