#!/usr/bin/env bash
# Builds the benchmark in Release, with the plug-in's own compiler flags, in build/bench and runs
# it three times: each situation's speed-up over real time measured in the thread's CPU time, and
# the worst block's CPU time against its budget. The "_max" rows hold the best speed-up of the
# three runs and the worst block of them all. Arguments go to the benchmark (for example
# --benchmark_filter=worst_case); QUILLMERE_BENCH_SCENARIOS="44100/64,192000/1024" measures at
# other sample rates and block sizes. The open window's cost through a real window runs after it,
# on the display in DISPLAY or, without one, on a private Xvfb whose screen holds the window at
# 150 %.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLMERE_BUILD_TESTS=OFF -DQUILLMERE_BUILD_BENCH=ON
cmake --build build/bench --target quillmere_bench quillmere_bench_sessions quillmere_window_bench \
  -j "${QUILLMERE_BUILD_JOBS:-$(nproc)}"
build/bench/bench/quillmere_bench --benchmark_repetitions=3 --benchmark_min_time=2 "$@"

export QUILLMERE_XVFB_SCREEN="${QUILLMERE_XVFB_SCREEN:-2560x1600x24}"
source scripts/x-display.sh
export QUILLMERE_WINDOW_SESSIONS=build/bench/window-sessions
build/bench/bench/quillmere_bench_sessions "$QUILLMERE_WINDOW_SESSIONS"
build/bench/bench/quillmere_window_bench --benchmark_repetitions=3 "$@"
