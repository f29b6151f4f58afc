#!/usr/bin/env bash
# Every performance figure of the station in one run on the simulated site:
# plate event to barrier (identified vehicle, full entry on a 3000-row day),
# the entry polling, the grid reload, the office's cold and warm prints, the
# memory of the station and of its office, the processor share of four live
# pictures, and the camera events. Each workflow's time is split into the
# station's own part and the backend simulator's and the office's parts.
#
# Usage: bench/measure-all.sh [build-dir] [output-dir]
# Writes each program's raw output and summary.md (a markdown table with the
# command that reproduces each row) into output-dir (default <build-dir>/perf)
# and prints the summary. Takes about five minutes. The figures depend on the
# machine's load: run it when the machine is otherwise idle.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
build="${1:-build}"
out="${2:-$build/perf}"
mkdir -p "$out"
export QT_QPA_PLATFORM=offscreen

{
  echo "date: $(date '+%Y-%m-%d %H:%M %Z')"
  echo "cores: $(nproc)"
  echo "cpu: $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)"
  echo "memory: $(awk '/^MemTotal/ {printf "%.1f GiB", $2 / 1048576}' /proc/meminfo)"
  echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
} >"$out/machine.txt"

# run <name> <command...>: the command's output into <name>.out, its errors
# into <name>.err; a failed program is noted and the run goes on.
run() {
  local name="$1"
  shift
  echo "== $name: $*" >&2
  "$@" >"$out/$name.out" 2>"$out/$name.err" || echo "$name failed (exit $?), see $out/$name.err" >&2
  echo "load after $name: $(cut -d' ' -f1-3 /proc/loadavg)" >>"$out/machine.txt"
}

run lane "$build/bench/app/lane_entry_bench" --benchmark_format=json
run grid "$build/bench/app/station_grid_bench" --benchmark_format=json
run backend "$build/bench/backend/backend_bench" --benchmark_format=json \
  '--benchmark_filter=BM_ReadDetailList3000|BM_RoundTripGetCountCar'
run camera "$build/bench/camera/camera_bench" --benchmark_format=json \
  '--benchmark_filter=BM_SinglePlateLatency|BM_PlateEventsFromFourCameras|BM_BurstFromACameraAnsweringLate'
run preview "$build/bench/camera/camera_preview_cpu" "$build/tools/camera-sim/gate-camera-sim" 10
run office "$build/bench/delivery/office_print_bench" 200
run memory bash bench/station-memory.sh "$build" 10

python3 - "$out" "$build" >"$out/summary.md" <<'PY'
import json, re, sys

out, build = sys.argv[1], sys.argv[2]

def text(name):
    try:
        return open(f"{out}/{name}.out", encoding="utf-8").read()
    except OSError:
        return ""

def bench(name):
    try:
        entries = json.loads(text(name))["benchmarks"]
    except (ValueError, KeyError):
        return {}
    # Each under its name ("BM_X/min_time:3.000" is BM_X) and, for one size of
    # several, under its name and size too ("BM_X/20000/min_time:3.000" is BM_X/20000).
    found = {}
    for e in entries:
        parts = e["name"].split("/")
        found[parts[0]] = e
        if len(parts) > 1 and parts[1].isdigit():
            found["/".join(parts[:2])] = e
    return found

def find(name, pattern):
    m = re.search(pattern, text(name))
    if not m:
        raise LookupError(f"{name}: no '{pattern}'")
    return [float(g) for g in m.groups()]

def ms(v):
    return f"{v:.1f} ms" if v < 100 else f"{v:.0f} ms"

def share(part, whole):
    return f"{100 * part / whole:.0f}%" if whole > 0 else "–"

rows = []

def row(what, command, fill):
    try:
        figure, station, backend, office = fill()
    except (LookupError, KeyError, ValueError, ZeroDivisionError) as e:
        figure, station, backend, office = f"not measured ({e})", "", "", ""
    rows.append((what, figure, station, backend, office, f"`{command}`"))

lane, grid, back, cam = bench("lane"), bench("grid"), bench("backend"), bench("camera")

def split(b):
    """A workflow split at the backend: figure, station part, backend part."""
    figure = f"median {ms(b['total_median_ms'])}, p95 {ms(b['total_p95_ms'])}"
    station = (f"{ms(b['station_median_ms'])} median, p95 {ms(b['station_p95_ms'])} "
               f"({b['station_share_pct']:.0f}% of all time)")
    backend = f"{ms(b['backend_median_ms'])} median, p95 {ms(b['backend_p95_ms'])}"
    return figure, station, backend

def lane_row(key, office):
    def fill():
        return (*split(lane[key]), office)
    return fill

