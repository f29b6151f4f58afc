/*
 * Keeps counters, gauges and histograms in families keyed by metric name, and renders them as
 * Prometheus text. Each family holds its series keyed by the exact label list. Describe must come
 * first: it creates the family, fixes its kind and, for a histogram, its sorted bucket bounds.
 * Add, Set and Observe then update a series only when the family exists with the matching kind and
 * the labels pass the name rules, creating the series on first write. Every public member takes
 * the one mutex, and Render walks families and series in map order, so output order stays stable
 * between scrapes.
 */
#include "health/MetricsRegistry.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <set>

namespace gs {
namespace {

// Allows letters and underscore, plus a colon only for metric names; the caller adds digits for
// every position but the first.
bool IsNameStart(char c, bool colonAllowed) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || (colonAllowed && c == ':');
}

// False for an empty name or one starting with a digit: "9x" fails and "x9" passes.
bool IsValidName(const std::string& name, bool colonAllowed) {
    if (name.empty() || !IsNameStart(name[0], colonAllowed))
        return false;
    return std::all_of(name.begin() + 1, name.end(), [colonAllowed](char c) {
        return IsNameStart(c, colonAllowed) || (c >= '0' && c <= '9');
    });
}

// Label names must be valid, unique, and not "le" on a histogram (its buckets use it).
bool IsValidLabels(const MetricLabels& labels, MetricKind kind) {
    // The list itself may repeat a name, so duplicates are caught by set insertion: for
    // {{"a","1"},{"a","2"}} the second insert returns false.
    std::set<std::string> seen;
    for (const auto& [name, value] : labels) {
        // Rejects names with a leading double underscore; on a one-character name, compare just
        // compares the shorter text and does not throw.
        if (!IsValidName(name, false) || name.compare(0, 2, "__") == 0 || !seen.insert(name).second)
            return false;
        if (kind == MetricKind::kHistogram && name == "le")
            return false;
    }
    // An empty label list is valid and addresses the family's unlabelled series.
    return true;
}

// Whole numbers as integers (never "1e+06"); everything else in the shortest
// form that reads back as the same double.
std::string FormatNumber(double value) {
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "+Inf" : "-Inf";
    constexpr double kInt64Limit = 9223372036854775808.0;  // 2^63
    // Whole values below 2^63 in magnitude fit long long, so the cast is exact: 1000000.0 prints
    // "1000000" and -0.0 prints "0". Larger whole numbers fall through to to_chars.
    if (value == std::floor(value) && std::fabs(value) < kInt64Limit)
        return std::to_string(static_cast<long long>(value));
    // 32 characters hold any shortest round-trip double text, so to_chars has room here; 0.1 gives
    // "0.1".
    char text[32];
    const auto result = std::to_chars(std::begin(text), std::end(text), value);
    return std::string(text, result.ptr);
}

// Escapes backslash, double quote and newline inside a quoted label value; a raw quote would end
// the value early.
std::string EscapeLabelValue(const std::string& value) {
    std::string escaped;
    escaped.reserve(value.size());
    for (char c : value) {
        if (c == '\\')
            escaped += "\\\\";
        else if (c == '"')
            escaped += "\\\"";
        else if (c == '\n')
            escaped += "\\n";
        else
            escaped += c;
    }
    return escaped;
}

// HELP text escapes backslash and newline only.
std::string EscapeHelp(const std::string& help) {
    std::string escaped;
    escaped.reserve(help.size());
    for (char c : help) {
        if (c == '\\')
            escaped += "\\\\";
        else if (c == '\n')
            escaped += "\\n";
        else
            escaped += c;
    }
    return escaped;
}

// "{a="x",b="y"}", with an extra last label when given; empty without labels.
std::string LabelText(const MetricLabels& labels, const char* extraName = nullptr,
                      const std::string& extraValue = {}) {
    // Returns nothing rather than "{}", so an unlabelled series renders as a bare name.
    if (labels.empty() && extraName == nullptr)
        return {};
    std::string text = "{";
    for (const auto& [name, value] : labels) {
        // size() > 1 means something follows the opening brace, so a comma separates pairs but
        // never precedes the first.
        if (text.size() > 1)
            text += ',';
        text += name + "=\"" + EscapeLabelValue(value) + '"';
    }
    if (extraName != nullptr) {
        if (text.size() > 1)
            text += ',';
        // The extra value is written unescaped; Render passes only FormatNumber bounds or "+Inf".
        // Putting it last gives name_bucket{a="x",le="0.5"}.
        text += std::string(extraName) + "=\"" + extraValue + '"';
    }
    return text + '}';
}

const char* KindName(MetricKind kind) {
    switch (kind) {
        case MetricKind::kCounter:
            return "counter";
        case MetricKind::kGauge:
            return "gauge";
        case MetricKind::kHistogram:
            return "histogram";
    }
    // Reached only for a value outside the three enumerators, since every case returns.
    return "untyped";
}

}  // namespace

