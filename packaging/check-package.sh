#!/usr/bin/env bash
# Builds the Debian package and checks it the way a technician's machine gets
# it: its control data (Depends, maintainer scripts), its files, an install into
# a fresh root folder (dpkg -x plus the package's postinst, no container), and
# the installed station started as an operator of the group gate-station against
# the installed simulators: it must log in and load the day's deliveries,
# writing only below bin/ and Log/. Then an upgrade keeps settings and logs,
# a remove keeps them and a purge deletes them.
# Usage: packaging/check-package.sh [build-dir]   (as root; default build-dir: build)
# Ends with "N passed, N failed" and exits non-zero when a check failed.
set -uo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
passed=0
failed=0
check() {
    local what="$1"
    shift
    if "$@"; then
        passed=$((passed + 1))
        echo "ok   $what"
    else
        failed=$((failed + 1))
        echo "FAIL $what"
    fi
}
finish() {
    echo "$passed passed, $failed failed"
    [ "$failed" -eq 0 ]
    exit
}
die() {
    echo "check-package: $*" >&2
    failed=$((failed + 1))
    finish
}

[ "$(id -u)" -eq 0 ] || die "runs as root (it makes files of root and of the group gate-station in its root folder)"

# The operator: an unprivileged account that is a member of the station's
# group only through the group id that the postinst gave it in the root folder.
OPERATOR_UID=65534
station_lock="@车辆进场打印-$OPERATOR_UID"
if ss -xlH 2>/dev/null | grep -qF "$station_lock"; then
    die "a station of uid $OPERATOR_UID already runs on this machine ($station_lock): stop it first"
fi

echo "== building the package"
cmake --build "$build" --target gate-station gate-backend-sim gate-camera-sim >/dev/null || die "build failed"
rm -f "$build"/gate-station_*.deb
(cd "$build" && cpack -G DEB >cpack.log 2>&1) || die "cpack failed; see $build/cpack.log"
deb="$(ls "$build"/gate-station_*.deb 2>/dev/null | head -n 1)"
[ -n "$deb" ] || die "cpack made no gate-station_*.deb"
echo "package: $deb"

work="$(mktemp -d /tmp/gate-station-pkg.XXXXXX)"
chmod 755 "$work"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

echo "== control data"
depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
has_dependency() { tr ',|' '\n\n' <<<"$depends" | sed 's/^ *//; s/[ (].*//' | grep -qx "$1"; }
for need in libqt6widgets6 libqt6network6 libqt6gui6 libqt6core6 qt6-qpa-plugins libcurl4 libjpeg62-turbo \
    libpng16-16 libsqlite3-0 libreoffice-calc libuno-cppu3 fonts-crosextra-carlito fonts-wqy-zenhei \
    cups-client libcups2 libxlsxwriter4 libmodbus5 libavformat59 libavcodec59 libswscale6 libcpp-httplib0.11 libsimdjson14 \
    adduser; do
    check "depends on $need" has_dependency "$need"
done
# Each dependency must be one that Debian has: every one is installed here.
dependency_installed() {
    local alternative name
    IFS='|' read -ra alternatives <<<"$1"
    for alternative in "${alternatives[@]}"; do
        name="$(sed 's/^ *//; s/[ (].*//' <<<"$alternative")"
        dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q "install ok installed" && return 0
    done
    return 1
}
IFS=',' read -ra depends_list <<<"$depends"
for dependency in "${depends_list[@]}"; do
    check "dependency ${dependency# } is a Debian package installed here" dependency_installed "$dependency"
done
dpkg-deb -e "$deb" "$work/control"
check "postinst and postrm are in the package" test -x "$work/control/postinst" -a -x "$work/control/postrm"

