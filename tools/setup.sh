#!/usr/bin/env bash
# Makes sure this machine has what building Vorn needs (`program`, the
# default) or what building and running its test suite needs (`tests`):
#   tools/setup.sh [program|tests]
# What is missing is installed with apt-get, as root or through sudo; where
# everything is present nothing is installed and nothing is asked. Without
# apt-get (another distribution) it names what to install and stops. Either
# way it checks the versions the build relies on.
set -euo pipefail

readonly GXX_MIN=12
readonly CMAKE_MIN=3.25
# The WebGPU checks' native addon needs Node.js 18; npm installs from a
# version-3 lock file from npm 7 on.
readonly NODE_MIN=18
readonly NPM_MIN=7

# One requirement a line: Debian package | what to tell a user who lacks it |
# how to see it is here: `command <name>`, or `file <name>...`, a file the
# linker finds by any of those names.
readonly PROGRAM_NEEDS=(
  "g++|g++ $GXX_MIN or newer|command g++"
  "cmake|CMake $CMAKE_MIN or newer|command cmake"
  "ninja-build|Ninja|command ninja"
)
# The WGSL programs run on Mesa's software OpenGL driver; the WebGPU package
# opens libEGL.so by that name, which only the development package provides.
readonly TEST_NEEDS=(
  "libgtest-dev|GoogleTest|file libgtest.a libgtest.so"
  "libgmock-dev|GoogleMock|file libgmock.a libgmock.so"
  "libbenchmark-dev|Google Benchmark|file libbenchmark.so libbenchmark.a"
  "libegl1|the EGL loader (libEGL.so.1)|file libEGL.so.1"
  "libegl-dev|the EGL development link libEGL.so|file libEGL.so"
  "libegl-mesa0|Mesa's EGL driver (libEGL_mesa.so.0)|file libEGL_mesa.so.0"
  "libgl1-mesa-dri|Mesa's software OpenGL driver (dri/swrast_dri.so)|file dri/swrast_dri.so"
  "nodejs|Node.js $NODE_MIN or newer|command node"
  "npm|npm $NPM_MIN or newer|command npm"
)

say() { echo "setup: $*" >&2; }

present() {
  local kind=$1
  shift
  case "$kind" in
    command) command -v "$1" >/dev/null 2>&1 ;;
    file)
      local name
      for name; do
        # The name comes back unchanged, not as an absolute path, when the
        # linker does not find it.
        [[ "$(g++ -print-file-name="$name")" == /* ]] && return 0
      done
      return 1
      ;;
  esac
}

apt_updated=
# Installs the packages of the requirements given that this machine lacks.
ensure() {
  local req pkg name probe packages=() names=()
  for req; do
    IFS='|' read -r pkg name probe <<<"$req"
    # shellcheck disable=SC2086 # the probe is a kind and its names
    present $probe || { packages+=("$pkg"); names+=("$name"); }
  done
  [ ${#packages[@]} -eq 0 ] && return 0

  if ! command -v apt-get >/dev/null 2>&1; then
    say "this machine lacks:"
    printf '  %s\n' "${names[@]}" >&2
    say "there is no apt-get here to install them: install them with this system's package manager, then run this again"
    exit 1
  fi
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
      say "these Debian packages are missing, and installing them needs root or sudo: ${packages[*]}"
      exit 1
    fi
    sudo=(sudo)
  fi
  say "installing with apt-get: ${packages[*]}"
  if [ -z "$apt_updated" ]; then
    "${sudo[@]}" apt-get update -qq
    apt_updated=1
  fi
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${packages[@]}"

  for req; do
    IFS='|' read -r pkg name probe <<<"$req"
    # shellcheck disable=SC2086
    present $probe || { say "installed $pkg, but $name is still not found (${probe#* })"; exit 1; }
  done
}

# at_least <what> <version found> <version needed>
at_least() {
  if [ "$(printf '%s\n' "$3" "$2" | sort -V | head -n 1)" != "$3" ]; then
    say "$1 $2 is too old: $3 or newer is needed; install a newer one, then run this again"
    exit 1
  fi
}

what=${1:-program}
case "$what" in
  program | tests) ;;
  *)
    echo "usage: $0 [program|tests]" >&2
    exit 2
    ;;
esac

ensure "${PROGRAM_NEEDS[@]}"
at_least g++ "$(g++ -dumpfullversion)" "$GXX_MIN"
at_least CMake "$(cmake --version | sed -n -E '1s/^cmake version ([0-9.]+).*/\1/p')" "$CMAKE_MIN"

if [ "$what" = tests ]; then
  # Needs the compiler, to ask the linker where the libraries are.
  ensure "${TEST_NEEDS[@]}"
  at_least Node.js "$(node --version | sed -E 's/^v//')" "$NODE_MIN"
  at_least npm "$(npm --version)" "$NPM_MIN"
fi
