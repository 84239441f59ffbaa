#!/usr/bin/env bash
# Writes the rendering regression test's fingerprints (tests/unit/fingerprints) anew from the
# sound the code makes now. Run it when a change of the sound is intended, listen to or measure
# the change, and commit the changed fingerprints with it.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build/tests -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/tests --target quillmere_unit_tests
QUILLMERE_UPDATE_FINGERPRINTS=1 build/tests/tests/quillmere_unit_tests --gtest_filter='*RenderingRegression*'
