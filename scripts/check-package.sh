#!/usr/bin/env bash
# Checks the two Debian packages as users get them: lintian's verdict (no error,
# no warning), the control fields, what each package holds and depends on, the
# hardening of every program, the service's unit and rules, and the programs
# run from the unpacked packages (no library path: they link only system
# libraries). The installed Device Manager is started once as a user who cannot
# write its bin/ folder and must keep its files in ~/.config/vantor, as an
# installed copy does. Takes a minute, most of it lintian's.
#
#   bash scripts/check-package.sh DEB_DIR     # the folder dpkg-buildpackage wrote the .debs to
#
# Unpacks with dpkg -x into a temporary folder: nothing is installed on the machine.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"

DEBS="$(cd "${1:?usage: check-package.sh DEB_DIR}" && pwd)"
DESKTOP_PACKAGE=vantor-device-manager
MONITOR_PACKAGE=vantor-monitor
DESKTOP_PROGRAMS=(vantor vantor-sim vantor-store vantor-devwin)
MONITOR_PROGRAMS=(vantor-monitor)
PROGRAMS=("${DESKTOP_PROGRAMS[@]}" "${MONITOR_PROGRAMS[@]}")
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

# One version everywhere: the changelog's (the packages'), the CMake project's
# (the programs' --version) and the AppStream release.
version="$(dpkg-parsechangelog -l "$ROOT/debian/changelog" -S Version)"
project_version="$(sed -n 's/^project([^)]*VERSION \([0-9.]*\).*/\1/p' "$ROOT/CMakeLists.txt")"
[ "$version" = "$project_version" ] ||
  fail "debian/changelog says $version, the CMake project $project_version"
arch="$(dpkg --print-architecture)"
desktop_deb="$DEBS/${DESKTOP_PACKAGE}_${version}_${arch}.deb"
monitor_deb="$DEBS/${MONITOR_PACKAGE}_${version}_${arch}.deb"
for deb in "$desktop_deb" "$monitor_deb"; do
  [ -f "$deb" ] || fail "no $(basename "$deb") in $DEBS"
done

echo "-- lintian (errors and warnings fail; overrides carry their reasons in debian/)"
if ! lintian --fail-on error,warning --info "$desktop_deb" "$monitor_deb" > "$work/lintian.log" 2>&1; then
  cat "$work/lintian.log" >&2
  fail "lintian"
fi
grep -E '^[EWIXP]:' "$work/lintian.log" || true