echo "== files"
dpkg-deb -c "$deb" >"$work/contents"
for file in ./opt/gate-station/gate-station ./opt/gate-station/送货单竖打.xlsx ./opt/gate-station/送货单.xlsx \
    ./usr/share/applications/gate-station.desktop ./usr/share/icons/hicolor/scalable/apps/gate-station.svg \
    ./opt/gate-station/site-test/gate-backend-sim ./opt/gate-station/site-test/gate-camera-sim \
    ./opt/gate-station/site-test/seed-day.json ./usr/share/gate-station/prometheus/gate-station.rules.yml; do
    check "package holds $file" grep -qF " $file" "$work/contents"
done
# The folders the station writes are no package files: dpkg never touches them.
check "bin/ and Log/ are not in the package" bash -c "! grep -qE ' ./opt/gate-station/(bin|Log)/' '$work/contents'"
if command -v desktop-file-validate >/dev/null; then
    check "desktop entry is valid" desktop-file-validate "$PWD/packaging/gate-station.desktop"
fi

echo "== install into a fresh root folder"
root="$work/root"
mkdir -p "$root/etc"
printf 'root:x:0:\n' >"$root/etc/group"
printf 'root:*::\n' >"$root/etc/gshadow"
printf 'root:x:0:0:root:/root:/bin/sh\n' >"$root/etc/passwd"
printf 'root:*:1::::::\n' >"$root/etc/shadow"
dpkg -x "$deb" "$root"
DPKG_ROOT="$root" "$work/control/postinst" configure "" || die "postinst failed"
gid="$(awk -F: '$1 == "gate-station" { print $3 }' "$root/etc/group")"
check "postinst made the group gate-station" test -n "$gid"
station_dir="$root/opt/gate-station"
for dir in bin Log; do
    check "$dir/ is root:gate-station, mode 2775" \
        test "$(stat -c '%u:%g %a' "$station_dir/$dir")" = "0:$gid 2775"
done
check "installed station runs from system libraries only" \
    bash -c "! ldd '$station_dir/gate-station' | grep -q 'not found'"
check "installed station has no run path into the build tree" \
    bash -c "! readelf -d '$station_dir/gate-station' | grep -E 'R(UN)?PATH' | grep -qF '$(cd "$build" && pwd)'"

echo "== the installed station on the installed simulators"
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
backend_port="$(free_port)"
camera_port="$(free_port)"
control_port="$(free_port)"
sims="$station_dir/site-test"
"$sims/gate-backend-sim" --port "$backend_port" --db :memory: >"$work/backend-sim.log" 2>&1 &
pids+=("$!")
"$sims/gate-camera-sim" --camera "entry1=127.0.0.11:$camera_port" --camera "entry2=127.0.0.12:$camera_port" \
    --camera "exit1=127.0.0.21:$camera_port" --camera "exit2=127.0.0.22:$camera_port" --preview-fps 2 --quiet \
    --control "127.0.0.1:$control_port" --journal "$work/cameras.jsonl" >"$work/camera-sim.log" 2>&1 &
pids+=("$!")
backend="http://127.0.0.1:$backend_port"
for _ in $(seq 1 100); do
    curl -sf "$backend/_sim/requests" >/dev/null && break
    sleep 0.1
done
check "installed backend simulator answers" curl -sf -o /dev/null "$backend/_sim/requests"

# A plain command, not a function: started in the background its pid is the
# station's own (setpriv and env exec), so the signals below reach the station.
as_operator=(setpriv --reuid="$OPERATOR_UID" --regid="$OPERATOR_UID" --groups="$gid" --inh-caps=-all
    env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_RUNTIME_DIR="$work/run" LANG=C.UTF-8)
mkdir -p "$work/home" "$work/run"
chown "$OPERATOR_UID:$OPERATOR_UID" "$work/home" "$work/run"
chmod 700 "$work/run"
ini="$station_dir/bin/FormLayout.ini"
"${as_operator[@]}" sh -c 'umask 077; printf "%s\r\n" "[FRMMAIN_TOLLIX]" "SERVERIP=$1/" "IMAGEURL=$1" "USERNO=gate01" \
    "PASSWORD=123456" "PRINTEXCELOUT=0" "PRINTMODEL=1" "PRINTFLAG=1" "PRINTIMAGE=0" "INPUTIP=127.0.0.11:$2" \
    "INPUTIP2=127.0.0.12:$2" "OUTPUTIP=127.0.0.21:$2" "OUTPUTIP2=127.0.0.22:$2" "EMISSIONSTANDARDS=1" \
    "RZPNL_LEFT=760" >"$3"' settings "$backend" "$camera_port" "$ini"
