// Benchmarks of the gate ledger: what Post() costs the lane's thread, a
// durable print record cycle (three commits to disk), and the searches of the
// ledger window on two years of rows (730 days x 500 events = 365,000 rows).
//
// The two-year ledger is generated once into /tmp/gs-ledger-bench-365k.db
// (about a minute) and used again by later runs while it holds the rows.

#include "ledger/LedgerStore.h"
#include "ledger/LedgerWriter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::int64_t kDay = 24LL * 3600 * 1000;
// 730 days times 500 rows gives the 365,000 rows BigLedger() checks for before it reuses the file.
constexpr int kDays = 730;
constexpr int kRowsPerDay = 500;
constexpr std::int64_t kFirstDay = 1672531200000LL;  // 2023-01-01 00:00 UTC
// Shared across runs and processes, and reused whenever it holds that row count. Changing
// LaneEntry, the seed or the time layout therefore does not rebuild it; delete the file and its
// -wal and -shm side files to get new rows.
const char* const kBigLedger = "/tmp/gs-ledger-bench-365k.db";

// One folder per benchmark and process id, emptied first, so leftovers of an earlier process with
// the same id never mix into a measurement.
std::string TempFolder(const char* name) {
    const std::string folder = "/tmp/gs-ledger-bench-" + std::string(name) + "-" + std::to_string(::getpid());
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

// The plates of the trucks that come: 3,000 of them, most again and again.
std::string Plate(int n) {
    static const char* const provinces[] = {"皖", "苏", "沪", "浙", "鲁"};
    static const char letters[] = "ABCDEFGH";
    char digits[8];
    // 7919 and 100000 share no factor, so each n from 0 to 2999 gets its own five digits and the
    // 3,000 plates are distinct. %05d pads, so 7 becomes 00007.
    std::snprintf(digits, sizeof digits, "%05d", (n * 7919) % 100000);
    // The province is n % 5 and the letter n % 8, so a province and letter pair comes back every
    // 40 plates. For example, 苏 (n % 5 == 1) with C (n % 8 == 2) is n = 26, 66, and so on: 75 of
    // the 3,000.
    return std::string(provinces[n % 5]) + letters[n % 8] + digits;
}

// An event as a lane writes it, of the kinds a working day has.
gs::LedgerEntry LaneEntry(std::mt19937& random, std::int64_t timeMs) {
    static const char* const cameras[] = {"entry1", "entry2", "exit1", "exit2"};
    gs::LedgerEntry e;
    e.timeMs = timeMs;
    // The draws come in a fixed order (kind, plate, camera and address for camera rows, then grid,
    // detail, delivery number and delay), so a seed rebuilds the same rows only while that order
    // stays.
    const int kind = static_cast<int>(random() % 100);
    const int plate = static_cast<int>(random() % 3000);
    e.plate = Plate(plate);
    e.colour = "黄";
    // Kinds 0 to 2, about 3 rows in 100, have no camera, so they get no barrier, delay or pictures
    // below.
    if (kind < 3) {  // the operator's buttons and reprints
        e.outcome = kind == 0 ? gs::LedgerOutcome::kManualEntry
                              : kind == 1 ? gs::LedgerOutcome::kManualExit : gs::LedgerOutcome::kReprint;
        e.account = "admin";
    } else {
        e.camera = cameras[random() % 4];
        e.cameraAddress = "192.168.1." + std::to_string(20 + random() % 4);
        const bool entry = e.camera.compare(0, 5, "entry") == 0;
        // For entry cameras, kind 3 to 59 is entered, 60 to 74 duplicate, 75 to 84 printed before,
        // and 85 to 99 not registered; exit cameras split at 80 between departed and other.
        e.outcome = entry ? (kind < 60 ? gs::LedgerOutcome::kEntered
                                       : kind < 75 ? gs::LedgerOutcome::kDuplicate
                                                   : kind < 85 ? gs::LedgerOutcome::kPrintedBefore
                                                               : gs::LedgerOutcome::kNotRegistered)
                          : (kind < 80 ? gs::LedgerOutcome::kExitDeparted : gs::LedgerOutcome::kExitOther);
    }
    e.gridNumber = static_cast<int>(random() % 300);
    e.detailId = std::to_string(1790000000000000000LL + static_cast<std::int64_t>(random() % 100000000));
    e.deliverNo = "SH" + std::to_string(20230000 + random() % 10000);
    e.outcomeText = e.plate + " 登记成功";
    e.emission = gs::EmissionCheck::kPassed;
    e.consignor = "澄岭炼铁分厂";
    e.print = gs::PrintResult::kPrinted;
    e.report = gs::ReportResult::kReported;
    if (!e.camera.empty()) {
        e.barriers = {{e.camera, timeMs + 150}};
        e.eventToBarrierMs = 150.0 + static_cast<double>(random() % 1000) / 10.0;
        e.pictures = {"Log/Picture/" + e.camera + "/" + std::to_string(timeMs) + ".jpg",
                      "Log/Picture/" + e.camera + "/" + std::to_string(timeMs) + "_plate.jpg"};
    }
    return e;
}

std::uint64_t FileBytes(const std::string& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return ec ? 0 : size;
}

// The two-year ledger, generated when missing or incomplete.
const std::string& BigLedger() {
    // A function-local static, so the lambda runs once per process on the first benchmark that
    // needs the ledger, and later calls return the stored path.
    static const std::string path = [] {
        const std::int64_t rows = static_cast<std::int64_t>(kDays) * kRowsPerDay;
        std::string error;
        {
            // Opened in its own scope, so the read-only handle is closed before the files are
            // removed below.
            auto store = gs::LedgerStore::Open(kBigLedger, gs::LedgerStore::Access::kReadOnly, error);
            // Only the row count is checked; a failed open or any other count rebuilds the file.
            if (store && store->Count(gs::LedgerFilter{}) == rows)
                return std::string(kBigLedger);
        }
        // The side files go with the main one, so the new database does not pick up a stale log.
        for (const char* suffix : {"", "-wal", "-shm"})
            std::filesystem::remove(std::string(kBigLedger) + suffix);
        const auto start = Clock::now();
        auto store = gs::LedgerStore::Open(kBigLedger, gs::LedgerStore::Access::kReadWrite, error);
        if (!store) {
            std::fprintf(stderr, "cannot create %s: %s\n", kBigLedger, error.c_str());
            std::exit(1);
        }
        std::mt19937 random(20230101);
        for (int day = 0; day < kDays; ++day) {
            std::vector<gs::LedgerEntry> entries;
            // Row i of a day sits i x 100,800 ms after 06:00, so row 499 lands 50,299,200 ms later
            // at 19:58:19.2, and no row reaches midnight. Each day's 500 rows go in one AppendAll
            // call.
            entries.reserve(kRowsPerDay);
            // The day's events between 06:00 and 20:00, in order.
            for (int i = 0; i < kRowsPerDay; ++i)
                entries.push_back(LaneEntry(random, kFirstDay + day * kDay + 6 * 3600000LL + i * 100800LL));
            if (!store->AppendAll(entries, error)) {
                std::fprintf(stderr, "cannot fill %s: %s\n", kBigLedger, error.c_str());
                std::exit(1);
            }
        }
        std::fprintf(stderr, "generated %s (%lld rows) in %.1f s\n", kBigLedger, static_cast<long long>(rows),
                     std::chrono::duration<double>(Clock::now() - start).count());
        return std::string(kBigLedger);
    }();
    return path;
}

// Each big-ledger benchmark opens its own read-only store; a failure ends the process, since none
// of them can run without it.
std::unique_ptr<gs::LedgerStore> OpenBig() {
    std::string error;
    auto store = gs::LedgerStore::Open(BigLedger(), gs::LedgerStore::Access::kReadOnly, error);
    if (!store) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::exit(1);
    }
    return store;
}

