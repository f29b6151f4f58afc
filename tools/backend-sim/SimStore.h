#pragma once

#include "util/Clock.h"

#include <nlohmann/json.hpp>

#include <mutex>
#include <string>

struct sqlite3;

namespace gs::sim {

using Json = nlohmann::ordered_json;

// A request value as text: strings as they are, numbers in their JSON form,
// absent or null as empty.
std::string ArgText(const Json& body, const char* key);

// A delivery of the day of the simulator's scrap supplier (1002, its own
// consignor) for a vehicle, registered ("0") or printed ("1"): the record a
// test inserts into "details", adding what else it needs (ids, note number).
Json VehicleDelivery(const std::string& carNumber, const std::string& flag);

// The simulator's data in one SQLite database: accounts and tokens, suppliers
// with their daily consignor schedules and fallback consignors, delivery
// details (each carrying the fields of its delivery note), identified vehicles
// and emission results. Every method is safe to call from several threads.
class SimStore {
  public:
    SimStore() = default;
    SimStore(const SimStore&) = delete;
    SimStore& operator=(const SimStore&) = delete;
    ~SimStore();

    // Opens (or creates) the database; ":memory:" keeps it in memory.
    bool Open(const std::string& path, std::string& error);
    // True when the database holds no seed or was seeded on another day than today.
    bool NeedsSeed();
    // Replaces every record by the contents of a seed document; dates in it are
    // given as day offsets from today.
    bool Seed(const Json& seed, std::string& error);

    // Login: the user's result object ({Token, Client, user}), null when refused.
    Json Login(const std::string& userNo, const std::string& passwordMd5);
    bool TokenValid(const std::string& token, const std::string& client);

    // Details matching the filter keys of the two list requests.
    Json ListDetails(const Json& filter);
    // Delivery notes (one per detail) matching mark, flag, range and car number.
    Json ListDelivers(const Json& filter);
    // Sets the printed state and print time; false for an unknown detail.
    bool MarkPrinted(const std::string& detailId, bool shipDetail);
    bool SetFlag(const std::string& detailId, const std::string& flag);
    // Vehicles in the yard: printed and not departed, counted once per plate.
    long long CountInYard();

    Json Supplier(const std::string& supplierId);  // null when unknown
    Json Schedule(const std::string& supplierId, const std::string& day);
    Json FallbackConsignors(const std::string& supplierId);
    Json Identified(const std::string& flag, const std::string& carNumber);
    // "met", "notmet" or empty when the vehicle is unknown.
    std::string Emission(const std::string& carCode, const std::string& carColor);

    // Adds or changes records of a table while running. Column names are
    // checked against the table; values are bound, never spliced into SQL.
    bool Insert(const std::string& table, const Json& record, std::string& error);
    // Changes the rows whose columns equal `where`; returns the count, -1 on error.
    long long Update(const std::string& table, const Json& where, const Json& set, std::string& error);

  private:
    bool Exec(const std::string& sql, std::string& error);
    bool KnownColumn(const std::string& table, const std::string& column);
    bool InsertLocked(const std::string& table, const Json& record, std::string& error);
    Json SelectDetails(const std::string& where, const std::vector<std::string>& args,
                       const std::string& tail);

    std::mutex mutex_;
    sqlite3* db_ = nullptr;
};

}  // namespace gs::sim