check "the operator writes the settings in bin/" test -s "$ini"

touch "$work/started"
"${as_operator[@]}" QT_QPA_PLATFORM=offscreen "$station_dir/gate-station" >"$work/station.log" 2>&1 &
station_pid="$!"
pids+=("$station_pid")
requests() { curl -sf "$backend/_sim/requests"; }
requested() { requests | grep -qF "\"path\":\"/$1\""; }
logged_in_and_loaded() { requested sso/login && requested api/delicer/detail/getDetailDeliverlist; }
for _ in $(seq 1 300); do
    logged_in_and_loaded && break
    kill -0 "$station_pid" 2>/dev/null || break
    sleep 0.1
done
echo "the backend simulator saw: $(requests | grep -o '"path":"[^"]*"' | cut -d'"' -f4 | sort -u | tr '\n' ' ')"
check "installed station logs in at the backend simulator" requested sso/login
check "installed station loads the day's deliveries" requested api/delicer/detail/getDetailDeliverlist
check "installed station is still running" kill -0 "$station_pid"
check "login written to the success log below Log/" bash -c "ls '$station_dir'/Log/SuccessLog_*.txt >/dev/null 2>&1"
check "the station's logs stay in the group gate-station" \
    bash -c "[ -z \"\$(find '$station_dir/Log' -maxdepth 1 -type f ! -group $gid)\" ]"

kill -TERM "$station_pid" 2>/dev/null
for _ in $(seq 1 100); do
    kill -0 "$station_pid" 2>/dev/null || break
    sleep 0.1
done
check "installed station ends on SIGTERM" bash -c "! kill -0 $station_pid 2>/dev/null"
kill -KILL "$station_pid" 2>/dev/null # one that hangs (a message box, say) must not hold the check
wait "$station_pid"
station_status=$?
check "installed station exits cleanly (status $station_status)" test "$station_status" -eq 0
office_left() { pgrep -u "$OPERATOR_UID" -f "$station_dir" >/dev/null; }
for _ in $(seq 1 100); do
    office_left || break
    sleep 0.1
done
check "the station's office ended with it" bash -c "! pgrep -u $OPERATOR_UID -f '$station_dir' >/dev/null"
check "settings still point at the simulator after the close" grep -q "SERVERIP=$backend/" "$ini"
check "station wrote nothing outside bin/ and Log/" \
    bash -c "[ -z \"\$(find '$station_dir' -newer '$work/started' ! -path '$station_dir/bin*' ! -path '$station_dir/Log*')\" ]"
if [ "$failed" -gt 0 ]; then
    echo "--- station output"
    tail -n 20 "$work/station.log"
fi

echo "== upgrade, remove, purge"
before="$(cd "$station_dir" && find bin Log -type f -exec md5sum {} + | sort)"
dpkg -x "$deb" "$root"
DPKG_ROOT="$root" "$work/control/postinst" configure "$(dpkg-deb -f "$deb" Version)" || die "postinst of the upgrade failed"
check "an upgrade keeps settings and logs" test "$before" = "$(cd "$station_dir" && find bin Log -type f -exec md5sum {} + | sort)"
for dir in bin Log; do
    check "an upgrade keeps $dir/ root:gate-station, mode 2775" \
        test "$(stat -c '%u:%g %a' "$station_dir/$dir")" = "0:$gid 2775"
done
DPKG_ROOT="$root" "$work/control/postrm" remove || die "postrm remove failed"
check "a remove keeps the settings" test -s "$ini"
DPKG_ROOT="$root" "$work/control/postrm" purge || die "postrm purge failed"
check "a purge deletes settings and logs" test ! -e "$station_dir/bin" -a ! -e "$station_dir/Log"

finish
