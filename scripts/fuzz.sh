#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and UndefinedBehaviorSanitizer
# (float-cast-overflow included) in the sanitized build, build-sanitize/, and runs them.
#
#   scripts/fuzz.sh TARGET SECONDS   replays TARGET's committed corpus, then fuzzes it for
#                                    SECONDS; TARGET is one of the targets below
#   scripts/fuzz.sh --ci [SECONDS]   every target in turn, SECONDS each (60 unless given)
#
# Targets: loader (any bytes as a file, loaded and analysed as a slot loads it), one per
# reader fed from memory without the analysis (ffmpeg, mpg123, flac, wav-aiff, ogg), state
# and arguments.
#
# New inputs that widen coverage go to build-sanitize/corpus/TARGET; a crash, a hang or a
# leak stops the run with its input in build-sanitize/artifacts/TARGET/ and the script fails. Keep
# such an input, as small as it still fails: a file in tests/fixtures/hostile/ (which the
# ordinary suite loads as every format), anything else in tests/fuzz/corpus/TARGET/; then
# mend it.
set -euo pipefail

PARLEX_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$PARLEX_ROOT/scripts/dependencies.sh"

build_dir="${PARLEX_FUZZ_BUILD_DIR:-$PARLEX_SANITIZED_BUILD_DIR}"
readers=(ffmpeg mpg123 flac wav-aiff ogg)
targets=(loader "${readers[@]}" state arguments)

# What each target replays before fuzzing: every input that once broke a reader (files, kept
# with the ordinary suite's hostile-file fixtures) and, for the readers, the corpus the hours
# of fuzzing by hand have grown; state and arguments keep their own.
committed_corpora_of()
{
    case "$1" in
        loader) echo "$PARLEX_ROOT/tests/fixtures/hostile" ;;
        state|arguments) echo "$PARLEX_ROOT/tests/fuzz/corpus/$1" ;;
        *) echo "$PARLEX_ROOT/tests/fuzz/corpus/$1 $PARLEX_ROOT/tests/fixtures/hostile" ;;
    esac
}

