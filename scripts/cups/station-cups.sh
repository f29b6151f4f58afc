#!/usr/bin/env bash
# A CUPS server of the station's own on loopback, with one default queue that
# writes every printed delivery note as a PDF file into a folder.
#
#   station-cups.sh start STATE_DIR OUT_DIR   starts cupsd, prints CUPS_SERVER=127.0.0.1:PORT
#   station-cups.sh stop STATE_DIR            stops it again
#   station-cups.sh resume STATE_DIR          starts a stopped one again as it was (port, queues);
#                                             one that runs is left as it is
#
# Everything of the server (configuration, spool, logs) lives in STATE_DIR; the
# machine's own CUPS set-up is neither read nor changed. Point a program at it
# with the printed CUPS_SERVER value (libcups reads it from the environment).
# Runs as root without systemd (CI) as well as for an ordinary user. With
# STATION_CUPS_OWNER=<pid> the server also stops by itself once that process
# has ended (a test program that crashed before it could stop it).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cmd="${1:-}"
state="${2:-}"
[ -n "$cmd" ] && [ -n "$state" ] || {
  echo "usage: $0 start STATE_DIR OUT_DIR | stop STATE_DIR | resume STATE_DIR" >&2; exit 2; }
queue="${STATION_CUPS_QUEUE:-GateNotes}"

# A zombie counts as ended: nobody may be left to reap it.
alive() { [ -r "/proc/$1/stat" ] && ! grep -q '^[0-9]* (.*) Z' "/proc/$1/stat"; }

# Stops the server of the process id file, or the given one of an earlier run.
stop() {
  local pid="${1:-$(cat "$state/cupsd.pid" 2>/dev/null)}"
  [ -n "$pid" ] || return 0
  if kill "$pid" 2>/dev/null; then
    for _ in $(seq 50); do alive "$pid" || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  fi
  # A server started again meanwhile (resume) keeps its own process id file.
  if [ "$(cat "$state/cupsd.pid" 2>/dev/null)" = "$pid" ]; then rm -f "$state/cupsd.pid"; fi
}

# Starts cupsd on the configuration in $state/conf; true once it answers on $port.
launch() {
  cupsd -f -c "$state/conf/cupsd.conf" -s "$state/conf/cups-files.conf" </dev/null >>"$state/log/cupsd.out" 2>&1 &
  local pid=$!
  echo "$pid" >"$state/cupsd.pid"
  for _ in $(seq 50); do
    if lpstat -h "127.0.0.1:$port" -r 2>/dev/null | grep -q "is running"; then return 0; fi
    alive "$pid" || return 1
    sleep 0.1
  done
  return 1
}

# With STATION_CUPS_OWNER=<pid>, stops the server once that process has ended.
watch_owner() {
  [ -n "${STATION_CUPS_OWNER:-}" ] || return 0
  local owner="$STATION_CUPS_OWNER" cupsd_pid
  cupsd_pid="$(cat "$state/cupsd.pid")"
  (
    while alive "$owner" && alive "$cupsd_pid"; do sleep 1; done
    stop "$cupsd_pid"
  ) </dev/null >/dev/null 2>&1 &
}

case "$cmd" in
  stop) stop; exit 0 ;;
  resume)
    state="$(cd "$state" && pwd)"
    port="$(sed -n 's/^Listen 127\.0\.0\.1://p' "$state/conf/cupsd.conf")"
    [ -n "$port" ] || { echo "no print server was started in $state" >&2; exit 1; }
    if [ -f "$state/cupsd.pid" ] && kill -0 "$(cat "$state/cupsd.pid")" 2>/dev/null; then
      echo "CUPS_SERVER=127.0.0.1:$port"
      exit 0
    fi
    stop
    launch || { stop; echo "cupsd did not start again; see $state/log" >&2; exit 1; }
    watch_owner
    echo "CUPS_SERVER=127.0.0.1:$port"
    exit 0 ;;
  start) ;;
  *) echo "unknown command $cmd" >&2; exit 2 ;;
esac
out="${3:-}"
[ -n "$out" ] || { echo "start needs OUT_DIR" >&2; exit 2; }
command -v cupsd >/dev/null || { echo "cupsd is not installed (scripts/setup-deps.sh installs it)" >&2; exit 1; }
stop
mkdir -p "$state" "$out"
state="$(cd "$state" && pwd)"
out="$(cd "$out" && pwd)"
mkdir -p "$state"/{conf/ppd,spool/tmp,cache,log,run,bin/backend}
chmod 0755 "$state" "$state/bin" "$state/bin/backend"

# The system's filters and helpers, and our own backend beside the usual ones.
for part in cgi-bin daemon driver filter monitor notifier; do
  [ -e "/usr/lib/cups/$part" ] && ln -sfn "/usr/lib/cups/$part" "$state/bin/$part"
done
install -m 0700 "$here/pdf-folder-backend" "$state/bin/backend/pdf-folder"

user_line=""
if [ "$(id -u)" -eq 0 ]; then
  # cupsd as root runs filters as an unprivileged user; the backend stays root
  # (mode 0700), so the output folder needs no special rights.
  user_line="User lp
Group lp"
fi
cat >"$state/conf/cups-files.conf" <<CONF
ServerRoot $state/conf
ServerBin $state/bin
RequestRoot $state/spool
TempDir $state/spool/tmp
CacheDir $state/cache
StateDir $state/run
ErrorLog $state/log/error_log
AccessLog $state/log/access_log
PageLog $state/log/page_log
FileDevice No
SystemGroup root $(id -gn)
$user_line
CONF

started=""
for attempt in 1 2 3 4 5 6; do
  port=$(( 20000 + (RANDOM % 20000) ))
  cat >"$state/conf/cupsd.conf" <<CONF
Listen 127.0.0.1:$port
Browsing No
BrowseLocalProtocols none
DefaultAuthType None
LogLevel warn
WebInterface No
MaxJobs 10000
PreserveJobHistory Yes
PreserveJobFiles No
<Location />
  Order allow,deny
  Allow from 127.0.0.1
</Location>
<Location /admin>
  Order allow,deny
  Allow from 127.0.0.1
</Location>
<Policy default>
  <Limit All>
    Order allow,deny
    Allow from 127.0.0.1
  </Limit>
</Policy>
CONF
  if launch; then started=1; break; fi
  stop
done
[ -n "$started" ] || { echo "cupsd did not start; see $state/log" >&2; cat "$state/log/"* >&2 || true; exit 1; }

watch_owner

server="127.0.0.1:$port"
lpadmin -h "$server" -p "$queue" -E -v "pdf-folder:$out" -m raw 2>/dev/null
lpadmin -h "$server" -d "$queue"
echo "CUPS_SERVER=$server"
