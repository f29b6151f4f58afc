#pragma once

// Samples of a workflow's time split at its seam to the backend: the whole
// time of each run, the backend simulator's time answering within it (from
// taking a request to handing back the reply), and what remains, the
// station's own time (the HTTP exchange on loopback included).
//
// Threads: one benchmark thread. Ownership: keeps copies of the samples.
// Failure: none; no samples report nothing.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <string>
#include <vector>

namespace gs::bench {

inline double Ms(std::chrono::nanoseconds d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

class SplitSamples {
  public:
    void Add(double totalMs, double backendMs) {
        total_.push_back(totalMs);
        backend_.push_back(backendMs);
        station_.push_back(totalMs - backendMs);
    }

    double LastStationMs() const { return station_.empty() ? 0.0 : station_.back(); }

    // Counters station_/total_/backend_ median_ms, p95_ms and p99_ms; the
    // station's share of all the time in percent; the number of samples.
    void Report(benchmark::State& state) const {
        if (total_.empty())
            return;
        ReportPart(state, "station", station_);
        ReportPart(state, "total", total_);
        ReportPart(state, "backend", backend_);
        const double all = std::accumulate(total_.begin(), total_.end(), 0.0);
        const double own = std::accumulate(station_.begin(), station_.end(), 0.0);
        state.counters["station_share_pct"] = all > 0 ? 100.0 * own / all : 0.0;
        state.counters["samples"] = static_cast<double>(total_.size());
    }

  private:
    static double Percentile(const std::vector<double>& sorted, int percent) {
        return sorted[std::min(sorted.size() - 1, sorted.size() * static_cast<std::size_t>(percent) / 100)];
    }

    static void ReportPart(benchmark::State& state, const std::string& part, std::vector<double> values) {
        std::sort(values.begin(), values.end());
        state.counters[part + "_median_ms"] = Percentile(values, 50);
        state.counters[part + "_p95_ms"] = Percentile(values, 95);
        state.counters[part + "_p99_ms"] = Percentile(values, 99);
    }

    std::vector<double> total_;
    std::vector<double> backend_;
    std::vector<double> station_;
};

}  // namespace gs::bench
