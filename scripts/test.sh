#!/usr/bin/env bash
# The one test entry: dependencies, the format check, two builds with every test
# in each (the clang sanitizer build, and the default compiler's Release build
# that scripts/run.sh makes, which is what users run), the Debian package made
# from the Release build and run from a temporary folder, then a short run of each
# fuzz target. Warnings are errors in both builds.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"

bash scripts/deps.sh

echo "== format check"
bash scripts/check-format.sh

BUILD="${BUILD_DIR:-build}"
BUILD_RELEASE="${BUILD_RELEASE_DIR:-build-release}"
FUZZ_SECONDS="${FUZZ_SECONDS:-20}"
JOBS="$(nproc)"
# The test programs spend most of their time waiting for the simulator's
# real-time streams and the program's timers, not computing: four of them a core
# keep the machine busy and finish in a fraction of the time one a core takes.
TEST_JOBS="${TEST_JOBS:-$((JOBS * 4))}"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export LSAN_OPTIONS="suppressions=$ROOT/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

echo "== sanitizer build (clang, AddressSanitizer + UndefinedBehaviorSanitizer)"
bash scripts/configure.sh sanitize "$BUILD"
cmake --build "$BUILD" -j "$JOBS"
(cd "$BUILD" && ctest --output-on-failure -j "$TEST_JOBS")

echo "== release build (default compiler, as scripts/run.sh builds it)"
bash scripts/configure.sh release "$BUILD_RELEASE"
cmake --build "$BUILD_RELEASE" -j "$JOBS"
(cd "$BUILD_RELEASE" && ctest --output-on-failure -j "$TEST_JOBS")

echo "== Debian package of the release build (made, unpacked into a temporary folder, run)"
bash scripts/check-package.sh "$BUILD_RELEASE"

status=0
if [ -d "$BUILD/fuzz-targets" ]; then
  for f in "$BUILD"/fuzz-targets/*.txt; do
    [ -e "$f" ] || continue
    read -r exe corpus < "$f"
    [ -x "$exe" ] || continue
    work="$BUILD/fuzz-work/$(basename "$exe")"
    rm -rf "$work"; mkdir -p "$work"
    [ -n "${corpus:-}" ] && [ -d "$corpus" ] && cp -r "$corpus"/. "$work"/
    echo "== fuzzing $(basename "$exe") for ${FUZZ_SECONDS}s"
    if ! "$exe" -max_total_time="$FUZZ_SECONDS" -print_final_stats=1 "$work" > "$work.log" 2>&1; then
      tail -n 60 "$work.log"
      echo "fuzz target $(basename "$exe") FAILED"
      status=1
    fi
  done
fi
exit $status
