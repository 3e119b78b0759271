#!/usr/bin/env bash
# Installs every Debian 12 package the build, the tests and the program need.
# Idempotent: nothing is fetched when everything is there. What the Release
# build and its tests need is debian/control's Build-Depends (installed with
# apt-get build-dep from the source tree); the list below adds what the
# developer's side needs beyond the package build: the sanitizer and fuzz build
# (clang and its runtimes, only recommended by clang, so listed themselves), the
# format check, the compiler cache, dpkg-buildpackage itself and lintian.
# Recommended packages are not installed.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"

PACKAGES=(
  git ccache clang libclang-rt-dev clang-format
  dpkg-dev build-essential fakeroot lintian file
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
build_deps_met=0
if command -v dpkg-checkbuilddeps > /dev/null && (cd "$ROOT" && dpkg-checkbuilddeps > /dev/null 2>&1); then
  build_deps_met=1
fi
[ ${#missing[@]} -eq 0 ] && [ $build_deps_met -eq 1 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
if [ ${#missing[@]} -gt 0 ]; then
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
if [ $build_deps_met -eq 0 ]; then
  $SUDO apt-get build-dep -y -q --no-install-recommends "$ROOT"
fi
