#!/usr/bin/env bash
# Installs what the test suite needs, only what is missing, and runs the whole
# suite three ways: the debug build, the same under AddressSanitizer and
# UndefinedBehaviorSanitizer, and the optimised build (link-time optimisation
# included) with a short run of every benchmark.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/setup.sh tests

cmake --workflow --preset dev
cmake --workflow --preset asan
# What users run and what the benchmarks measure: the suite again on it, then
# each benchmark briefly so none rots.
cmake --workflow --preset bench
for bench in build/bench/bench/bench_*; do
  "$bench" --benchmark_min_time=0.01
done