// Sorts the samples in place and takes the element at q x size, truncated and capped at the last;
// with 20,000 samples the median is element 10,000. No counters are added when no sample was
// taken.
void ReportDistribution(benchmark::State& state, std::vector<double>& samples, const char* unit) {
    if (samples.empty())
        return;
    std::sort(samples.begin(), samples.end());
    auto at = [&samples](double q) {
        return samples[std::min(samples.size() - 1, static_cast<std::size_t>(q * samples.size()))];
    };
    state.counters[std::string("median_") + unit] = at(0.5);
    state.counters[std::string("p99_") + unit] = at(0.99);
    state.counters[std::string("max_") + unit] = samples.back();
}

// What a lane pays to hand a row to the writer, while the writer writes.
void BM_Post(benchmark::State& state) {
    const std::string folder = TempFolder("post");
    std::mt19937 random(1);
    const gs::LedgerEntry proto = LaneEntry(random, kFirstDay);
    std::vector<double> samples;
    // max_iterations comes from the registered 20,000, so push_back does not reallocate inside the
    // timed loop.
    samples.reserve(static_cast<std::size_t>(state.max_iterations));
    {
        // The writer lives in this scope, so its destructor has run before the folder is removed.
        gs::LedgerWriter writer(folder + "/ledger.db", {});
        for (auto _ : state) {
            gs::LedgerEntry entry = proto;  // the lane builds its row before
            const auto start = Clock::now();
            writer.Post(std::move(entry));
            samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        }
        // write_errors is read only after the queued rows have had up to 60 s to be written.
        writer.WaitIdle(std::chrono::seconds(60));
        state.counters["write_errors"] = static_cast<double>(writer.WriteErrors());
    }
    ReportDistribution(state, samples, "us");
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_Post)->Iterations(20000)->Unit(benchmark::kMicrosecond);