# The tags of the containers a target reads; the loader reads them all.
dictionary_of()
{
    local dictionaries="$PARLEX_ROOT/tests/fuzz/dictionaries"
    case "$1" in
        loader) cat "$dictionaries"/*.dict > "$build_dir/loader.dict"; echo "-dict=$build_dir/loader.dict" ;;
        state|arguments) ;;
        *) echo "-dict=$dictionaries/$1.dict" ;;
    esac
}

usage() { echo "usage: scripts/fuzz.sh ${targets[*]// /|} SECONDS | --ci [SECONDS]" >&2; exit 2; }

build_fuzzers()
{
    parlex_ensure_packages "${PARLEX_BUILD_PACKAGES[@]}" "${PARLEX_TEST_PACKAGES[@]}" "${PARLEX_FUZZ_PACKAGES[@]}"
    CC=clang CXX=clang++ cmake -S "$PARLEX_ROOT" -B "$build_dir" -G Ninja "${PARLEX_SANITIZED_OPTIONS[@]}" >/dev/null
    cmake --build "$build_dir" --parallel "$(nproc)" --target "${targets[@]/#/parlex-fuzz-}"
}

# Small files of every format the loader opens, whole, cut short and with patched headers.
seed_loader()
{
    local seeds="$1"
    local tone=(synth 0.05 sine 440 sine 660 gain -6)
    sox -n -r 44100 -c 2 -b 16 "$seeds/stereo16.wav" "${tone[@]}"
    sox -n -r 22050 -c 1 -b 8 "$seeds/mono8.wav" "${tone[@]}"
    sox -n -r 48000 -c 2 -e floating-point -b 32 "$seeds/float32.wav" "${tone[@]}"
    sox -n -r 44100 -c 2 -b 24 "$seeds/stereo24.aiff" "${tone[@]}"
    sox -n -r 44100 -c 2 -b 16 "$seeds/stereo16.flac" "${tone[@]}"
    sox -n -r 96000 -c 1 -b 24 "$seeds/mono24.flac" "${tone[@]}"
    sox -n -r 44100 -c 2 "$seeds/stereo.ogg" "${tone[@]}"
    head -c 4096 "$PARLEX_ROOT/tests/fixtures/notes-1.5s.mp3" > "$seeds/notes-start.mp3"
    # The same start without LAME's Info frame (522 bytes at 160 kbit/s): a length to count.
    tail -c +523 "$seeds/notes-start.mp3" > "$seeds/notes-untagged.mp3"
    # The formats FFmpeg's libraries read: small whole files from the test fixtures.
    local encoded
    for encoded in notes-1.5s-aac.m4a notes-1.5s-alac.m4a notes-1.5s.opus notes-1.5s.wv; do
        head -c 8192 "$PARLEX_ROOT/tests/fixtures/$encoded" > "$seeds/start-$encoded"
    done

    local file size
    for file in "$seeds"/stereo16.wav "$seeds"/stereo24.aiff "$seeds"/stereo16.flac "$seeds"/stereo.ogg; do
        size=$(stat -c %s "$file")
        head -c $((size / 2)) "$file" > "${file%.*}-cut.${file##*.}"
    done

    # A mono FLAC whose STREAMINFO claims two channels, and a WAV claiming six.
    cp "$seeds/mono24.flac" "$seeds/mono24-claims-stereo.flac"
    printf '\x03' | dd of="$seeds/mono24-claims-stereo.flac" bs=1 seek=20 conv=notrunc status=none
    cp "$seeds/stereo16.wav" "$seeds/stereo16-claims-six.wav"
    printf '\x06' | dd of="$seeds/stereo16-claims-six.wav" bs=1 seek=22 conv=notrunc status=none
}

# A reader's own seeds are committed (tests/fuzz/corpus/READER, made with ffmpeg, which the
# machine running this need not have); every fixture and the loader's sox-made files join them.
seed_reader()
{
    local seeds="$1"
    seed_loader "$seeds"
    cp "$PARLEX_ROOT"/tests/fixtures/*.* "$PARLEX_ROOT"/tests/fixtures/streams/* "$seeds/"
    rm -f "$seeds"/*.md "$seeds"/*.bin
}

seed_state()
{
    cp "$PARLEX_ROOT"/tests/fixtures/state-*.bin "$1/"
}

seed_arguments()
{
    local seeds="$1"
    printf -- '--mix\0mix.wav\0--ref\0ref.wav\0--out\0out.wav' > "$seeds/plain"
    printf -- '--mix=mix.wav\0--out=out.wav\0--loop\01.5:2.25\0--trim\0-3.5\0--block\0256\0--json' > "$seeds/loop"
    printf -- '--mix\0m.wav\0--out\0o.wav\0--listen\0b\0--source-a\02\0--monitor\0side\0--band\0mid' > "$seeds/choices"
    printf -- '--mix\0m.wav\0--out\0o.wav\0--output-trim\0+.5\0--match\0off\0--free-play\0--offline\0--bypass' \
        > "$seeds/switches"
}

# Replays the committed corpus, then fuzzes for the given time.
run_target()
{
    local target="$1" seconds="$2"
    local binary="$build_dir/tests/fuzz/parlex-fuzz-$target"
    local corpus="$build_dir/corpus/$target" seeds="$build_dir/seeds/$target"
    local artifacts="$build_dir/artifacts/$target"
    local committed
    read -r -a committed <<< "$(committed_corpora_of "$target")"
    mkdir -p "$corpus" "$seeds" "$artifacts" "${committed[@]}"
    if [[ " ${readers[*]} " == *" $target "* ]]; then
        seed_reader "$seeds"
    else
        "seed_$target" "$seeds"
    fi

    local limits=(-timeout=30 -rss_limit_mb=4096 -artifact_prefix="$artifacts/")
    # A reader's inputs stay small, as its seeds are, so that it runs hundreds of them a second.
    # FFmpeg's AAC decoder allocates half a megabyte each time a frame changes its channel
    # configuration, which AddressSanitizer maps afresh: its inputs stay smaller still.
    local length=()
    [[ " ${readers[*]} " == *" $target "* ]] && length=(-max_len=16384)
    [ "$target" = ffmpeg ] && length=(-max_len=4096)
    local dictionary
    dictionary="$(dictionary_of "$target")"
    echo "== $target: replaying $(find "${committed[@]}" -type f ! -name '*.md' | wc -l) committed inputs"
    "$binary" "${limits[@]}" -runs=0 "${committed[@]}"
    echo "== $target: fuzzing for $seconds s"
    "$binary" "${limits[@]}" "${length[@]}" $dictionary -max_total_time="$seconds" -print_final_stats=1 \
        "$corpus" "${committed[@]}" "$seeds"
}

[ $# -ge 1 ] || usage
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

if [ "$1" = "--ci" ]; then
    seconds="${2:-60}"
    build_fuzzers
    for target in "${targets[@]}"; do
        run_target "$target" "$seconds"
    done
else
    [ $# -eq 2 ] && [[ " ${targets[*]} " == *" $1 "* ]] && [[ "$2" =~ ^[0-9]+$ ]] || usage
    [ -n "${PARLEX_FUZZ_NO_BUILD:-}" ] || build_fuzzers
    run_target "$1" "$2"
fi
