#!/usr/bin/env bash
# Builds the Debian package from a finished build and checks it as a user gets it:
# the control fields, the file list, and the programs run from the unpacked package
# (no library path: they link only system libraries). The installed Device Manager
# is started once as a user who cannot write its bin/ folder and must keep its
# files in ~/.config/vantor, as an installed copy does. Takes a few seconds.
#
#   bash scripts/check-package.sh BUILD_DIR
#
# Unpacks with dpkg -x into a temporary folder: nothing is installed on the machine.
set -euo pipefail

BUILD="$(cd "${1:?usage: check-package.sh BUILD_DIR}" && pwd)"
PACKAGE=vantor-device-manager
PROGRAMS=(vantor vantor-sim vantor-store vantor-devwin vantor-monitor)
ICON_SIZES=(16 22 24 32 48 64 128 256)

work="$(mktemp -d)"
vantor_pid=""
cleanup() {
  if [ -n "$vantor_pid" ]; then kill -KILL "$vantor_pid" 2>/dev/null || true; fi
  chmod -R u+w "$work" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "package check FAILED: $*" >&2
  exit 1
}

version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD/CMakeCache.txt")"
[ -n "$version" ] || fail "no project version in $BUILD/CMakeCache.txt"

echo "-- cpack -G DEB"
if ! (cd "$BUILD" && cpack -G DEB -B "$work/out") > "$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  fail "cpack -G DEB"
fi
deb="$work/out/${PACKAGE}_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "cpack made no $(basename "$deb")"

echo "-- dpkg-deb --info $(basename "$deb")"
dpkg-deb --info "$deb" > "$work/info" || fail "dpkg-deb --info cannot read the package"
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = "$PACKAGE" ] || fail "Package is '$(field Package)', not $PACKAGE"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not the project's $version"
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer '$(field Maintainer)' is not 'Name <address>'"
[ -n "$(field Section)" ] || fail "no Section"
[ -n "$(field Description)" ] || fail "no Description"
# Computed by dpkg-shlibdeps from the binaries: the Qt libraries must be among them.
depends="$(field Depends)"
# The monitor's metrics endpoint brings prometheus-cpp (core), civetweb (its
# HTTP server), OpenSSL (TLS) and yaml-cpp (the web configuration).
for lib in libqt6core6 libqt6widgets6 libqt6serialport6 libprometheus-cpp-core1.0 libcivetweb1 libssl3 \
  libyaml-cpp0.7; do
  grep -qE "(^|, )${lib}( |,|$)" <<< "$depends" || fail "Depends lacks $lib: $depends"
done

echo "-- dpkg-deb --contents"
dpkg-deb --contents "$deb" | awk '{print $NF}' > "$work/contents"
expected=(
  ./usr/share/applications/vantor.desktop
  ./usr/share/icons/hicolor/scalable/apps/vantor.svg
  ./usr/lib/udev/rules.d/70-vantor-receiver.rules
  "./usr/share/doc/$PACKAGE/README.md"
  ./usr/lib/systemd/system/vantor-monitor.service
  ./usr/lib/sysusers.d/vantor-monitor.conf
  "./usr/share/$PACKAGE/prometheus/vantor-alerts.yml"
  # The monitor's TLS adapters for civetweb, loaded from beside its bin/ folder.
  "./usr/lib/$PACKAGE/libvantor-civetweb-crypto.so"
  "./usr/lib/$PACKAGE/libvantor-civetweb-ssl.so"
)
for p in "${PROGRAMS[@]}"; do expected+=("./usr/bin/$p"); done
for s in "${ICON_SIZES[@]}"; do expected+=("./usr/share/icons/hicolor/${s}x${s}/apps/vantor.png"); done
for path in "${expected[@]}"; do
  grep -qxF "$path" "$work/contents" || fail "the package lacks $path"
done
outside="$(awk '$0 != "./" && $0 !~ /^\.\/usr\//' "$work/contents")"
[ -z "$outside" ] || fail "the package puts files outside /usr: $outside"

# The postinst makes the monitor service's user from the packaged sysusers.d entry.
dpkg-deb --ctrl-tarfile "$deb" | tar -x -C "$work" ./postinst || fail "the package has no postinst"
grep -q "systemd-sysusers vantor-monitor.conf" "$work/postinst" || fail "the postinst does not make the monitor's user"

root="$work/root"
dpkg -x "$deb" "$root"

echo "-- monitor service: systemd unit and alert rules"
unit="$root/usr/lib/systemd/system/vantor-monitor.service"
unit_user="$(sed -n 's/^User=//p' "$unit")"
grep -qE "^u $unit_user " "$root/usr/lib/sysusers.d/vantor-monitor.conf" ||
  fail "the unit runs as '$unit_user', whom the sysusers.d entry does not make"
