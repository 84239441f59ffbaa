#!/usr/bin/env bash
# Builds the preset file fuzzer (clang, libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) in
# the fuzzing build folder, writes its seed corpus and runs it for QUILLMERE_FUZZ_SECONDS (120 by
# default). Fails on a crash, a leak, a sanitizer report or a broken promise of the loader.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=build/fuzz
seconds="${QUILLMERE_FUZZ_SECONDS:-120}"

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DQUILLMERE_SANITIZE=ON -DQUILLMERE_BUILD_FUZZERS=ON -DQUILLMERE_BUILD_TESTS=OFF -DQUILLMERE_BUILD_BENCH=OFF
cmake --build "$build_dir" --target quillmere_fuzz_preset quillmere_fuzz_preset_seeds

seeds="$build_dir/preset-seeds"
corpus="$build_dir/preset-corpus"
rm -rf "$seeds"
"$build_dir/fuzz/quillmere_fuzz_preset_seeds" "$seeds"
mkdir -p "$corpus"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# New inputs go into the first folder; the seeds are only read.
"$build_dir/fuzz/quillmere_fuzz_preset" -max_total_time="$seconds" -max_len=65536 -timeout=30 \
  -print_final_stats=1 -artifact_prefix="$build_dir/preset-" "$corpus" "$seeds"