// BeginPrint, MarkPrinted and MarkReported of one note: three durable commits.
void BM_PrintRecordCycle(benchmark::State& state) {
    const std::string folder = TempFolder("print");
    std::string error;
    auto store = gs::LedgerStore::Open(folder + "/ledger.db", gs::LedgerStore::Access::kReadWrite, error);
    if (!store) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::vector<double> samples;
    int n = 0;
    for (auto _ : state) {
        gs::PrintRecord record;
        // n++ gives each record a key of its own, so no BeginPrint meets an earlier key; beganMs
        // uses n after the increment.
        record.key = {std::to_string(1790000000000000000LL + n++), "皖E12345"};
        record.beganMs = kFirstDay + n;
        record.deliverNo = "SH20230001";
        // The timer spans all three calls, and a failing cycle's time is still pushed before the
        // skip.
        const auto start = Clock::now();
        bool ok = store->BeginPrint(record, error);
        ok = ok && store->MarkPrinted(record.key, "2023-01-01 08:00:00", error);
        ok = ok && store->MarkReported(record.key, error);
        samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (!ok) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
    ReportDistribution(state, samples, "ms");
    store.reset();
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_PrintRecordCycle)->Unit(benchmark::kMillisecond)->UseRealTime();

// One batch of the writer (kBatch rows, one durable transaction).
void BM_AppendBatch(benchmark::State& state) {
    const std::string folder = TempFolder("append");
    std::string error;
    auto store = gs::LedgerStore::Open(folder + "/ledger.db", gs::LedgerStore::Access::kReadWrite, error);
    std::mt19937 random(2);
    const auto rows = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        // Building the rows is left out of the timing. Each iteration's rows reuse the times
        // kFirstDay + 0, 1, 2 and so on of the earlier ones.
        state.PauseTiming();
        std::vector<gs::LedgerEntry> entries;
        for (std::size_t i = 0; i < rows; ++i)
            entries.push_back(LaneEntry(random, kFirstDay + static_cast<std::int64_t>(i)));
        state.ResumeTiming();
        if (!store->AppendAll(entries, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
    // Items are rows, so the rate reads as rows per second: 10 iterations of Arg 256 report 2,560
    // items.
    state.SetItemsProcessed(state.iterations() * state.range(0));
    store.reset();
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_AppendBatch)->Arg(1)->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BigLedgerSize(benchmark::State& state) {
    auto store = OpenBig();
    std::int64_t rows = 0;
    for (auto _ : state)
        rows = store->Count(gs::LedgerFilter{});
    state.counters["rows"] = static_cast<double>(rows);
    // The size adds the main file and its -wal file, while bytes_per_row divides the main file
    // alone; the rows > 0 guard avoids a division by zero on an empty ledger.
    state.counters["db_MB"] = static_cast<double>(FileBytes(BigLedger()) + FileBytes(BigLedger() + "-wal")) / 1e6;
    state.counters["bytes_per_row"] =
        rows > 0 ? static_cast<double>(FileBytes(BigLedger())) / static_cast<double>(rows) : 0.0;
}
BENCHMARK(BM_BigLedgerSize)->Unit(benchmark::kMillisecond)->Iterations(3);

// The plate searches of the ledger window (limit 5000): a whole plate, a
// part many plates have, a part no plate has (the whole ledger is read).
const char* const kPlateParts[] = {"E12345", "12", "苏C", "京Z999"};

void BM_SearchPlatePart(benchmark::State& state) {
    auto store = OpenBig();
    gs::LedgerFilter filter;
    // Plate(1234) is 鲁C72046 (1234 % 5 = 4, 1234 % 8 = 2, 1234 x 7919 % 100000 = 72046), and
    // dropping the province's three UTF-8 bytes leaves C72046.
    filter.platePart = Plate(1234).substr(3);  // a whole plate but its province: "A" + digits
    if (state.range(0) > 0)
        filter.platePart = kPlateParts[state.range(0)];
    std::size_t found = 0;
    for (auto _ : state) {
        found = store->Search(filter, 5000).size();
        benchmark::DoNotOptimize(found);
    }
    state.SetLabel(filter.platePart);
    state.counters["rows_found"] = static_cast<double>(found);
}
BENCHMARK(BM_SearchPlatePart)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_CountPlatePart(benchmark::State& state) {
    auto store = OpenBig();
    gs::LedgerFilter filter;
    filter.platePart = Plate(1234).substr(3);
    if (state.range(0) > 0)
        filter.platePart = kPlateParts[state.range(0)];
    std::int64_t count = 0;
    for (auto _ : state)
        count = store->Count(filter);
    state.SetLabel(filter.platePart);
    state.counters["count"] = static_cast<double>(count);
}
BENCHMARK(BM_CountPlatePart)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// One day of the ledger (500 rows), as the window opens it.
void BM_SearchOneDay(benchmark::State& state) {
    auto store = OpenBig();
    gs::LedgerFilter filter;
    // Day 400 of the ledger. Its 500 rows all lie between 06:00 and 20:00, so this range holds
    // them whichever end is inclusive.
    filter.fromMs = kFirstDay + 400 * kDay;
    filter.toMs = filter.fromMs + kDay;
    std::size_t found = 0;
    for (auto _ : state) {
        found = store->Search(filter, 5000).size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["rows_found"] = static_cast<double>(found);
}
BENCHMARK(BM_SearchOneDay)->Unit(benchmark::kMillisecond);

void BM_CountOneDayOfACamera(benchmark::State& state) {
    auto store = OpenBig();
    gs::LedgerFilter filter;
    filter.fromMs = kFirstDay + 400 * kDay;
    filter.toMs = filter.fromMs + kDay;
    // About 97 rows in 100 have a camera, spread over four cameras, so the count should be near
    // 500 x 0.97 / 4, about 121.
    filter.camera = "entry1";
    std::int64_t count = 0;
    for (auto _ : state)
        count = store->Count(filter);
    state.counters["count"] = static_cast<double>(count);
}
BENCHMARK(BM_CountOneDayOfACamera)->Unit(benchmark::kMillisecond);

// The newest 5000 rows without a filter (the window's first view).
void BM_SearchNewest(benchmark::State& state) {
    auto store = OpenBig();
    std::size_t found = 0;
    for (auto _ : state) {
        found = store->Search(gs::LedgerFilter{}, 5000).size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["rows_found"] = static_cast<double>(found);
}
BENCHMARK(BM_SearchNewest)->Unit(benchmark::kMillisecond);

// The whole chain checked (gate-station --ledger-verify).
void BM_VerifyTwoYears(benchmark::State& state) {
    auto store = OpenBig();
    std::int64_t rows = 0;
    for (auto _ : state) {
        // A broken chain skips with Verify's reason; rows keeps the count from the last intact
        // check.
        const gs::LedgerVerification check = store->Verify();
        if (!check.intact) {
            state.SkipWithError(check.reason.c_str());
            break;
        }
        rows = check.rowsChecked;
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_VerifyTwoYears)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
