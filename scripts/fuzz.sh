#!/usr/bin/env bash
# Fuzzes the host state: builds the libFuzzer target of setStateInformation with clang (address
# and undefined-behaviour sanitizers on), seeds it with the chunks the unit tests write (every
# chunk form, the older XML document included), gives it the names of those forms as a
# dictionary, and runs it for QUILLMERE_FUZZ_SECONDS (180 by default). Fails on a crash, a leak or
# a sanitizer report.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/fuzz-common.sh

seconds="${QUILLMERE_FUZZ_SECONDS:-180}"
seeds=build/tests/fuzz-seeds
build_dir="$fuzz_build_dir"

# The seeds are real chunks the host-chunk and older-document tests save.
write_from_unit_tests "$seeds" 'HostChunk.*:LegacyDocument.*'
build_fuzz_targets quillmere_fuzz_state

corpus="$build_dir/state-corpus"
mkdir -p "$corpus"
cp "$seeds"/* "$corpus"/

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
log="$build_dir/state-fuzz.log"

"$build_dir/fuzz/quillmere_fuzz_state" "$corpus" -max_total_time="$seconds" -timeout=30 -print_final_stats=1 \
  -dict=fuzz/StateChunk.dict -artifact_prefix="$build_dir/state-" 2>&1 | tee "$log" | grep -E "^(#[0-9]+ +(INITED|DONE)|stat::|==[0-9]+==ERROR)" || true

if grep -qE "ERROR: (AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer|libFuzzer)|runtime error:|SUMMARY:" "$log" \
   || ! grep -q "^Done [0-9]* runs" "$log"; then
  echo "fuzz: failed, see $log"
  exit 1
fi

echo "fuzz: $(grep -oE "^Done [0-9]+ runs" "$log" | grep -oE "[0-9]+") runs without a finding"

# Inputs whose cost grows with their length, each run once under a time limit of a few seconds: a
# walk of the older XML document that starts again from the text's start at each comment takes
# minutes on one of them. The unit tests write them beside the seeds, out of the corpus, where they
# would let the fuzzer make every input as long.
run_timed_inputs() {
  local timed=build/tests/fuzz-timed
  local timed_log="$build_dir/state-timed.log"

  write_from_unit_tests "$timed" 'LegacyDocument.*'

  if ! "$build_dir/fuzz/quillmere_fuzz_state" -timeout="${QUILLMERE_FUZZ_INPUT_SECONDS:-5}" "$timed"/* > "$timed_log" 2>&1; then
    echo "fuzz: an input of $timed failed or ran over the time limit, see $timed_log"
    exit 1
  fi

  echo "fuzz: long inputs within the time limit: $(ls "$timed" | wc -l)"
}

run_timed_inputs
