/*
 * Checks MetricsRegistry's rendered text format in three ways: against exact expected strings,
 * against promtool when it is installed, and under concurrent writers. Each Case pairs a name, a
 * function that describes and writes metrics, and the exact text Render must then give. The same
 * list feeds the parameterized RenderTest, which uses a fresh registry per case, and the promtool
 * test, which writes every case into one registry. The thread test interleaves Render with four
 * writer threads and checks that the histogram totals agree.
 */
#include "health/MetricsRegistry.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace gs {
namespace {

// The name doubles as the test name; write runs on a fresh registry; text is the exact expected
// Render output.
struct Case {
    const char* name;
    std::function<void(MetricsRegistry&)> write;
    std::string text;  // what Render gives, exactly
};

// A function-local static, built once, so the parameterized suite and the promtool test read the
// same list.
const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        {"counter_with_labels",
         [](MetricsRegistry& m) {
             m.Describe("gs_plates_total", MetricKind::kCounter, "Plates the cameras read.");
             // The expected text lists series in label order, not write order: entry1 sums 1 + 2 =
             // 3 and comes first, and entry2 with two labels sits before exit1.
             m.Add("gs_plates_total", {{"camera", "exit1"}});
             m.Add("gs_plates_total", {{"camera", "entry2"}, {"colour", "blue"}}, 3);
             m.Add("gs_plates_total", {{"camera", "entry1"}});
             m.Add("gs_plates_total", {{"camera", "entry1"}}, 2);
         },
         "# HELP gs_plates_total Plates the cameras read.\n"
         "# TYPE gs_plates_total counter\n"
         "gs_plates_total{camera=\"entry1\"} 3\n"
         "gs_plates_total{camera=\"entry2\",colour=\"blue\"} 3\n"
         "gs_plates_total{camera=\"exit1\"} 1\n"},
        {"gauge_set_twice",
         [](MetricsRegistry& m) {
             m.Describe("gs_in_yard", MetricKind::kGauge, "Vehicles in the yard.");
             // A gauge keeps only the last Set, so 7 replaces 12.
             m.Set("gs_in_yard", {}, 12);
             m.Set("gs_in_yard", {}, 7);
         },
         "# HELP gs_in_yard Vehicles in the yard.\n"
         "# TYPE gs_in_yard gauge\n"
         "gs_in_yard 7\n"},
        {"histogram_cumulative",
         [](MetricsRegistry& m) {
             // Unsorted, repeated and infinite bounds come out as Prometheus wants them.
             m.Describe("gs_event_to_barrier_seconds", MetricKind::kHistogram, "From plate to barrier.",
                        {1, 0.125, 0.5, 0.125, std::numeric_limits<double>::infinity()});
             // Entry lane: 0.125 counts in le=0.125 (bounds are inclusive), both 0.25s in le=0.5,
             // and 2.0 only in +Inf. That gives cumulative 1, 3, 3, 4 and a sum of 2.625.
             for (double v : {0.125, 0.25, 0.25, 2.0})
                 m.Observe("gs_event_to_barrier_seconds", {{"lane", "entry"}}, v);
             // The exit lane is a series of its own and shows every bucket, including the zero
             // counts below 0.75.
             m.Observe("gs_event_to_barrier_seconds", {{"lane", "exit"}}, 0.75);
         },
         "# HELP gs_event_to_barrier_seconds From plate to barrier.\n"
         "# TYPE gs_event_to_barrier_seconds histogram\n"
         "gs_event_to_barrier_seconds_bucket{lane=\"entry\",le=\"0.125\"} 1\n"
         "gs_event_to_barrier_seconds_bucket{lane=\"entry\",le=\"0.5\"} 3\n"
         "gs_event_to_barrier_seconds_bucket{lane=\"entry\",le=\"1\"} 3\n"
         "gs_event_to_barrier_seconds_bucket{lane=\"entry\",le=\"+Inf\"} 4\n"
         "gs_event_to_barrier_seconds_sum{lane=\"entry\"} 2.625\n"
         "gs_event_to_barrier_seconds_count{lane=\"entry\"} 4\n"
         "gs_event_to_barrier_seconds_bucket{lane=\"exit\",le=\"0.125\"} 0\n"
         "gs_event_to_barrier_seconds_bucket{lane=\"exit\",le=\"0.5\"} 0\n"
         "gs_event_to_barrier_seconds_bucket{lane=\"exit\",le=\"1\"} 1\n"
         "gs_event_to_barrier_seconds_bucket{lane=\"exit\",le=\"+Inf\"} 1\n"
         "gs_event_to_barrier_seconds_sum{lane=\"exit\"} 0.75\n"
         "gs_event_to_barrier_seconds_count{lane=\"exit\"} 1\n"},
        {"histogram_without_labels",
         [](MetricsRegistry& m) {
             // With no labels the buckets carry only le, and sum and count have no braces; 12.5 is
             // above the single bound, so only +Inf counts it.
             m.Describe("gs_print_seconds", MetricKind::kHistogram, "Note prints.", {10});
             m.Observe("gs_print_seconds", {}, 12.5);
         },
         "# HELP gs_print_seconds Note prints.\n"
         "# TYPE gs_print_seconds histogram\n"
         "gs_print_seconds_bucket{le=\"10\"} 0\n"
         "gs_print_seconds_bucket{le=\"+Inf\"} 1\n"
         "gs_print_seconds_sum 12.5\n"
         "gs_print_seconds_count 1\n"},
        {"escaping",
         [](MetricsRegistry& m) {
             // HELP escapes only backslash and newline, while label values also escape the double
             // quote; the non-ASCII bytes pass through unchanged.
             m.Describe("gs_backend_errors_total", MetricKind::kCounter, "Backend errors \\ by\nreason.");
             m.Add("gs_backend_errors_total", {{"reason", "say \"no\"\\\n闽C"}});
         },
         "# HELP gs_backend_errors_total Backend errors \\\\ by\\nreason.\n"
         "# TYPE gs_backend_errors_total counter\n"
         "gs_backend_errors_total{reason=\"say \\\"no\\\"\\\\\\n闽C\"} 1\n"},
        {"numbers",
         [](MetricsRegistry& m) {
             m.Describe("gs_value", MetricKind::kGauge, "Values.");
             // The expected text shows whole numbers without a decimal point, sixteen digits for
             // 1/3, exponent form for tiny and huge values, and +Inf, -Inf and NaN spelled out.
             const std::vector<std::pair<const char*, double>> values = {
                 {"a_million", 1e6},
                 {"b_big", 123456789012.0},
                 {"c_small", 1.5e-7},
                 {"d_negative", -0.25},
                 {"e_inf", std::numeric_limits<double>::infinity()},
                 {"f_minus_inf", -std::numeric_limits<double>::infinity()},
                 {"g_nan", std::numeric_limits<double>::quiet_NaN()},
                 {"h_third", 1.0 / 3},
                 {"i_huge", 1e300},
             };
             // The labels a_ to i_ are named so that label order reproduces this list's order in
             // the expected text.
             for (const auto& [label, value] : values) m.Set("gs_value", {{"v", label}}, value);
         },
         "# HELP gs_value Values.\n"
         "# TYPE gs_value gauge\n"
         "gs_value{v=\"a_million\"} 1000000\n"
         "gs_value{v=\"b_big\"} 123456789012\n"
         "gs_value{v=\"c_small\"} 1.5e-07\n"
         "gs_value{v=\"d_negative\"} -0.25\n"
         "gs_value{v=\"e_inf\"} +Inf\n"
         "gs_value{v=\"f_minus_inf\"} -Inf\n"
         "gs_value{v=\"g_nan\"} NaN\n"
         "gs_value{v=\"h_third\"} 0.3333333333333333\n"
         "gs_value{v=\"i_huge\"} 1e+300\n"},
        {"families_in_name_order_only_when_written",
         [](MetricsRegistry& m) {
             // Families render in name order, not Describe order; a family with no series, whether
             // never written or emptied by Clear, renders nothing, not even HELP and TYPE.
             m.Describe("gs_zeta", MetricKind::kGauge, "Last.");
             m.Describe("gs_alpha", MetricKind::kGauge, "First.");
             m.Describe("gs_never", MetricKind::kGauge, "Never written.");
             m.Describe("gs_cameras_online", MetricKind::kGauge, "Cleared.");
             m.Set("gs_zeta", {}, 1);
             m.Set("gs_alpha", {}, 2);
             m.Set("gs_cameras_online", {{"camera", "exit2"}}, 1);
             m.Clear("gs_cameras_online");
         },
         "# HELP gs_alpha First.\n"
         "# TYPE gs_alpha gauge\n"
         "gs_alpha 2\n"
         "# HELP gs_zeta Last.\n"
         "# TYPE gs_zeta gauge\n"
         "gs_zeta 1\n"},
        {"wrong_writes_ignored",
         [](MetricsRegistry& m) {
             m.Describe("gs_prints_total", MetricKind::kCounter, "Prints.");
             // The expected output keeps the first Describe, so this redescription with another
             // kind is ignored; each wrong write below leaves the registry unchanged.
             m.Describe("gs_prints_total", MetricKind::kGauge, "Described again.");
             m.Describe("gs-bad name", MetricKind::kGauge, "Not a name.");
             m.Describe("gs_wait_seconds", MetricKind::kHistogram, "Waits.", {1});
             m.Add("gs_prints_total", {}, 2);
             m.Add("gs_prints_total", {}, -5);                    // counters do not go down
             m.Set("gs_prints_total", {}, 100);                   // not a gauge
             m.Add("gs_unknown_total", {});                       // not described
             m.Add("gs_prints_total", {{"bad-label", "x"}});      // label name
             m.Add("gs_prints_total", {{"a", "1"}, {"a", "2"}});  // label twice
             m.Add("gs_prints_total", {{"__name__", "x"}});       // reserved
             m.Set("gs-bad name", {}, 1);
             m.Observe("gs_wait_seconds", {{"le", "1"}}, 0.5);  // le belongs to the buckets
         },
         "# HELP gs_prints_total Prints.\n"
         "# TYPE gs_prints_total counter\n"
         "gs_prints_total 2\n"},
    };
    return cases;
}