B = f"{build}/bench"
row("identified plate: event to barrier command", f"{B}/app/lane_entry_bench --benchmark_filter=BM_IdentifiedPlateToBarrier",
    lane_row("BM_IdentifiedPlateToBarrier", "none"))
row("full entry on a 3000-row day: event to barrier command (recording office)",
    f"{B}/app/lane_entry_bench --benchmark_filter=BM_FullEntryToBarrier",
    lane_row("BM_FullEntryToBarrier", "recording office, inside the station's part (next to nothing)"))

def full_entry_real_office():
    b = lane["BM_FullEntryToBarrier"]
    office = find("office", r"window thread blocked: median (\d+) ms, p95 (\d+) ms")[0]
    own = find("office", r"processor time per print: station side ([\d.]+) ms")[0]
    station, backend = b["station_median_ms"], b["backend_median_ms"]
    whole = station + backend + office
    return (f"≈ {ms(whole)} (sum of medians)",
            f"{ms(station)} ({share(station, whole)}), plus {ms(own)} of processor time in the office bridge",
            f"{ms(backend)} ({share(backend, whole)})",
            f"warm print {ms(office)} ({share(office, whole)})")
row("full entry with the real office (estimate: the row above plus a warm print)",
    f"{B}/app/lane_entry_bench --benchmark_filter=BM_FullEntryToBarrier; {B}/delivery/office_print_bench",
    full_entry_real_office)
row("entry polling: one tick for a plate not registered (two looks)",
    f"{B}/app/lane_entry_bench --benchmark_filter=BM_PollingTick", lane_row("BM_PollingTick", "none"))

def grid_row(key):
    def fill():
        b = grid[key]
        return (*split(b), "none")
    return fill
row("grid reload over HTTP, 3000 rows", f"{B}/app/station_grid_bench --benchmark_filter=BM_RefreshDeliveryGrid",
    grid_row("BM_RefreshDeliveryGrid"))
row("grid reload over HTTP and first paint, 3000 rows",
    f"{B}/app/station_grid_bench --benchmark_filter=BM_RefreshAndFirstPaint", grid_row("BM_RefreshAndFirstPaint"))

def station_part(size):
    def fill():
        b = grid[f"BM_StationPartOfReload/{size}"]
        return (f"mean {ms(b['real_time'])} ({b['cpu_time']:.1f} ms processor), {b['us_per_row']:.2f} µs a row",
                f"all: read {b['read_ms']:.1f}, log {b['log_ms']:.1f}, fill {b['fill_ms']:.1f}, "
                f"paint {b['paint_ms']:.1f} ms; {b['allocs']:.0f} allocations", "none (captured reply)", "none")
    return fill
for size in (3000, 10000, 20000):
    row(f"station's part of a grid reload (captured reply, {size} rows)",
        f"{B}/app/station_grid_bench --benchmark_filter=BM_StationPartOfReload/{size}", station_part(size))

def read_reply():
    b = back["BM_ReadDetailList3000"]
    return (f"mean {ms(b['real_time'])}", f"all; {b['allocs_per_read']:.0f} allocations", "none", "none")
row("reading a 3000-row detail list reply", f"{B}/backend/backend_bench --benchmark_filter=BM_ReadDetailList3000",
    read_reply)

def round_trip():
    b = back["BM_RoundTripGetCountCar"]
    return (f"median {b['median_us']:.0f} µs, p99 {b['p99_us']:.0f} µs", "client and simulator together", "", "none")
row("one backend round trip on loopback (GetCountCar)",
    f"{B}/backend/backend_bench --benchmark_filter=BM_RoundTripGetCountCar", round_trip)

def cold_start():
    fresh, kept = find("office", r"cold start \(fresh profile\): (\d+) ms")[0], find("office", r"cold start \(profile kept\): (\d+) ms")[0]
    first = find("office", r"first print of a fresh office, window thread blocked: (\d+) ms")[0]
    return (f"start {ms(fresh)} fresh profile, {ms(kept)} kept profile; first print {ms(first)}",
            "in the background at start-up (`Warm()`)", "none", "all of it (the office starting)")
row("cold office: start and first print", f"{B}/delivery/office_print_bench", cold_start)

def warm_print():
    median, p95 = find("office", r"window thread blocked: median (\d+) ms, p95 (\d+) ms")
    pdf_median, pdf_p95 = find("office", r"until the PDF is written: median (\d+) ms, p95 (\d+) ms")
    own, office = find("office", r"processor time per print: station side ([\d.]+) ms, office ([\d.]+) ms")
    return (f"window blocked median {ms(median)}, p95 {ms(p95)}; PDF written: median {ms(pdf_median)}, p95 {ms(pdf_p95)}",
            f"{ms(own)} processor time per print ({share(own, median)} of the blocked time)", "none",
            f"{ms(office)} processor time per print in the office; the rest is waiting on the office and CUPS")