void MetricsRegistry::Describe(const std::string& name, MetricKind kind, const std::string& help,
                               std::vector<double> buckets) {
    // An invalid name is dropped silently, so later writes to it find no family and are ignored
    // too.
    if (!IsValidName(name, true))
        return;
    // Bounds as Prometheus wants them: finite, ascending, each once; +Inf comes last by itself.
    buckets.erase(std::remove_if(buckets.begin(), buckets.end(), [](double b) { return !std::isfinite(b); }),
                  buckets.end());
    // Non-finite bounds are removed before sorting because NaN has no order; {1, +Inf, 0.5, 1,
    // NaN} becomes {0.5, 1} after sort and unique.
    std::sort(buckets.begin(), buckets.end());
    buckets.erase(std::unique(buckets.begin(), buckets.end()), buckets.end());
    std::lock_guard<std::mutex> lock(mutex_);
    Family family;
    family.kind = kind;
    family.help = help;
    // Only histograms keep bounds; the other kinds ignore them.
    if (kind == MetricKind::kHistogram)
        family.buckets = std::move(buckets);
    families_.emplace(name, std::move(family));  // a second description leaves the first
}

void MetricsRegistry::Add(const std::string& name, const MetricLabels& labels, double amount) {
    if (!(amount >= 0))  // counters only go up; NaN is no amount either
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = families_.find(name);
    if (it == families_.end() || it->second.kind != MetricKind::kCounter ||
        !IsValidLabels(labels, MetricKind::kCounter))
        return;
    // operator[] creates a zeroed series on the first write for a new label list. Label order is
    // part of the key, so {a,b} and {b,a} are two series.
    it->second.series[labels].value += amount;
}

void MetricsRegistry::Set(const std::string& name, const MetricLabels& labels, double value) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = families_.find(name);
    if (it == families_.end() || it->second.kind != MetricKind::kGauge ||
        !IsValidLabels(labels, MetricKind::kGauge))
        return;
    // Any double is stored, including NaN and infinities, which FormatNumber renders as NaN, +Inf
    // and -Inf.
    it->second.series[labels].value = value;
}

void MetricsRegistry::Observe(const std::string& name, const MetricLabels& labels, double value) {
    // NaN is dropped because it fits no bucket and would turn the sum into NaN.
    if (std::isnan(value))
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = families_.find(name);
    if (it == families_.end() || it->second.kind != MetricKind::kHistogram ||
        !IsValidLabels(labels, MetricKind::kHistogram))
        return;
    const std::vector<double>& bounds = it->second.buckets;
    Series& series = it->second.series[labels];
    // Bounds plus one gives the +Inf slot. Bounds never change after Describe, so this only grows
    // a new series.
    series.counts.resize(bounds.size() + 1);
    // The first bucket whose upper bound holds the value; past the last: +Inf.
    const auto bucket = std::lower_bound(bounds.begin(), bounds.end(), value) - bounds.begin();
    // lower_bound finds the first bound not below the value, matching le. With bounds {0.5, 1},
    // 0.5 lands in index 0, 0.7 in index 1, and 3 in index 2, the +Inf slot.
    ++series.counts[static_cast<std::size_t>(bucket)];
    series.value += value;
    ++series.count;
}

void MetricsRegistry::Clear(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = families_.find(name);
    // Works on a family of any kind and keeps its description. Until a later write starts a series
    // again from zero, Render omits the family.
    if (it != families_.end())
        it->second.series.clear();
}

std::string MetricsRegistry::Render() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string text;
    for (const auto& [name, family] : families_) {
        // Skips HELP and TYPE too, so a described but unwritten metric is absent from the scrape.
        if (family.series.empty())
            continue;
        text += "# HELP " + name + ' ' + EscapeHelp(family.help) + '\n';
        text += "# TYPE " + name + ' ' + KindName(family.kind) + '\n';
        for (const auto& [labels, series] : family.series) {
            if (family.kind != MetricKind::kHistogram) {
                text += name + LabelText(labels) + ' ' + FormatNumber(series.value) + '\n';
                continue;
            }
            std::uint64_t cumulative = 0;
            // Runs one step past the bounds for the +Inf bucket; only Observe creates histogram
            // series, so counts always has that size.
            for (std::size_t i = 0; i <= family.buckets.size(); ++i) {
                // Counts are summed as the loop goes: per-bucket {2,1,4} renders as 2, 3 and 7, so
                // the +Inf line equals _count.
                cumulative += series.counts[i];
                const std::string bound =
                    i < family.buckets.size() ? FormatNumber(family.buckets[i]) : "+Inf";
                text += name + "_bucket" + LabelText(labels, "le", bound) + ' ' + std::to_string(cumulative) +
                        '\n';
            }
            // For a histogram, value holds the sum of all observations.
            text += name + "_sum" + LabelText(labels) + ' ' + FormatNumber(series.value) + '\n';
            text += name + "_count" + LabelText(labels) + ' ' + std::to_string(series.count) + '\n';
        }
    }
    return text;
}

}  // namespace gs
