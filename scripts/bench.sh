#!/usr/bin/env bash
# Builds the benchmark in Release, with the plug-in's own compiler flags, in build/bench and runs
# it three times: each situation's speed-up over real time measured in the thread's CPU time, and
# the worst block's CPU time against its budget. The "_max" rows hold the best speed-up of the
# three runs and the worst block of them all. Arguments go to the benchmark (for example
# --benchmark_filter=worst_case); QUILLMERE_BENCH_SCENARIOS="44100/64,192000/1024" measures at
# other sample rates and block sizes.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLMERE_BUILD_TESTS=OFF -DQUILLMERE_BUILD_BENCH=ON
cmake --build build/bench --target quillmere_bench -j "${QUILLMERE_BUILD_JOBS:-$(nproc)}"
build/bench/bench/quillmere_bench --benchmark_repetitions=3 --benchmark_min_time=2 "$@"
