#!/usr/bin/env bash
# Builds the release configuration of tarnwick (the window, the commands, the
# Python module, the tests and benchmarks) and runs the window; the arguments
# go to the program (GLUT reads them, e.g. -display).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/lib/deps.sh"

tarnwick_install "${TARNWICK_BUILD_PACKAGES[@]}"
cd "$root"
cmake --preset release >/dev/null
cmake --build --preset release
exec "$root/build/release/app/tarnwick" "$@"
