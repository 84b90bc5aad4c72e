#!/bin/bash
# Prints, for each file and each service with a lossy codec, the true peak the file decodes
# at as `parlex analyze --platform` reports it beside the true peak of FFmpeg's own command
# line encoding and decoding the same file (measured by `parlex analyze` on the decode).
# Usage: scripts/compare-codec-peaks.sh FILE...   (needs ffmpeg and python3)
set -euo pipefail

PARLEX="${PARLEX:-$(dirname "$0")/../build/tools/parlex}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

field() { python3 -c "import json,sys; print('%.2f' % json.load(sys.stdin)[0]['$1'])"; }

printf '%-12s %-12s %10s %10s %7s\n' FILE SERVICE PARLEX FFMPEG DIFF
for file in "$@"; do
    for entry in spotify:libvorbis:160k:ogg apple-music:aac:256k:m4a youtube:libopus:128k:opus deezer:libmp3lame:320k:mp3; do
        IFS=: read -r service encoder rate extension <<< "$entry"
        ours=$("$PARLEX" analyze --platform "$service" --json "$file" 2>/dev/null | field postCodecTruePeakDb)
        ffmpeg -v error -y -i "$file" -c:a "$encoder" -b:a "$rate" "$work/encoded.$extension"
        ffmpeg -v error -y -i "$work/encoded.$extension" -c:a pcm_f32le "$work/decoded.wav"
        theirs=$("$PARLEX" analyze --json "$work/decoded.wav" 2>/dev/null | field truePeakDb)
        printf '%-12s %-12s %10s %10s %7.2f\n' "$(basename "$file")" "$service" "$ours" "$theirs" \
            "$(python3 -c "print($ours - $theirs)")"
    done
done