unit_exec="$(sed -n 's/^ExecStart=\([^ ]*\).*/\1/p' "$unit")"
[ -x "$root$unit_exec" ] || fail "the unit starts $unit_exec, which the package lacks"
if command -v systemd-analyze > /dev/null && [ -d /usr/lib/systemd/system ]; then
  # Verified in a root of its own: the system's units (the targets the unit
  # names) with the packaged unit and program laid over them.
  sdroot="$work/systemd-root"
  mkdir -p "$sdroot/usr/lib/systemd" "$sdroot/usr/bin"
  cp -a /usr/lib/systemd/system "$sdroot/usr/lib/systemd/"
  cp "$unit" "$sdroot/usr/lib/systemd/system/"
  cp "$root$unit_exec" "$sdroot$unit_exec"
  verify="$(systemd-analyze verify --root="$sdroot" vantor-monitor.service 2>&1)" || fail "systemd-analyze verify: $verify"
  [ -z "$verify" ] || fail "systemd-analyze verify warns: $verify"
else
  echo "   (systemd-analyze is not installed: the unit is not verified)"
fi
promtool check rules "$root/usr/share/$PACKAGE/prometheus/vantor-alerts.yml" > /dev/null ||
  fail "promtool check rules on the packaged rules"

# The test's user must not be able to write the installed bin/ folder, as with a
# real installation. root writes anywhere, so as root the programs run as nobody.
home="$work/home"
run="$work/run"
mkdir -p "$home" "$run"
chmod 700 "$run"
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  chmod 755 "$work"
  chown 65534:65534 "$home" "$run"
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
else
  chmod -R a-w "$root/usr"
fi
cd "$work"
# A clean environment: no library path, no configuration folder of the caller.
installed() {
  "${as_user[@]}" env -i PATH="$root/usr/bin:/usr/bin:/bin" HOME="$home" XDG_RUNTIME_DIR="$run" \
    QT_QPA_PLATFORM=offscreen "$@"
}

echo "-- installed programs: --help, --version"
for p in "${PROGRAMS[@]}"; do
  exe="$root/usr/bin/$p"
  if readelf -d "$exe" | grep -qE 'RPATH|RUNPATH'; then
    fail "$p carries a library search path: $(readelf -d "$exe" | grep -E 'RPATH|RUNPATH')"
  fi
  if ! out="$(installed timeout 30 "$exe" --help 2>&1)"; then
    echo "$out" >&2
    fail "$p --help"
  fi
  grep -q "^Usage: .*$p" <<< "$out" || fail "$p --help printed no usage: $out"
done
out="$(installed timeout 30 "$root/usr/bin/vantor" --version 2> /dev/null)" || fail "vantor --version"
grep -qF "$version" <<< "$out" || fail "vantor --version says '$out', not $version"

echo "-- desktop entry"
desktop="$root/usr/share/applications/vantor.desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate $desktop"
exec_name="$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")"
icon_name="$(sed -n 's/^Icon=//p' "$desktop")"
[ -x "$root/usr/bin/$exec_name" ] || fail "the desktop entry starts '$exec_name', which the package lacks"
[ -f "$root/usr/share/icons/hicolor/scalable/apps/$icon_name.svg" ] || fail "no icon named '$icon_name'"

echo "-- installed Device Manager keeps its files in ~/.config/vantor"
conf="$home/.config/vantor"
# Started without a wrapper shell, so that the signal below reaches the program itself.
"${as_user[@]}" env -i PATH="$root/usr/bin:/usr/bin:/bin" HOME="$home" XDG_RUNTIME_DIR="$run" \
  QT_QPA_PLATFORM=offscreen "$root/usr/bin/vantor" > "$work/vantor.log" 2>&1 &
vantor_pid=$!
# The single-instance lock is taken once the folder is chosen and made.
for _ in $(seq 400); do
  compgen -G "$run/*.lock" > /dev/null && break
  kill -0 "$vantor_pid" 2>/dev/null || break
  sleep 0.05
done
compgen -G "$run/*.lock" > /dev/null || { cat "$work/vantor.log" >&2; fail "vantor did not start"; }
# SIGTERM takes the program's normal way out, which writes both files.
kill -TERM "$vantor_pid"
for _ in $(seq 600); do
  kill -0 "$vantor_pid" 2>/dev/null || break
  sleep 0.05
done
kill -0 "$vantor_pid" 2>/dev/null && { cat "$work/vantor.log" >&2; fail "vantor did not end on SIGTERM"; }
status=0
wait "$vantor_pid" || status=$?
vantor_pid=""
[ "$status" -eq 0 ] || { cat "$work/vantor.log" >&2; fail "vantor ended with status $status after SIGTERM"; }
if [ ! -f "$conf/vantor.dev" ] || [ ! -f "$conf/vantor.ini" ]; then
  cat "$work/vantor.log" >&2
  fail "vantor did not write vantor.dev and vantor.ini into $conf"
fi
[ "$(stat -c %a "$conf")" = 700 ] || fail "$conf has mode $(stat -c %a "$conf"), not 700"
[ ! -e "$root/usr/bin/conf" ] || fail "vantor made a conf folder beside the installed program"
# The store tool finds the same folder by the same rule.
out="$(installed timeout 30 "$root/usr/bin/vantor-store" dump 2>&1)" || fail "vantor-store dump: $out"
grep -qF "\"file\": \"$conf/vantor.dev\"" <<< "$out" || fail "vantor-store dump does not read $conf: $out"

echo "-- package $(basename "$deb") is sound"