field() { dpkg-deb --field "$1" "$2"; }
has_dep() { grep -qE "(^|, )$2( |,|$)" <<< "$(field "$1" Depends)"; }
for deb in "$desktop_deb" "$monitor_deb"; do
  name="$(basename "$deb")"
  echo "-- control fields of $name"
  [ "$(field "$deb" Version)" = "$version" ] || fail "$name: Version is '$(field "$deb" Version)', not $version"
  [[ "$(field "$deb" Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] ||
    fail "$name: Maintainer '$(field "$deb" Maintainer)' is not 'Name <address>'"
  [ -n "$(field "$deb" Section)" ] || fail "$name: no Section"
  [ -n "$(field "$deb" Description)" ] || fail "$name: no Description"
done
[ "$(field "$desktop_deb" Package)" = "$DESKTOP_PACKAGE" ] || fail "the desktop package is called $(field "$desktop_deb" Package)"
[ "$(field "$monitor_deb" Package)" = "$MONITOR_PACKAGE" ] || fail "the monitor package is called $(field "$monitor_deb" Package)"

# Computed by dpkg-shlibdeps from the binaries.
for lib in libqt6core6 libqt6widgets6 libqt6serialport6 libqt6svg6; do
  has_dep "$desktop_deb" "$lib" || fail "$DESKTOP_PACKAGE does not depend on $lib: $(field "$desktop_deb" Depends)"
done
# The monitor runs on servers: no GUI library. Its endpoint brings civetweb (the
# HTTP server), OpenSSL (TLS), yaml-cpp (the web configuration), libcrypt (the
# password hashes), prometheus-cpp (its own series) and libsystemd (sd_notify).
for lib in libqt6core6 libqt6network6 libqt6serialport6 libcivetweb1 libssl3 libyaml-cpp0.7 libcrypt1 \
  libprometheus-cpp-core1.0 libsystemd0; do
  has_dep "$monitor_deb" "$lib" || fail "$MONITOR_PACKAGE does not depend on $lib: $(field "$monitor_deb" Depends)"
done
for lib in libqt6gui6 libqt6widgets6 libqt6printsupport6 libqt6svg6 libqcustomplot2.1-qt6 libfftw3-double3 libgl1; do
  ! has_dep "$monitor_deb" "$lib" || fail "$MONITOR_PACKAGE depends on $lib, a GUI or desktop library"
done

echo "-- what each package holds"
contents() { dpkg-deb --contents "$1" | awk '{print $6}'; }
contents "$desktop_deb" > "$work/desktop.contents"
contents "$monitor_deb" > "$work/monitor.contents"
expect_in() {
  local list="$1"
  shift
  for path in "$@"; do
    grep -qxF "$path" "$work/$list.contents" || fail "the $list package lacks $path"
  done
}
desktop_files=(
  ./usr/share/applications/vantor.desktop
  ./usr/share/metainfo/example.vantor.devicemanager.metainfo.xml
  ./usr/share/icons/hicolor/scalable/apps/vantor.svg
  ./lib/udev/rules.d/70-vantor-receiver.rules
  "./usr/share/doc/$DESKTOP_PACKAGE/README.md"
  "./usr/share/doc/$DESKTOP_PACKAGE/copyright"
  "./usr/share/doc/$DESKTOP_PACKAGE/changelog.gz"
  "./usr/share/doc/$DESKTOP_PACKAGE/docs/main-window.png"
  "./usr/share/doc/$DESKTOP_PACKAGE/docs/web-console.png"
  "./usr/share/doc/$DESKTOP_PACKAGE/docs/day-report.png"
)
for p in "${DESKTOP_PROGRAMS[@]}"; do desktop_files+=("./usr/bin/$p" "./usr/share/man/man1/$p.1.gz"); done
for s in "${ICON_SIZES[@]}"; do desktop_files+=("./usr/share/icons/hicolor/${s}x${s}/apps/vantor.png"); done
expect_in desktop "${desktop_files[@]}"
monitor_files=(
  ./usr/bin/vantor-monitor
  ./usr/share/man/man1/vantor-monitor.1.gz
  ./lib/systemd/system/vantor-monitor.service
  ./usr/lib/sysusers.d/vantor-monitor.conf
  ./etc/default/vantor-monitor
  "./usr/share/$MONITOR_PACKAGE/prometheus/vantor-alerts.yml"
  "./usr/share/$MONITOR_PACKAGE/grafana/vantor-fleet.json"
  "./usr/share/doc/$MONITOR_PACKAGE/examples/alertmanager.yml"
  "./usr/share/doc/$MONITOR_PACKAGE/monitor.md"
  "./usr/share/doc/$MONITOR_PACKAGE/web-console.png"
  "./usr/share/doc/$MONITOR_PACKAGE/copyright"
  # The monitor's TLS adapters for civetweb, loaded from beside its bin/ folder.
  "./usr/lib/$MONITOR_PACKAGE/libvantor-civetweb-crypto.so"
  "./usr/lib/$MONITOR_PACKAGE/libvantor-civetweb-ssl.so"
)
expect_in monitor "${monitor_files[@]}"
# The two packages are installed side by side: no file in both.
shared="$(comm -12 <(grep -v '/$' "$work/desktop.contents" | sort) <(grep -v '/$' "$work/monitor.contents" | sort))"
[ -z "$shared" ] || fail "files in both packages: $shared"

# The service: the user is made before the unit starts, and removal stops it.
dpkg-deb --ctrl-tarfile "$monitor_deb" | tar -x -C "$work" ./postinst ./prerm ./postrm ./conffiles ||
  fail "the monitor package lacks a maintainer script or its conffiles"
grep -q "systemd-sysusers.*vantor-monitor.conf" "$work/postinst" || fail "the postinst does not make the monitor's user"
grep -q "deb-systemd-helper .*vantor-monitor.service" "$work/postinst" || fail "the postinst does not enable the service"
grep -q "deb-systemd-invoke .*vantor-monitor.service" "$work/postinst" || fail "the postinst does not (re)start the service"
[ "$(grep -n 'systemd-sysusers' "$work/postinst" | head -1 | cut -d: -f1)" -lt \
  "$(grep -n 'deb-systemd-invoke' "$work/postinst" | head -1 | cut -d: -f1)" ] ||
  fail "the postinst starts the service before it makes its user"
grep -q "deb-systemd-invoke stop .*vantor-monitor.service" "$work/prerm" || fail "the prerm does not stop the service"
grep -qxF /etc/default/vantor-monitor "$work/conffiles" || fail "/etc/default/vantor-monitor is not a conffile"

root="$work/root"
dpkg -x "$desktop_deb" "$root"
dpkg -x "$monitor_deb" "$root"

echo "-- hardening of every program (Debian's build flags)"
for exe in "$root"/usr/bin/* "$root/usr/lib/$MONITOR_PACKAGE"/*.so; do
  name="${exe#"$root"}"
  readelf -lW "$exe" | grep -q GNU_RELRO || fail "$name has no RELRO segment"
  readelf -dW "$exe" | grep -qE 'BIND_NOW|FLAGS_1.*NOW' || fail "$name is not linked with BIND_NOW"
done
for p in "${PROGRAMS[@]}"; do
  exe="$root/usr/bin/$p"
  readelf -hW "$exe" | grep -q 'DYN (' || fail "/usr/bin/$p is not position independent"
  syms="$(readelf --dyn-syms -W "$exe")"
  grep -q '__stack_chk_fail' <<< "$syms" || fail "/usr/bin/$p has no stack protector"
  grep -qE '__[a-z_]+_chk@' <<< "$syms" || fail "/usr/bin/$p calls no fortified function"
done

echo "-- monitor service: systemd unit and alert rules"
unit="$root/lib/systemd/system/vantor-monitor.service"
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
promtool check rules "$root/usr/share/$MONITOR_PACKAGE/prometheus/vantor-alerts.yml" > /dev/null ||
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
  out="$(installed timeout 30 "$exe" --version 2> /dev/null)" || fail "$p --version"
  grep -qF "$version" <<< "$out" || fail "$p --version says '$out', not $version"
done

echo "-- installed monitor serves its web console from the program alone"
# Pages and chart library are built into the program: no file of the source
# tree, no node and no network at run time.
"${as_user[@]}" env -i PATH="$root/usr/bin:/usr/bin:/bin" HOME="$home" XDG_RUNTIME_DIR="$run" \
  "$root/usr/bin/vantor-monitor" --conf "$home/empty-conf" --allow-empty --log-interval 0 \
  --metrics 127.0.0.1:0 > "$work/monitor.log" 2>&1 &
monitor_pid=$!
monitor_port=""
for _ in $(seq 400); do
  monitor_port="$(sed -n 's|.*metrics on http://127\.0\.0\.1:\([0-9]*\)/metrics.*|\1|p' "$work/monitor.log")"
  [ -n "$monitor_port" ] && break
  kill -0 "$monitor_pid" 2>/dev/null || break
  sleep 0.05
done
[ -n "$monitor_port" ] || { cat "$work/monitor.log" >&2; fail "the installed monitor did not serve its endpoint"; }
http_get() {
  local answer
  exec 3<> "/dev/tcp/127.0.0.1/$monitor_port"
  printf 'GET %s HTTP/1.0\r\nHost: localhost\r\n\r\n' "$1" >&3
  answer="$(tr -d '\r' <&3 | head -c 200000)"
  exec 3<&-
  printf '%s' "$answer"
}
page="$(http_get /)"
grep -q "^HTTP/1.1 200" <<< "$page" || fail "the installed monitor's console page: $(head -1 <<< "$page")"
grep -q "^Content-Security-Policy: default-src 'none'" <<< "$page" || fail "the console page has no Content-Security-Policy"
grep -q 'src="/assets/' <<< "$page" || fail "the console page loads no script of its own"
chart="$(http_get /assets/uPlot.iife.min.js)"
grep -q "^HTTP/1.1 200" <<< "$chart" || fail "the installed monitor lacks the chart library: $(head -1 <<< "$chart")"
kill -TERM "$monitor_pid"
wait "$monitor_pid" || fail "the installed monitor ended with status $? after SIGTERM"

echo "-- desktop entry and AppStream metainfo"
desktop="$root/usr/share/applications/vantor.desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate $desktop"
appstreamcli validate --no-net "$root/usr/share/metainfo/example.vantor.devicemanager.metainfo.xml" > "$work/appstream.log" 2>&1 ||
  { cat "$work/appstream.log" >&2; fail "appstreamcli validate"; }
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

echo "-- packages $(basename "$desktop_deb") and $(basename "$monitor_deb") are sound"
