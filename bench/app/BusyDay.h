#pragma once

// A busy day on the backend simulator for the station benchmarks: a
// temporary station folder (the app folder while it lives), the repository's
// seed day with its details replaced by kBusyDetails made by the benchmark,
// and the simulator serving that day on 127.0.0.1.
//
// Threads: made and ended on the benchmark's thread; the simulator runs its
// own. Failure: throws std::runtime_error when the simulator cannot start.

#include "BackendSim.h"
#include "util/AppDir.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace gs::bench {

inline constexpr int kBusyDetails = 3000;

struct BusyDay {
    // makeDetail: the i-th detail of the day, from the seed day's details.
    using MakeDetail =
        std::function<nlohmann::ordered_json(const nlohmann::ordered_json& seedDetails, int i)>;

    explicit BusyDay(const MakeDetail& makeDetail) {
        std::string pattern = (std::filesystem::temp_directory_path() / "gate-station-bench-XXXXXX").string();
        dir = ::mkdtemp(pattern.data());
        SetAppDirForTesting(dir);
        std::ifstream in(GS_BACKEND_SIM_SEED);
        nlohmann::ordered_json seed = nlohmann::ordered_json::parse(in);
        nlohmann::ordered_json details = nlohmann::ordered_json::array();
        for (int i = 0; i < kBusyDetails; ++i) details.push_back(makeDetail(seed["details"], i));
        seed["details"] = details;
        sim::SimOptions options;
        options.seedPath = dir + "/busy-day.json";
        std::ofstream(options.seedPath) << seed.dump();
        backend = std::make_unique<sim::BackendSim>(options);
        std::string error;
        if (!backend->Start(error))
            throw std::runtime_error(error);
    }
    ~BusyDay() {
        backend.reset();
        std::filesystem::remove_all(dir);
    }
    BusyDay(const BusyDay&) = delete;
    BusyDay& operator=(const BusyDay&) = delete;

    std::string dir;
    std::unique_ptr<sim::BackendSim> backend;
};

}  // namespace gs::bench
