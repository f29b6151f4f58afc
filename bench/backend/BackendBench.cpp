// Benchmarks of the backend client and the simulator: reading a day's detail
// list, one round trip on loopback, and the simulator's request rate.

#include "AllocationCount.h"
#include "BackendSim.h"
#include "backend/Backend.h"
#include "util/AppDir.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

// A reply of the detail list with n details shaped as the backend sends them.
std::string DetailListReply(int n) {
    // The list is built in order, one object per detail, so the reply holds exactly n details and
    // its "total" equals n.
    gs::Json list = gs::Json::array();
    for (int i = 0; i < n; ++i) {
        // Ids are 19-digit numbers that grow by one per detail, so i = 2 gives
        // 1790000000000000003; each deliverId lies 500000 above its id.
        const long long id = 1790000000000000001LL + i;
        gs::Json d = gs::Json::object();
        d["id"] = id;
        d["detailId"] = id;
        d["deliverId"] = id + 500000;
        d["deliverCreateTime"] = "2024-01-31 08:05:09";
        // Every fourth detail (i = 0, 4, 8, …) has the fixed plate in carNumber and its numbered
        // plate in carNo; the others carry the numbered plate in carNumber and an empty carNo, so
        // i = 5 gives carNumber "皖E10005".
        d["carNumber"] = i % 4 == 0 ? "皖马货0568" : "皖E" + std::to_string(10000 + i);
        d["carNo"] = i % 4 == 0 ? "皖E" + std::to_string(10000 + i) : "";
        d["goodsName"] = "重型废钢";
        d["driverLicense"] = "upload/license/driver_" + std::to_string(i) + ".jpg";
        d["travelLicense"] = "upload/license/travel_" + std::to_string(i) + ".jpg";
        // deliverFlag and flag alternate between 0 and 1, and the print time and remark are JSON
        // nulls.
        d["deliverFlag"] = i % 2;
        d["deliverPrintTime"] = nullptr;
        d["deliverNo"] = "SH20240131" + std::to_string(1000 + i);
        d["supplierId"] = "1003";
        d["supplierName"] = "南京长江炉料贸易有限公司";
        d["supplierFlag"] = 0;
        d["consignorId"] = "2003";
        d["consignorName"] = "澄岭炼铁分厂";
        d["carStartPlace"] = "南京江宁";
        d["driverName"] = "李强";
        d["deliverPhone"] = "13812345678";
        d["remark"] = nullptr;
        d["flag"] = i % 2;
        d["mark"] = "0";
        d["createTime"] = "2024-01-31 08:05:09";
        d["deliverMark"] = "0";
        list.push_back(d);
    }
    gs::Json reply = {{"code", 0}, {"msg", "查询成功"}, {"result", {{"list", list}, {"total", n}}}};
    return gs::CompactJson(reply);
}

// The reply is built once, outside the timed loop, and rows and error are reused, so each
// iteration reads into the vector the previous one filled.
void BM_ReadDetailList3000(benchmark::State& state) {
    const std::string reply = DetailListReply(3000);
    std::vector<gs::DeliveryDetail> rows;
    std::string error;
    long long allocations = 0;
    for (auto _ : state) {
        // Allocations are counted only around the read; the count check below is not included.
        const long long before = gs::bench::AllocationCount();
        const bool ok = gs::ReadDetailList(reply, rows, error);
        allocations += gs::bench::AllocationCount() - before;
        benchmark::DoNotOptimize(ok);
        // After every read the vector must hold exactly 3000 details; any other size marks the run
        // as failed.
        if (rows.size() != 3000)
            state.SkipWithError("wrong count");
    }
    state.counters["bytes"] = static_cast<double>(reply.size());
    // Allocations averaged over the iterations, giving the allocations of one read.
    state.counters["allocs_per_read"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ReadDetailList3000)->Unit(benchmark::kMillisecond);

// A simulator with the seed day and a context that is logged in to it.
struct LiveSim {
    LiveSim() {
        gs::SetAppDirForTesting("/tmp/gs-backend-bench");
        gs::sim::SimOptions options;
        options.seedPath = GS_BACKEND_SIM_SEED;
        sim = std::make_unique<gs::sim::BackendSim>(options);
        std::string error;
        started = sim->Start(error);
        ctx.ServerAddress = sim->BaseUrl();
        ctx.UserNo = "gate01";
        ctx.Password = "123456";
        // started stays true only if both Start and Login succeed; when Start fails, Login is not
        // called. Login is given Md5Lower of the password, not the password itself.
        started = started && gs::Login(ctx, ctx.ServerAddress, ctx.UserNo, gs::Md5Lower(ctx.Password), true);
    }
    std::unique_ptr<gs::sim::BackendSim> sim;
    gs::BackendContext ctx;
    bool started = false;
};

void BM_RoundTripGetCountCar(benchmark::State& state) {
    LiveSim live;
    if (!live.started) {
        state.SkipWithError("simulator did not start");
        return;
    }
    // Each call's time is kept so the median and 99th percentile can be taken after the loop; the
    // count check is outside the timed span.
    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const int count = gs::GetCountCar(live.ctx, live.ctx.ServerAddress);
        micros.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        if (count < 0)
            state.SkipWithError("call failed");
    }
    std::sort(micros.begin(), micros.end());
    // Median is the element at size / 2 of the sorted times; with 2000 iterations that is index
    // 1000.
    state.counters["median_us"] = micros[micros.size() / 2];
    // The index size * 99 / 100 is clamped to the last element; with 2000 samples it is 1980.
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}
BENCHMARK(BM_RoundTripGetCountCar)->Iterations(2000)->Unit(benchmark::kMicrosecond);

// Requests per second the simulator serves to clients that, like the station,
// open a new connection per call. The client threads share the machine's two
// cores with the server.
void BM_SimulatorRequestsPerSecond(benchmark::State& state) {
    // One LiveSim shared by both threads through this static pointer: thread 0 creates it before
    // the loop and deletes it afterwards, and the other thread only reads it inside the loop,
    // which the benchmark library starts in all threads together.
    static LiveSim* live = nullptr;
    if (state.thread_index() == 0)
        live = new LiveSim();
    gs::BackendContext ctx;
    for (auto _ : state) {
        // Each thread copies the logged-in context on its first iteration, when its own Token is
        // still empty, and uses that copy from then on.
        if (ctx.Token.empty())
            ctx = live->ctx;  // each thread its own copy
        // An empty system time counts as a failed call.
        if (gs::GetSysTime(ctx, ctx.ServerAddress).empty())
            state.SkipWithError("call failed");
    }
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        delete live;
        live = nullptr;
    }
}
// Real time is used so that the rate includes the time the client threads spend waiting on the
// server, not just their own CPU time.
BENCHMARK(BM_SimulatorRequestsPerSecond)->Threads(2)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
