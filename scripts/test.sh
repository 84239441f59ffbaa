#!/usr/bin/env bash
# Builds and runs the whole test suite: unit tests and host tests that load the built bundle.
# QUILLMERE_SANITIZE=1 builds and runs it under AddressSanitizer and UndefinedBehaviorSanitizer.
# QUILLMERE_SANITIZE=thread builds it with clang under ThreadSanitizer and runs the tests where the
# host's threads, the plug-in's own and the audio thread meet (label "threads", or the ctest
# arguments given, e.g. -L unit).
set -euo pipefail
cd "$(dirname "$0")/.."

tests=()
if [ "${QUILLMERE_SANITIZE:-0}" = "thread" ]; then
  build_dir=build/tsan
  options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
           -DQUILLMERE_SANITIZE_THREAD=ON -DQUILLMERE_BUILD_BENCH=OFF)
  # Races inside the framework alone are its own; tests/tsan.supp says which and why. Options
  # already set come last and win (e.g. halt_on_error=0:log_path=... to count every report).
  export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp:${TSAN_OPTIONS:-}"
  tests=("$@")
  [ ${#tests[@]} -gt 0 ] || tests=(-L threads)
elif [ "${QUILLMERE_SANITIZE:-0}" = "1" ]; then
  build_dir=build/sanitize
  options=(-DCMAKE_BUILD_TYPE=Debug -DQUILLMERE_SANITIZE=ON -DQUILLMERE_BUILD_BENCH=OFF)
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
  # The leak check's walk of dynamically loaded modules' thread-local storage crashes on this
  # system's C library once a loaded plug-in's thread-local variable has been used ("Tracer caught
  # signal 11" at a DTLS entry); heap, stacks and globals are still scanned for leaks.
  export LSAN_OPTIONS="use_tls=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
else
  build_dir=build/tests
  options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
fi

# The window tests need an X display: without one, a private Xvfb serves the run.
source scripts/x-display.sh

cmake -S . -B "$build_dir" -G Ninja "${options[@]}"
cmake --build "$build_dir"
# The longest test takes about a minute under the sanitizers: a test that hangs fails after ten,
# rather than holding the run until CI gives up on it.
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)" --timeout 600 "${tests[@]}"
