#!/usr/bin/env bash
# Builds Parlex with its tests and runs every test; exits non-zero on any failure.
#
#   scripts/run-tests.sh              Release build in build/
#   scripts/run-tests.sh --sanitize   AddressSanitizer + UndefinedBehaviorSanitizer,
#                                     clang, RelWithDebInfo, in build-sanitize/, which
#                                     builds the fuzz targets too
#   scripts/run-tests.sh --threads    ThreadSanitizer, clang, RelWithDebInfo, in
#                                     build-tsan/: the suites whose threads share data
#
# Any further arguments go to CMake's configure step.
set -euo pipefail

PARLEX_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$PARLEX_ROOT/scripts/dependencies.sh"

build_dir="$PARLEX_ROOT/build"
build_options=(-DPARLEX_BUILD_TESTS=ON)
packages=("${PARLEX_BUILD_PACKAGES[@]}" "${PARLEX_TEST_PACKAGES[@]}")

if [ "${1:-}" = "--sanitize" ]; then
    shift
    build_dir="$PARLEX_SANITIZED_BUILD_DIR"
    build_options=("${PARLEX_SANITIZED_OPTIONS[@]}")
    packages+=("${PARLEX_FUZZ_PACKAGES[@]}")
    export CC=clang CXX=clang++
    # Any report ends the test program with a failure; leaks are reported at exit.
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
fi

if [ "${1:-}" = "--threads" ]; then
    shift
    export CC=clang CXX=clang++
    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
    parlex_ensure_packages "${packages[@]}" "${PARLEX_FUZZ_PACKAGES[@]}"
    parlex_configure_and_build "$PARLEX_THREAD_BUILD_DIR" "${PARLEX_THREAD_OPTIONS[@]}" "$@" -- --target ParlexTests
    parlex_ensure_display
    ctest --test-dir "$PARLEX_THREAD_BUILD_DIR" --output-on-failure --parallel 2 -R "$PARLEX_THREAD_SUITES"
    exit
fi

parlex_ensure_packages "${packages[@]}"
parlex_configure_and_build "$build_dir" "${build_options[@]}" "$@"

parlex_ensure_display

ctest --test-dir "$build_dir" --output-on-failure --parallel 2
