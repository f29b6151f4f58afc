#pragma once

// The station's figures for Prometheus: counters, gauges and histograms by
// name and labels, rendered in the Prometheus text format (version 0.0.4).
//
// Every metric is described once (Describe) before it is written to; writing
// to a name that was not described, or with the wrong kind, is a programming
// error and is ignored. A series (name with one set of label values) appears
// in the output once it was written to. Label values are escaped on output.
// Names follow Prometheus (metric [a-zA-Z_:][a-zA-Z0-9_:]*, label
// [a-zA-Z_][a-zA-Z0-9_]* not starting with "__", each once, no "le" on a
// histogram); a write with a name that does not, a negative counter amount
// or a second Describe of a name are ignored as well. promtool's lint also
// wants counters named "..._total" and times in seconds ("..._seconds").
//
// Output: families in name order, series in label order; whole numbers as
// integers, others in the shortest form that reads back the same; histogram
// buckets cumulative with "le" as the last label, then _sum and _count.
//
// Threads: every member may be called from any thread at any time; writes
// never wait on anything but the registry's own short lock.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace gs {

using MetricLabels = std::vector<std::pair<std::string, std::string>>;  // name, value; in output order

enum class MetricKind { kCounter, kGauge, kHistogram };

class MetricsRegistry {
  public:
    // buckets: the upper bounds of a histogram's buckets, ascending (+Inf is added).
    void Describe(const std::string& name, MetricKind kind, const std::string& help,
                  std::vector<double> buckets = {});

    void Add(const std::string& name, const MetricLabels& labels, double amount = 1);  // counter
    void Set(const std::string& name, const MetricLabels& labels, double value);       // gauge
    void Observe(const std::string& name, const MetricLabels& labels, double value);   // histogram
    // Drops every series of a gauge (a camera no longer configured, say).
    void Clear(const std::string& name);

    std::string Render() const;

  private:
    struct Series {
        double value = 0;                   // counter, gauge; the sum for a histogram
        std::vector<std::uint64_t> counts;  // per bucket, not cumulative; the last is +Inf
        std::uint64_t count = 0;
    };
    struct Family {
        MetricKind kind = MetricKind::kCounter;
        std::string help;
        std::vector<double> buckets;
        std::map<MetricLabels, Series> series;
    };

    mutable std::mutex mutex_;
    std::map<std::string, Family> families_;  // rendered in name order
};

}  // namespace gs