// gtest uses this to print a Case in messages instead of dumping its bytes; only the name is
// shown.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class RenderTest : public ::testing::TestWithParam<Case> {};

TEST_P(RenderTest, GivesTheTextFormatExactly) {
    MetricsRegistry registry;
    GetParam().write(registry);
    EXPECT_EQ(registry.Render(), GetParam().text);
}

// The fourth argument names each instance after its Case, e.g.
// Metrics/RenderTest.GivesTheTextFormatExactly/escaping.
INSTANTIATE_TEST_SUITE_P(Metrics, RenderTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& param) {
                             return std::string(param.param.name);
                         });

// Runs promtool check metrics on text; its exit status and what it said.
int Promtool(const std::string& text, std::string& said) {
    // mkstemp creates the file under a unique name written over the X's; the descriptor is closed
    // and the file reopened by path for stdio writing.
    char path[] = "/tmp/gs-health-metrics-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0)
        return -1;
    ::close(fd);
    std::FILE* out = std::fopen(path, "w");
    std::fwrite(text.data(), 1, text.size(), out);
    std::fclose(out);
    // The metrics reach promtool on standard input, and stderr is joined to stdout so every
    // message lands in said.
    std::FILE* pipe =
        ::popen(("/usr/bin/promtool check metrics < " + std::string(path) + " 2>&1").c_str(), "r");
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) said += buffer;
    const int status = ::pclose(pipe);
    std::remove(path);
    // The exit code comes from pclose's wait status, or -1 when promtool did not exit normally,
    // e.g. when a signal killed it.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Every case uses distinct metric names, so writing all of them into one registry makes a single
