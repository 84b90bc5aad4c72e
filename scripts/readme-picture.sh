#!/usr/bin/env bash
# Remakes docs/window.png, the picture at the top of the README, from a real window: the
# built VST 3 loaded by the test host with two references playing, on a private X server
# when there is no display.
set -euo pipefail

PARLEX_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$PARLEX_ROOT/scripts/dependencies.sh"

build_dir="$PARLEX_ROOT/build"

parlex_ensure_packages "${PARLEX_BUILD_PACKAGES[@]}" "${PARLEX_TEST_PACKAGES[@]}"
parlex_configure_and_build "$build_dir" -DPARLEX_BUILD_TESTS=ON
parlex_ensure_display

"$build_dir/tests/ParlexHostTests" --gtest_filter='Vst3HostEditor.ScreenshotsOfTheWindowWithTwoReferencesPlaying'
mkdir -p "$PARLEX_ROOT/docs"
cp "$build_dir/tests/output/readme-window.png" "$PARLEX_ROOT/docs/window.png"
echo "Wrote docs/window.png"
