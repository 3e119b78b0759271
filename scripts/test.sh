#!/usr/bin/env bash
# The one test entry: dependencies, the format check, two builds with every test
# in each (the clang sanitizer build, and the Release build that is the Debian
# package build: dpkg-buildpackage with the default compiler and Debian's flags,
# the tests run by dh_auto_test, in build-release/, which scripts/run.sh starts
# the programs from), lintian and the package check on the two packages, then a
# short run of each fuzz target. Warnings are errors in both builds.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"

bash scripts/deps.sh

echo "== format check"
bash scripts/check-format.sh

BUILD="${BUILD_DIR:-build}"
# debian/rules builds here.
BUILD_RELEASE=build-release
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

echo "== release build: the Debian packages (dpkg-buildpackage: Debian's flags, the tests by dh_auto_test)"
# debhelper gives its steps a HOME of their own: the compiler cache is named here
# so the package build finds what earlier builds compiled.
export CCACHE_DIR="${CCACHE_DIR:-$(ccache --get-config cache_dir 2>/dev/null || echo "$HOME/.cache/ccache")}"
# So is npm's cache, which the web console's chart library is installed from.
export npm_config_cache="${npm_config_cache:-$HOME/.npm}"
DEBS="$BUILD_RELEASE/debs"
rm -rf "$DEBS"
mkdir -p "$DEBS"
# The packages, .buildinfo and .changes go into the build folder rather than
# beside the source tree.
VANTOR_DEB_DIR="$ROOT/$DEBS" VANTOR_TEST_JOBS="$TEST_JOBS" DEB_BUILD_OPTIONS="terse parallel=$JOBS" \
  dpkg-buildpackage -b -us -uc \
  --buildinfo-option="-u$DEBS" --changes-option="-u$DEBS" \
  --buildinfo-file="$DEBS/vantor-device-manager.buildinfo" --changes-file="$DEBS/vantor-device-manager.changes"

echo "== the Debian packages: lintian, contents, hardening, the programs run from them"
bash scripts/check-package.sh "$DEBS"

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