// exposition with no family described twice.
TEST(MetricsPromtool, AcceptsEveryCase) {
    if (::access("/usr/bin/promtool", X_OK) != 0)
        GTEST_SKIP() << "promtool is missing (Debian package prometheus)";
    MetricsRegistry registry;
    for (const Case& c : Cases()) c.write(registry);
    const std::string text = registry.Render();
    std::string said;
    EXPECT_EQ(Promtool(text, said), 0) << said << "\n" << text;
    // Requires promtool to print nothing at all, not merely to exit 0.
    EXPECT_EQ(said, "");
}

// Writers on several threads lose nothing, and Render meanwhile sees whole series.
TEST(MetricsThreads, WritersOnManyThreadsAddUp) {
    MetricsRegistry registry;
    registry.Describe("gs_events_total", MetricKind::kCounter, "Events.");
    registry.Describe("gs_wait_seconds", MetricKind::kHistogram, "Waits.", {0.5});
    // Each thread alternates 0.25 and 1, so exactly half of all observations fall in le=0.5.
    constexpr int kThreads = 4;
    constexpr int kWrites = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&registry] {
            for (int i = 0; i < kWrites; ++i) {
                registry.Add("gs_events_total", {{"lane", "entry"}});
                registry.Observe("gs_wait_seconds", {}, i % 2 == 0 ? 0.25 : 1);
            }
        });
    }
    // A histogram read meanwhile is never torn: its +Inf bucket is its count.
    for (int i = 0; i < 200; ++i) {
        // Render is sampled while the writers run; a render taken before the first write has no
        // series and is skipped.
        const std::string text = registry.Render();
        const std::string infBucket = "le=\"+Inf\"} ";
        const std::string countLine = "gs_wait_seconds_count ";
        // Only the unlabelled gs_wait_seconds has an le="+Inf" bucket, so the first match is its
        // line.
        const std::size_t inf = text.find(infBucket);
        const std::size_t count = text.find(countLine);
        if (inf == std::string::npos || count == std::string::npos)
            continue;
        // stol stops at the newline, so each side parses just that line's sample value.
        EXPECT_EQ(std::stol(text.substr(inf + infBucket.size())),
                  std::stol(text.substr(count + countLine.size())))
            << text;
    }
    for (std::thread& thread : threads) thread.join();
    // 4 threads × 20000 writes gives 80000 of each; the sum is 40000×0.25 + 40000×1 = 50000, which
    // 80000/2*5/4 computes in integers.
    const std::string total = std::to_string(kThreads * kWrites);
    const std::string half = std::to_string(kThreads * kWrites / 2);
    EXPECT_EQ(registry.Render(),
              "# HELP gs_events_total Events.\n"
              "# TYPE gs_events_total counter\n"
              "gs_events_total{lane=\"entry\"} " +
                  total +
                  "\n"
                  "# HELP gs_wait_seconds Waits.\n"
                  "# TYPE gs_wait_seconds histogram\n"
                  "gs_wait_seconds_bucket{le=\"0.5\"} " +
                  half +
                  "\n"
                  "gs_wait_seconds_bucket{le=\"+Inf\"} " +
                  total +
                  "\n"
                  "gs_wait_seconds_sum " +
                  std::to_string(kThreads * kWrites / 2 * 5 / 4) +
                  "\n"
                  "gs_wait_seconds_count " +
                  total + "\n");
}

}  // namespace
}  // namespace gs
