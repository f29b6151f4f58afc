// The station's part of opening a barrier through a relay module: from the
// Pulse call to the "on" write acknowledged, against the simulated site's
// relay module (relay_server.py, pymodbus) on loopback; and a raw libmodbus
// write to the same module, which is the module's (and the loopback's) part.
// The difference is what the relay's worker thread adds.

#include "RelayServerProcess.h"
#include "camera/ModbusRelay.h"

#include <benchmark/benchmark.h>
#include <modbus.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace gs {
namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr const char* kHost = "127.0.0.169";
constexpr int kPort = 18690;

double Percentile(std::vector<double> values, double fraction) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[index];
}

void Report(benchmark::State& state, const std::vector<double>& micros) {
    state.counters["median_us"] = Percentile(micros, 0.5);
    state.counters["p99_us"] = Percentile(micros, 0.99);
}

// Pulse(…) until it returns: the request handed to the worker, the "on"
// written, the module's answer read and handed back. The pulse is long, so
// that no "off" comes between; each Pulse writes "on" again.
void BM_PulseOnAcknowledged(benchmark::State& state) {
    ModbusRelay::Options options;
    options.address = {kHost, kPort, 1, 0};
    options.pulseMs = 600000;
    ModbusRelay relay(options);
    relay.Start();
    if (!relay.Pulse(5000)) {  // connects
        state.SkipWithError("the relay module does not answer");
        return;
    }
    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = SteadyClock::now();
        const bool ok = relay.Pulse(5000);
        micros.push_back(std::chrono::duration<double, std::micro>(SteadyClock::now() - start).count());
        if (!ok) {
            state.SkipWithError("a pulse was not acknowledged");
            break;
        }
    }
    Report(state, micros);
    relay.Stop();
}
BENCHMARK(BM_PulseOnAcknowledged)->Iterations(2000)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same write straight from libmodbus on the caller's thread: the module's part.
void BM_RawWriteCoil(benchmark::State& state) {
    modbus_t* context = modbus_new_tcp(kHost, kPort);
    if (context == nullptr || modbus_set_slave(context, 1) != 0 || modbus_connect(context) != 0) {
        state.SkipWithError("cannot connect to the relay module");
        if (context != nullptr)
            modbus_free(context);
        return;
    }
    modbus_set_response_timeout(context, 5, 0);
    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = SteadyClock::now();
        const int rc = modbus_write_bit(context, 1, 1);
        micros.push_back(std::chrono::duration<double, std::micro>(SteadyClock::now() - start).count());
        if (rc != 1) {
            state.SkipWithError("a write was not acknowledged");
            break;
        }
    }
    Report(state, micros);
    modbus_close(context);
    modbus_free(context);
}
BENCHMARK(BM_RawWriteCoil)->Iterations(2000)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace gs

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::string why;
    if (!gs::RelayServerProcess::Available(why)) {
        std::fprintf(stderr, "relay_bench: %s\n", why.c_str());
        return 1;
    }
    std::string folder = (std::filesystem::temp_directory_path() / "relay-bench-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr)
        return 1;
    int status = 1;
    {
        gs::RelayServerProcess::Options options;
        options.bind = gs::kHost;
        options.port = gs::kPort;
        options.log = folder + "/writes.jsonl";
        gs::RelayServerProcess server(options);
        if (server.Start(why)) {
            benchmark::RunSpecifiedBenchmarks();
            status = 0;
        } else {
            std::fprintf(stderr, "relay_bench: %s\n", why.c_str());
        }
    }
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    benchmark::Shutdown();
    return status;
}
