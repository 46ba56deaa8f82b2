#!/usr/bin/env bash
# Seeds a fuzz target's corpus with files made by the project's own tools.
# Usage: tools/make_corpus.sh NAME OUTDIR PLAIN_BUILD_DIR
set -euo pipefail
name=$1 outdir=$2 build=$3
mkdir -p "$outdir"
case "$name" in
    gif_decode_fuzz)
        cmake --build "$build" --target gif_corpus >/dev/null
        "$build/tools/gif_corpus" "$outdir"
        ;;
    png_decode_fuzz | jpeg_decode_fuzz | webp_decode_fuzz)
        cmake --build "$build" --target photo_corpus >/dev/null
        "$build/tools/photo_corpus" "${name%%_*}" "$outdir"
        ;;
esac
