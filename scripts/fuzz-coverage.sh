#!/usr/bin/env bash
# Builds the per-reader fuzz targets with clang's source coverage (no sanitizers) in
# build-coverage/ and prints, for each, the line coverage of the reader's own source files
# when the target replays a corpus: the committed one (tests/fuzz/corpus/READER and the
# hostile files) unless another folder is given.
#
#   scripts/fuzz-coverage.sh [CORPUS_ROOT]   CORPUS_ROOT/READER/ replaces the committed corpus
set -euo pipefail

PARLEX_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$PARLEX_ROOT/scripts/dependencies.sh"

build_dir="$PARLEX_ROOT/build-coverage"
corpus_root="${1:-$PARLEX_ROOT/tests/fuzz/corpus}"
readers=(ffmpeg mpg123 flac wav-aiff ogg)
juce_formats="/usr/share/juce/modules/juce_audio_formats/codecs"

# The files that are the reader: the wrapper around the library, or the framework's own reader
# (whose file holds its writer too, which no reader reaches) and the opener's chunk checks.
sources_of()
{
    local references="$PARLEX_ROOT/source/references"
    case "$1" in
        ffmpeg) echo "$references/FfmpegReader.cpp" ;;
        mpg123) echo "$references/Mpg123Reader.cpp" ;;
        flac) echo "$references/FlacStreamReader.cpp" ;;
        wav-aiff) echo "$references/AudioFileOpener.cpp $juce_formats/juce_WavAudioFormat.cpp $juce_formats/juce_AiffAudioFormat.cpp" ;;
        ogg) echo "$references/VorbisStreamReader.cpp" ;;
    esac
}

parlex_ensure_packages "${PARLEX_BUILD_PACKAGES[@]}" "${PARLEX_FUZZ_PACKAGES[@]}" llvm-14
coverage_flags="-fprofile-instr-generate -fcoverage-mapping"
CC=clang CXX=clang++ cmake -S "$PARLEX_ROOT" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DPARLEX_BUILD_FUZZERS=ON -DPARLEX_BUILD_TESTS=OFF -DPARLEX_BUILD_BENCH=OFF \
    -DCMAKE_C_FLAGS="$coverage_flags" -DCMAKE_CXX_FLAGS="$coverage_flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fprofile-instr-generate" >/dev/null
cmake --build "$build_dir" --parallel "$(nproc)" --target "${readers[@]/#/parlex-fuzz-}" >/dev/null

profiles="$build_dir/profiles"
rm -rf "$profiles"
mkdir -p "$profiles"

for reader in "${readers[@]}"; do
    binary="$build_dir/tests/fuzz/parlex-fuzz-$reader"
    corpus="$corpus_root/$reader"
    LLVM_PROFILE_FILE="$profiles/$reader.profraw" "$binary" -runs=0 "$corpus" "$PARLEX_ROOT/tests/fixtures/hostile" \
        >/dev/null 2>&1
    llvm-profdata-14 merge -sparse "$profiles/$reader.profraw" -o "$profiles/$reader.profdata"

    read -r -a files <<< "$(sources_of "$reader")"
    inputs=$(find "$corpus" "$PARLEX_ROOT/tests/fixtures/hostile" -type f ! -name '*.md' | wc -l)
    llvm-cov-14 report "$binary" -instr-profile="$profiles/$reader.profdata" "${files[@]}" |
        awk -v reader="$reader" -v inputs="$inputs" '
            $1 ~ /\.cpp$/ { n = split($1, parts, "/"); printf "%-9s %-28s lines %6s covered of %5s  (%s inputs)\n", reader, parts[n], $8 - $9, $8, inputs; lines += $8; missed += $9 }
            END { if (lines > 0) printf "%-9s %-28s %5.1f %% of %d lines\n", reader, "all", 100 * (lines - missed) / lines, lines }'
done
