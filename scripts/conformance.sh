#!/usr/bin/env bash
# Checks the bundle the test suite built (run ./scripts/test.sh first) with the validators in
# ../shared/tools beside this repository: Steinberg's VST 3 validator (standard and extensive
# suites) and pluginval at strictness 10 with QUILLMERE_CONFORMANCE_RUNS random seeds (default 5).
# Without those tools (a user's clone) it says so and succeeds.
set -euo pipefail
cd "$(dirname "$0")/.."

tools=../shared/tools/conformance.sh
bundle=build/tests/Quillmere_artefacts/RelWithDebInfo/VST3/Quillmere.vst3

if [ ! -x "$tools" ]; then
  echo "conformance: $tools is not here; the validators were not run"
  exit 0
fi

if [ ! -d "$bundle" ]; then
  echo "conformance: no bundle at $bundle; run ./scripts/test.sh first"
  exit 1
fi

"$tools" "$bundle" "${QUILLMERE_CONFORMANCE_RUNS:-5}"
