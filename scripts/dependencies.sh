# Sourced by the build and test scripts: installs the Debian packages that are missing.

PARLEX_BUILD_PACKAGES=(
    cmake ninja-build g++ pkg-config ccache
    juce-modules-source
    libflac-dev libvorbis-dev libogg-dev zlib1g-dev libpng-dev libjpeg-dev
    libsoxr-dev libmpg123-dev libavformat-dev libavcodec-dev libavutil-dev libfftw3-dev
    libasound2-dev libjack-jackd2-dev libfreetype-dev libx11-dev libxext-dev libxinerama-dev libxrandr-dev
    libxcursor-dev libgl-dev libgtk-3-dev
)

PARLEX_TEST_PACKAGES=(
    libgtest-dev libebur128-dev xvfb xauth libxtst-dev sox lame ffmpeg
    hyperrogue-music
)

# The trial of the window in Ardour (scripts/ardour-window-trial.sh), outside the suite.
PARLEX_ARDOUR_TRIAL_PACKAGES=(
    ardour xvfb xdotool x11-utils imagemagick openbox python3
)

# The fuzz targets: clang with its sanitizer and libFuzzer runtimes, and sox for the seeds.
PARLEX_FUZZ_PACKAGES=(
    clang libclang-rt-14-dev sox
)

parlex_ensure_packages()
{
    local missing=()
    local package
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$package")
        fi
    done

    if [ ${#missing[@]} -eq 0 ]; then
        return 0
    fi

    echo "Installing: ${missing[*]}"
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        sudo="sudo"
    fi
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# The sanitized build, in build-sanitize/: clang under AddressSanitizer and
# UndefinedBehaviorSanitizer, with the suite and the fuzz targets in one build, so that the
# framework is compiled once for both.
PARLEX_SANITIZED_BUILD_DIR="$PARLEX_ROOT/build-sanitize"
PARLEX_SANITIZED_OPTIONS=(
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPARLEX_SANITIZER=address,undefined,float-cast-overflow
    -DPARLEX_BUILD_TESTS=ON -DPARLEX_BUILD_FUZZERS=ON -DPARLEX_BUILD_BENCH=OFF
)

# The ThreadSanitizer build, in build-tsan/: only the in-process suite, and of it the suites
# whose threads share data (the host's audio thread, the message thread, the loader, the
# drift's follower and the codec's worker).
PARLEX_THREAD_BUILD_DIR="$PARLEX_ROOT/build-tsan"
PARLEX_THREAD_OPTIONS=(
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPARLEX_SANITIZER=thread
    -DPARLEX_BUILD_TESTS=ON -DPARLEX_BUILD_BENCH=OFF
)
PARLEX_THREAD_SUITES="^(ThreadRules|MixAnalysisWorker|AlignmentTest|SessionRates/AlignmentAtRates|VersionLockTest|TimelineLock|SlotBankTest|SlotBankShutdown|CodecPreviewTest|StreamingPreview|SavedState|ProcessorShell|ProcessorMetering|MixHistory|ProcessorPlaybackTest|AudioEngineTest|VersionNull|VersionNullInRealTime|Versions/VersionNullInRealTime|ProcessorTonalMatch|MatchEqualiser)\\."

# Configures and builds; arguments after "--" go to the build (a target), the others to CMake.
parlex_configure_and_build()
{
    local build_dir="$1"
    shift
    local configure=() build=()
    while [ $# -gt 0 ] && [ "$1" != "--" ]; do
        configure+=("$1")
        shift
    done
    [ "${1:-}" = "--" ] && shift
    build=("$@")
    cmake -S "$PARLEX_ROOT" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "${configure[@]}"
    cmake --build "$build_dir" --parallel "$(nproc)" "${build[@]}"
}

# Windows need a display: without one, starts a private X server, exports DISPLAY and stops
# the server when the calling script exits.
parlex_ensure_display()
{
    if [ -n "${DISPLAY:-}" ]; then
        return 0
    fi

    local display_number=97
    while [ -e "/tmp/.X${display_number}-lock" ]; do
        display_number=$((display_number + 1))
    done
    Xvfb ":$display_number" -screen 0 1920x1200x24 -nolisten tcp >/dev/null 2>&1 &
    PARLEX_XVFB_PID=$!
    trap 'kill "$PARLEX_XVFB_PID" 2>/dev/null || true' EXIT
    export DISPLAY=":$display_number"
    for _ in $(seq 50); do
        [ -e "/tmp/.X11-unix/X$display_number" ] && break
        sleep 0.1
    done
}
