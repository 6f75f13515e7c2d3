#!/usr/bin/env bash
# Writes the seed corpora of the resource and sound fuzz targets into fuzz/corpus with the tests' own file writers.
# Usage: tools/write-fuzz-seeds.sh [CORPUS_ROOT]
set -euo pipefail
cd "$(dirname "$0")/.."
root=${1:-fuzz/corpus}
tools/build.sh release write_fuzz_seeds write_sound_fuzz_seeds
build/release/tests/resources/write_fuzz_seeds "$root"
build/release/tests/media/write_sound_fuzz_seeds "$root"
