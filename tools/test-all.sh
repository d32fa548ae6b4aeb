#!/usr/bin/env bash
# Installs what the test suite needs on Debian 12, only what is missing, and
# runs the whole suite three ways: the debug build, the same under
# AddressSanitizer and UndefinedBehaviorSanitizer, and the optimised build
# (link-time optimisation included) with a short run of every benchmark.
set -euo pipefail
cd "$(dirname "$0")/.."

# The WebGPU checks run on Node.js through the npm package webgpu, whose
# native addon needs at least this version; npm installs from a version-3 lock
# file.
readonly NODE_MAJOR_MIN=18
readonly NPM_MAJOR_MIN=7

missing=()
needCommand() { command -v "$1" >/dev/null 2>&1 || missing+=("$2"); }
needPackage() {
  [ "$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null)" = installed ] || missing+=("$1")
}

needCommand g++ g++
needCommand cmake cmake
needCommand ninja ninja-build
# GoogleTest, GoogleMock and Google Benchmark; Mesa's EGL and OpenGL drivers
# run the WGSL programs on the CPU. The WebGPU package opens libEGL.so by
# that name, which only libegl-dev provides.
for package in libgtest-dev libgmock-dev libbenchmark-dev libegl1 libegl-dev libegl-mesa0 libgl1-mesa-dri; do
  needPackage "$package"
done
needCommand node nodejs
needCommand npm npm

if [ ${#missing[@]} -gt 0 ]; then
  sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
      echo "test-all: these Debian packages are missing and installing them needs root or sudo: ${missing[*]}" >&2
      exit 1
    fi
    sudo=(sudo)
  fi
  echo "test-all: installing with apt-get: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

major() { "$1" --version | sed -E 's/^v?([0-9]+).*/\1/'; }
if [ "$(major node)" -lt "$NODE_MAJOR_MIN" ]; then
  echo "test-all: Node.js $(node --version) is too old for the WebGPU checks; $NODE_MAJOR_MIN or newer is needed" >&2
  exit 1
fi
if [ "$(major npm)" -lt "$NPM_MAJOR_MIN" ]; then
  echo "test-all: npm $(npm --version) is too old for the WebGPU checks; $NPM_MAJOR_MIN or newer is needed" >&2
  exit 1
fi

cmake --workflow --preset dev
cmake --workflow --preset asan
# What users run and what the benchmarks measure: the suite again on it, then
# each benchmark briefly so none rots.
cmake --workflow --preset bench
for bench in build/bench/bench/bench_*; do
  "$bench" --benchmark_min_time=0.01
done
