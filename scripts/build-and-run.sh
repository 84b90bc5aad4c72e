#!/usr/bin/env bash
# Builds Parlex in Release, installs the VST 3 plug-in and the command-line tool for the
# current user, and starts the Standalone app when a display is available.
set -euo pipefail

PARLEX_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$PARLEX_ROOT/scripts/dependencies.sh"

parlex_ensure_packages "${PARLEX_BUILD_PACKAGES[@]}"

build_dir="$PARLEX_ROOT/build-release"
parlex_configure_and_build "$build_dir" -DPARLEX_BUILD_TESTS=OFF -DPARLEX_BUILD_BENCH=OFF

artefacts="$build_dir/Parlex_artefacts/Release"
bundle="$artefacts/VST3/ZivuvuViru Parlex (AB).vst3"
standalone="$artefacts/Standalone/ZivuvuViru Parlex (AB)"

mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/ZivuvuViru Parlex (AB).vst3"
cp -r "$bundle" "$HOME/.vst3/"
echo "Installed the VST 3 plug-in: $HOME/.vst3/ZivuvuViru Parlex (AB).vst3"

if [ -x "$build_dir/tools/parlex" ]; then
    mkdir -p "$HOME/.local/bin"
    install -m 755 "$build_dir/tools/parlex" "$HOME/.local/bin/parlex"
    echo "Installed the command-line tool: $HOME/.local/bin/parlex"
    case ":$PATH:" in
        *":$HOME/.local/bin:"*) echo "  $HOME/.local/bin is on your PATH: run it as parlex" ;;
        *) echo "  $HOME/.local/bin is not on your PATH: run it as $HOME/.local/bin/parlex, or add"
           echo "  export PATH=\"\$HOME/.local/bin:\$PATH\" to ~/.profile and log in again" ;;
    esac
fi

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    echo "Starting the Standalone app"
    exec "$standalone"
else
    echo "No display: the Standalone app is at $standalone"
fi
