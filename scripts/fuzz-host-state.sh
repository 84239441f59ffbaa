#!/usr/bin/env bash
# Fuzzes the whole host state as a host hands it over: builds the bundle and a libFuzzer target
# that loads it through JUCE's own VST 3 hosting (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer on, in the fuzzing build folder), seeds it with whole component states
# (the framework's trailer included) and runs it for QUILLMERE_FUZZ_SECONDS (90 by default). Fails
# on a crash, a leak or a sanitizer report.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/fuzz-common.sh

seconds="${QUILLMERE_FUZZ_SECONDS:-90}"
chunks=build/tests/fuzz-seeds
build_dir="$fuzz_build_dir"

# Besides the bundle's own states, the seeds carry the plug-in chunks the host-chunk and
# older-document tests save.
write_from_unit_tests "$chunks" 'HostChunk.*:LegacyDocument.*'
build_fuzz_targets quillmere_fuzz_host_state quillmere_fuzz_host_state_seeds

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
# As in the sanitizer suite: the leak check's walk of a loaded plug-in's thread-local storage
# crashes on this system's C library, so it is left out; heap, stacks and globals are still
# scanned.
export LSAN_OPTIONS="use_tls=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

seeds="$build_dir/host-state-seeds"
corpus="$build_dir/host-state-corpus"
rm -rf "$seeds"
"$build_dir/fuzz/quillmere_fuzz_host_state_seeds" "$seeds" "$chunks"
mkdir -p "$corpus"

# New inputs go into the first folder; the seeds are only read.
"$build_dir/fuzz/quillmere_fuzz_host_state" -max_total_time="$seconds" -timeout=30 -print_final_stats=1 \
  -dict=fuzz/HostState.dict -artifact_prefix="$build_dir/host-state-" "$corpus" "$seeds"
