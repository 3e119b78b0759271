#!/usr/bin/env bash
# Installs every Debian 12 package the build, the tests and the program need.
# Idempotent: packages already present are left alone. Recommended packages are
# not installed, so the sanitizer and libFuzzer runtimes (libclang-rt-dev, only
# recommended by clang) are listed themselves.
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ clang libclang-rt-dev pkg-config git ccache clang-format
  qt6-base-dev qt6-svg-dev qt6-serialport-dev libqcustomplot-dev libgl-dev
  zlib1g-dev libsimpleini-dev libfftw3-dev prometheus-cpp-dev
  # The monitor's metrics endpoint: its HTTP server, TLS, the web configuration
  # file and bcrypt password hashes; openssl makes the tests' certificates.
  libcivetweb-dev libssl-dev libyaml-cpp-dev libcrypt-dev openssl
  # The Prometheus server and promtool: the monitor's end-to-end test and the
  # alert rules' checks.
  prometheus
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-dejavu-core xauth xvfb poppler-utils
  # xwininfo: the window titles a display server shows, read by the tests.
  x11-utils
  dpkg-dev file desktop-file-utils
  # The Debian packages: dpkg-buildpackage with debhelper, their man pages made
  # from each program's --help, lintian's verdict, the AppStream check; the
  # monitor's readiness and watchdog for systemd; the Alertmanager example's
  # check (amtool).
  debhelper lintian help2man appstream libsystemd-dev prometheus-alertmanager
  # mold links the test programs much faster than the default linker.
  mold
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
