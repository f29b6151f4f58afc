// How long the station takes to load a busy day (3000 delivery details) from
// the backend simulator into its grid, and to paint the grid afterwards; and
// the station's own part of that reload, from a reply captured once, without
// the simulator's work and the HTTP exchange. The reloads over HTTP also
// split each run into the backend simulator's time and the station's
// (SplitSamples.h).
#include "AllocationCount.h"
#include "BusyDay.h"
#include "SplitSamples.h"
#include "app/core/StationCore.h"
#include "app/ui/TFrmMain_Tollix.h"
#include "backend/Backend.h"
#include "util/AppDir.h"
#include "util/DebugLog.h"
#include "util/TextFile.h"
#include "util/grid/StringGridView.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <QApplication>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

// The grid benchmarks print nothing.
class NoOffice : public gs::OfficeLauncher {
  public:
    std::unique_ptr<gs::SpreadsheetApplication> CreateApplication() override {
        throw gs::SpreadsheetError("no office in the benchmark");
    }
};

// The repository's seed day with its details repeated until the day holds
// kBusyDetails open deliveries.
nlohmann::ordered_json RepeatedSeedDetail(const nlohmann::ordered_json& seedDetails, int i) {
    nlohmann::ordered_json d = seedDetails[static_cast<size_t>(i) % seedDetails.size()];
    d["dayOffset"] = 0;
    d["flag"] = i % 3 == 0 ? "1" : "0";
    d["carNumber"] = "皖E" + std::to_string(10000 + i);
    return d;
}

struct Site : gs::bench::BusyDay {
    Site() : BusyDay(RepeatedSeedDetail) {}
    void Configure(gs::StationCore& core) const {
        core.Settings().serverIp = backend->BaseUrl();
        core.Settings().userNo = "gate01";
        core.Settings().password = "123456";
    }
};

void BM_RefreshDeliveryGrid(benchmark::State& state) {
    Site site;
    NoOffice office;
    gs::StationCore core(office);
    site.Configure(core);
    core.ckb1Click();  // the first reload logs in
    gs::bench::SplitSamples samples;
    for (auto _ : state) {
        const auto answering = site.backend->AnsweringTime();
        const auto started = std::chrono::steady_clock::now();
        core.ckb1Click();
        benchmark::DoNotOptimize(core.Grid().DataRowCount());
        samples.Add(gs::bench::Ms(std::chrono::steady_clock::now() - started),
                    gs::bench::Ms(site.backend->AnsweringTime() - answering));
    }
    samples.Report(state);
    state.counters["rows"] = core.Grid().DataRowCount();
}
BENCHMARK(BM_RefreshDeliveryGrid)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_RefreshAndFirstPaint(benchmark::State& state) {
    Site site;
    NoOffice office;
    gs::StationCore core(office);
    gs::TFrmMain_Tollix window(core);
    site.Configure(core);
    core.ckb1Click();  // the first reload logs in
    window.resize(1442, 800);
    window.show();
    gs::bench::SplitSamples samples;
    for (auto _ : state) {
        const auto answering = site.backend->AnsweringTime();
        const auto started = std::chrono::steady_clock::now();
        core.ckb1Click();
        QApplication::processEvents();
        benchmark::DoNotOptimize(window.Grid()->grab());
        samples.Add(gs::bench::Ms(std::chrono::steady_clock::now() - started),
                    gs::bench::Ms(site.backend->AnsweringTime() - answering));
    }
    samples.Report(state);
    state.counters["rows"] = core.Grid().DataRowCount();
}
BENCHMARK(BM_RefreshAndFirstPaint)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The reply of the day's list as the station receives it.
std::string CaptureListReply(const Site& site) {
    gs::BackendContext ctx;
    ctx.ServerAddress = site.backend->BaseUrl();
    ctx.UserNo = "gate01";
    ctx.Password = "123456";
    return gs::GetDetailDeliverList(ctx, ctx.ServerAddress, "", "0", "1", "");
}

// Milliseconds a step took, added to a running total.
class StepClock {
  public:
    void Lap(double& total) {
        const auto now = std::chrono::steady_clock::now();
        total += std::chrono::duration<double, std::milli>(now - last_).count();
        last_ = now;
    }
    void Start() { last_ = std::chrono::steady_clock::now(); }

  private:
    std::chrono::steady_clock::time_point last_;
};

// One reload as the window thread does it once the reply is in: read the
// reply (code check and rows), write it to the "printShipList" log, load the
// grid, lay it out and paint it.
// The captured reply with its list grown to rows details: the day's rows
// repeated, each copy with a plate and ids of its own.
std::string ReplyWithRows(const std::string& captured, int rows) {
    nlohmann::ordered_json reply = nlohmann::ordered_json::parse(captured);
    nlohmann::ordered_json& list = reply["result"]["list"];
    const nlohmann::ordered_json day = list;
    for (int i = static_cast<int>(day.size()); i < rows; ++i) {
        nlohmann::ordered_json d = day[static_cast<size_t>(i) % day.size()];
        d["carNumber"] = "皖F" + std::to_string(10000 + i);
        d["detailId"] = std::to_string(900000 + i);
        d["id"] = std::to_string(800000 + i);
        list.push_back(std::move(d));
    }
    return reply.dump();
}

void BM_StationPartOfReload(benchmark::State& state) {
    Site site;
    const auto rows = static_cast<int>(state.range(0));
    const std::string reply = ReplyWithRows(CaptureListReply(site), rows);
    NoOffice office;
    gs::StationCore core(office);
    gs::TFrmMain_Tollix window(core);
    window.resize(1442, 800);
    window.show();
    QApplication::processEvents();
    const QString imageUrl = QStringLiteral("http://127.0.0.1/pics/");
    double readMs = 0, logMs = 0, fillMs = 0, paintMs = 0;
    long long allocations = 0;
    StepClock clock;
    for (auto _ : state) {
        const long long before = gs::bench::AllocationCount();
        clock.Start();
        gs::StationGrid& grid = core.Grid();
        grid.ClearDataRows();
        gs::DetailListReader reader;
        gs::ReplyHead head;
        std::string error;
        if (!reader.Read(reply, head, error) || !head.CodeIsZero() || !reader.ListError().empty())
            state.SkipWithError("reply refused");
        clock.Lap(readMs);
        gs::DebugLog(reply, "printShipList");
        clock.Lap(logMs);
        grid.LoadDetails(reader.Details(), imageUrl);
        clock.Lap(fillMs);
        QApplication::processEvents();
        benchmark::DoNotOptimize(window.Grid()->grab());
        clock.Lap(paintMs);
        allocations += gs::bench::AllocationCount() - before;
    }
    const auto perReload = [&state](double total) { return total / static_cast<double>(state.iterations()); };
    state.counters["rows"] = core.Grid().DataRowCount();
    state.counters["reply_bytes"] = static_cast<double>(reply.size());
    state.counters["read_ms"] = perReload(readMs);
    state.counters["log_ms"] = perReload(logMs);
    state.counters["fill_ms"] = perReload(fillMs);
    state.counters["paint_ms"] = perReload(paintMs);
    state.counters["allocs"] = perReload(static_cast<double>(allocations));
    state.counters["us_per_row"] = perReload((readMs + logMs + fillMs + paintMs) * 1000) / rows;
}
BENCHMARK(BM_StationPartOfReload)
    ->Arg(gs::bench::kBusyDetails)
    ->Arg(10000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
