#!/usr/bin/env bash
# Builds one loader fuzzer (clang, libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) and its
# seed writer in the fuzzing build folder, writes the seed corpus and runs the fuzzer for
# QUILLMERE_FUZZ_SECONDS (120 by default). Fails on a crash, a leak, a sanitizer report or a broken
# promise of the loader.
# Usage: fuzz-loader.sh <name> <fuzzer target> <seed writer target> <largest input in bytes>
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/fuzz-common.sh

name="$1"
fuzzer="$2"
seed_writer="$3"
max_len="$4"
build_dir="$fuzz_build_dir"
seconds="${QUILLMERE_FUZZ_SECONDS:-120}"

build_fuzz_targets "$fuzzer" "$seed_writer"

seeds="$build_dir/$name-seeds"
corpus="$build_dir/$name-corpus"
rm -rf "$seeds"
"$build_dir/fuzz/$seed_writer" "$seeds"
mkdir -p "$corpus"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# New inputs go into the first folder; the seeds are only read.
"$build_dir/fuzz/$fuzzer" -max_total_time="$seconds" -max_len="$max_len" -timeout=30 \
  -print_final_stats=1 -artifact_prefix="$build_dir/$name-" "$corpus" "$seeds"