row("warm print of a delivery note (20 prints)", f"{B}/delivery/office_print_bench", warm_print)

def office_growth():
    first, after, more = find("office", r"office resident memory: ([\d.]+) MiB after 22 prints, ([\d.]+) MiB after (\d+) more")
    return (f"{first:.0f} MiB after 22 prints, {after:.0f} MiB after {more:.0f} more", "", "", "all of it")
row("office memory over many prints", f"{B}/delivery/office_print_bench 200", office_growth)

def station_memory():
    rss, peak = find("memory", r"station VmRSS: (\d+) kB \(peak VmHWM (\d+) kB\)")
    after = find("memory", r"warm prints: station VmRSS (\d+) kB")[0]
    return (f"{rss / 1024:.0f} MiB resident (peak {peak / 1024:.0f} MiB); {after / 1024:.0f} MiB after the warm prints",
            "all of it", "separate process", "separate processes (next row)")
row("station memory: 3000 rows, four live pictures at 10 fps", "bash bench/station-memory.sh build 10", station_memory)

def office_memory():
    before, count_before = find("memory", r"office before prints \(warmed at start-up\): (\d+) kB in (\d+) processes")
    printed, prints = find("memory", r"notes printed: (\d+) of (\d+)")
    after, count_after = find("memory", r"warm prints: station VmRSS \d+ kB, office (\d+) kB in (\d+) processes")
    return (f"{before / 1024:.0f} MiB warmed ({count_before:.0f} processes), {after / 1024:.0f} MiB after "
            f"{printed:.0f} of {prints:.0f} warm prints ({count_after:.0f} processes)", "", "", "all of it")
row("office memory: the station's child processes", "bash bench/station-memory.sh build 10", office_memory)

def station_cpu():
    station = find("memory", r"station CPU over 10 s: ([\d.]+)% of one core")[0]
    sim = find("memory", r"camera simulator CPU over 10 s: ([\d.]+)% of one core")[0]
    return (f"station {station:.1f}% of one core", f"{station:.1f}% (receiving, decoding, painting)",
            f"camera simulator {sim:.1f}% (drawing and encoding)", "idle")
row("live pictures: whole station, four at 10 fps, 3000 rows (Xvfb)", "bash bench/station-memory.sh build 10",
    station_cpu)

def preview_cpu():
    frames, fps = find("preview", r"(\d+) frames \(([\d.]+) fps")
    station = find("preview", r"station side CPU: ([\d.]+)%")[0]
    sim = find("preview", r"simulator CPU: +([\d.]+)%")[0]
    return (f"{fps:.1f} frames/s received", f"{station:.2f}% of one core (camera layer only)",
            f"camera simulator {sim:.1f}%", "none")
row("live pictures: camera layer alone, four at 10 fps",
    f"{B}/camera/camera_preview_cpu {build}/tools/camera-sim/gate-camera-sim 10", preview_cpu)

def single_plate():
    b = cam["BM_SinglePlateLatency"]
    return (f"p50 {b['p50_us']:.0f} µs, p99 {b['p99_us']:.0f} µs", "camera link to the window's queue", "none", "none")
row("one plate event, camera to window thread", f"{B}/camera/camera_bench --benchmark_filter=BM_SinglePlateLatency",
    single_plate)

def four_cameras():
    b = cam["BM_PlateEventsFromFourCameras"]
    return (f"{b['items_per_second'] / 1000:.1f}k events/s; p50 {b['burst_p50_us'] / 1000:.1f} ms, "
            f"p99 {b['burst_p99_us'] / 1000:.1f} ms", "camera link to the window's queue", "none", "none")
row("four cameras × 50 events at once", f"{B}/camera/camera_bench --benchmark_filter=BM_PlateEventsFromFourCameras",
    four_cameras)

def late_camera():
    b = cam["BM_BurstFromACameraAnsweringLate"]
    return (f"{b['real_time']:.0f} ms for the burst; p50 {b['p50_us'] / 1000:.0f} ms, max {b['max_us'] / 1000:.0f} ms",
            "camera link to the window's queue", "camera answering after 300 ms", "none")
row("40 events × 2 MB from a camera answering late",
    f"{B}/camera/camera_bench --benchmark_filter=BM_BurstFromACameraAnsweringLate", late_camera)

machine = open(f"{out}/machine.txt", encoding="utf-8").read().strip().splitlines()
print("| " + " | ".join(["what", "figure", "station's own part", "backend / simulators", "office / printer",
                         "command"]) + " |")
print("|---|---|---|---|---|---|")
for r in rows:
    print("| " + " | ".join(r) + " |")
print()
for line in machine:
    print(f"- {line}")
PY
cat "$out/summary.md"
