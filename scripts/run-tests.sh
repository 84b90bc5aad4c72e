#!/usr/bin/env bash
# Builds Parlex with its tests and runs every test; exits non-zero on any failure.
set -euo pipefail

PARLEX_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$PARLEX_ROOT/scripts/dependencies.sh"

parlex_ensure_packages "${PARLEX_BUILD_PACKAGES[@]}" "${PARLEX_TEST_PACKAGES[@]}"

build_dir="$PARLEX_ROOT/build"
parlex_configure_and_build "$build_dir" -DPARLEX_BUILD_TESTS=ON "$@"

# Tests that open windows need a display; without one, start a private X server.
xvfb_pid=""
if [ -z "${DISPLAY:-}" ]; then
    display_number=97
    while [ -e "/tmp/.X${display_number}-lock" ]; do
        display_number=$((display_number + 1))
    done
    Xvfb ":$display_number" -screen 0 1920x1200x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    export DISPLAY=":$display_number"
    for _ in $(seq 50); do
        [ -e "/tmp/.X11-unix/X$display_number" ] && break
        sleep 0.1
    done
fi
cleanup() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true; }
trap cleanup EXIT

ctest --test-dir "$build_dir" --output-on-failure --parallel 2
