# Sourced by the fuzzing scripts, which run from the project's folder.

fuzz_build_dir=build/fuzz

# Builds the given targets in the one fuzzing build: clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer.
build_fuzz_targets() {
  cmake -S . -B "$fuzz_build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DQUILLMERE_SANITIZE=ON -DQUILLMERE_BUILD_FUZZERS=ON -DQUILLMERE_BUILD_TESTS=OFF -DQUILLMERE_BUILD_BENCH=OFF
  cmake --build "$fuzz_build_dir" --target "$@"
}

# The unit tests save real chunks for the fuzzers: when `folder` is empty, runs the tests of
# `filter` to write them.
write_from_unit_tests() {
  local folder="$1" filter="$2"

  if [ -z "$(ls -A "$folder" 2>/dev/null)" ]; then
    cmake -S . -B build/tests -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
    cmake --build build/tests --target quillmere_unit_tests
    build/tests/tests/quillmere_unit_tests --gtest_filter="$filter" > /dev/null
  fi
}
