#!/usr/bin/env bash
# Builds the release configuration of tarnwick and runs it; the arguments go
# to the program (GLUT reads them, e.g. -display).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/lib/deps.sh"

tarnwick_install "${TARNWICK_BUILD_PACKAGES[@]}"
cd "$root"
cmake --preset release >/dev/null
cmake --build --preset release --target tarnwick
exec "$root/build/release/app/tarnwick" "$@"
