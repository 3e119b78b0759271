#!/usr/bin/env bash
# Configures a build with the project's options.
#
#   bash scripts/configure.sh sanitize BUILD_DIR   # clang, AddressSanitizer + UBSan, fuzz targets:
#                                                  # the first half of scripts/test.sh
#   bash scripts/configure.sh release  BUILD_DIR   # the default compiler, Release, benchmarks: a
#                                                  # working build of one's own
#
# The Release build that scripts/test.sh tests and scripts/run.sh runs is the
# Debian package build, configured by debian/rules in build-release/.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
KIND="${1:?usage: configure.sh release|sanitize BUILD_DIR}"
BUILD="${2:?usage: configure.sh release|sanitize BUILD_DIR}"

case "$KIND" in
  release)
    cmake -S "$ROOT" -B "$BUILD" -G Ninja \
      -DCMAKE_BUILD_TYPE=Release -DVANTOR_WERROR=ON \
      -DVANTOR_SANITIZE=OFF -DVANTOR_FUZZ=OFF -DVANTOR_BENCH=ON -DVANTOR_TESTS=ON
    ;;
  sanitize)
    # clang builds everything so that the same build also yields the libFuzzer
    # targets. Line tables are all the sanitizers' reports need (file, line and
    # function of every frame); full debug information would double the build.
    # Benchmarks are timed in the Release build only.
    DEBUG_FLAGS="-O2 -gline-tables-only -DNDEBUG"
    CC=clang CXX=clang++ cmake -S "$ROOT" -B "$BUILD" -G Ninja \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTOR_WERROR=ON \
      -DCMAKE_C_FLAGS_RELWITHDEBINFO="$DEBUG_FLAGS" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$DEBUG_FLAGS" \
      -DVANTOR_SANITIZE=ON -DVANTOR_FUZZ=ON -DVANTOR_BENCH=OFF -DVANTOR_TESTS=ON
    ;;
  *)
    echo "configure.sh: unknown build '$KIND' (release or sanitize)" >&2
    exit 2
    ;;
esac
