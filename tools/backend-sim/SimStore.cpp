/*
 * Keeps the simulator's backend data in one SQLite connection and shapes it into the JSON the
 * backend answers with. Every public SimStore method takes mutex_ before touching db_, while the
 * private Exec, KnownColumn and InsertLocked expect their caller to hold it already. Open must run
 * first and creates the tables. Seed then empties the data tables and tokens and refills them in
 * one transaction, turning day offsets into dates relative to today. Reads go through the
 * Statement wrapper, whose Row turns each result row into an object; list queries build a Where of
 * conditions and bound values plus a LIMIT/OFFSET page.
 */
#include "SimStore.h"

#include "util/Md5.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <set>
#include <vector>

namespace gs::sim {
namespace {

// Every statement uses IF NOT EXISTS, so opening an existing file keeps its tables and rows. All
// data columns are TEXT, which is why ids, flags and times are compared below with CAST or as
// text.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT);
CREATE TABLE IF NOT EXISTS accounts(userNo TEXT PRIMARY KEY, passwordMd5 TEXT NOT NULL, userName TEXT,
                                    client TEXT);
CREATE TABLE IF NOT EXISTS tokens(token TEXT PRIMARY KEY, userNo TEXT, client TEXT, issuedAt TEXT);
CREATE TABLE IF NOT EXISTS suppliers(supplierId TEXT PRIMARY KEY, supplierName TEXT, supplierFlag TEXT,
                                     consignorId TEXT, consignorName TEXT);
CREATE TABLE IF NOT EXISTS schedules(rowId INTEGER PRIMARY KEY AUTOINCREMENT, supplierId TEXT, duringDay TEXT,
                                     consignorId TEXT, consignorName TEXT, classType TEXT);
CREATE TABLE IF NOT EXISTS fallback_consignors(rowId INTEGER PRIMARY KEY AUTOINCREMENT, supplierId TEXT,
                                               consignorId TEXT, consignorName TEXT);
CREATE TABLE IF NOT EXISTS details(id TEXT PRIMARY KEY, detailId TEXT UNIQUE, deliverId TEXT,
  deliverCreateTime TEXT, carNumber TEXT, carNo TEXT, goodsName TEXT, driverLicense TEXT, travelLicense TEXT,
  deliverFlag TEXT, deliverPrintTime TEXT, deliverNo TEXT, supplierId TEXT, supplierName TEXT,
  supplierFlag TEXT, consignorId TEXT, consignorName TEXT, carStartPlace TEXT, driverName TEXT,
  deliverPhone TEXT, remark TEXT, flag TEXT, mark TEXT, createTime TEXT, deliverMark TEXT);
CREATE TABLE IF NOT EXISTS identified(rowId INTEGER PRIMARY KEY AUTOINCREMENT, carNumber TEXT, flag TEXT,
                                      remark TEXT);
CREATE TABLE IF NOT EXISTS emissions(carCode TEXT, carColor TEXT, result TEXT, PRIMARY KEY(carCode, carColor));
)sql";

// Tables that the seed and the control endpoints may fill.
const std::set<std::string> kDataTables = {"accounts", "suppliers",  "schedules", "fallback_consignors",
                                           "details",  "identified", "emissions"};

// Columns that the backend sends as JSON numbers when they hold digits only.
const std::set<std::string> kNumericColumns = {"id",          "detailId", "deliverId",
                                               "deliverFlag", "flag",     "supplierFlag"};

// Seed numbers details that name no ids from here upward, and Insert never hands out a detailId
// below it.
constexpr long long kFirstDetailId = 1790000000000000001LL;  // 19 digits, as the backend's ids

// A prepared statement that finalises itself.
class Statement {
  public:
    // On a failed prepare the message is kept and stmt_ is left null, so callers check ok() before
    // relying on the statement.
    Statement(sqlite3* db, const std::string& sql) {
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK) {
            error_ = sqlite3_errmsg(db);
            stmt_ = nullptr;
        }
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    // sqlite3_finalize treats a null statement as a no-op, so a statement whose prepare failed is
    // still destroyed without a check.
    ~Statement() { sqlite3_finalize(stmt_); }

    bool ok() const { return stmt_ != nullptr; }
    const std::string& error() const { return error_; }
    sqlite3_stmt* get() const { return stmt_; }

    // SQLITE_TRANSIENT makes SQLite copy the text at bind time, so a temporary string may be gone
    // before the statement runs.
    void Bind(int index, const std::string& text) {
        sqlite3_bind_text(stmt_, index, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    void BindAll(const std::vector<std::string>& args) {
        // SQLite parameters are 1-based, so args[0] fills the first ?. The order of args must
        // match the order of the placeholders in the SQL.
        for (size_t i = 0; i < args.size(); ++i) Bind(static_cast<int>(i + 1), args[i]);
    }
    // JSON null binds SQL NULL. Any other non-string value is bound as its JSON text, so 5 becomes
    // "5" and true becomes "true", matching the TEXT columns.
    void BindJson(int index, const Json& value) {
        if (value.is_null()) {
            sqlite3_bind_null(stmt_, index);
        } else {
            Bind(index, value.is_string() ? value.get<std::string>() : value.dump());
        }
    }
    // Step is true only while a row is available. DONE and errors both give false, so a failed
    // query reads as "no row".
    bool Step() { return sqlite3_step(stmt_) == SQLITE_ROW; }
    // Suits INSERT and UPDATE, where SQLITE_DONE means success. The error text comes from the
    // statement's own connection.
    bool Run(std::string& error) {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_DONE || rc == SQLITE_ROW)
            return true;
        error = sqlite3_errmsg(sqlite3_db_handle(stmt_));
        return false;
    }
    std::string Text(int column) const {
        const auto* p = sqlite3_column_text(stmt_, column);
        // A NULL column yields a null pointer and so an empty string here. Row checks the column
        // type first to keep NULL apart from "".
        return p ? std::string(reinterpret_cast<const char*>(p)) : std::string();
    }

    // Every remaining row.
    Json Rows() {
        Json list = Json::array();
        while (Step()) list.push_back(Row());
        return list;
    }

    // The current row as an object, NULL as null, digit-only ids and flags as numbers.
    Json Row() const {
        Json row = Json::object();
        const int n = sqlite3_column_count(stmt_);
        for (int i = 0; i < n; ++i) {
            // Names come from the select list, so an alias such as "deliverId AS id" produces the
            // key "id" and gets the numeric treatment of id.
            const std::string name = sqlite3_column_name(stmt_, i);
            if (sqlite3_column_type(stmt_, i) == SQLITE_NULL) {
                row[name] = nullptr;
                continue;
            }
            const std::string text = Text(i);
            // For example, column flag holding "2" or "02" becomes the number 2. A carNumber
            // holding "123" stays the string "123", because carNumber is not in kNumericColumns.
            const bool digits = !text.empty() && text.size() <= 19 &&
                                text.find_first_not_of("0123456789") == std::string::npos;
            if (digits && kNumericColumns.count(name)) {
                row[name] = std::stoll(text);
            } else {
                row[name] = text;
            }
        }
        return row;
    }

  private:
    sqlite3_stmt* stmt_ = nullptr;
    std::string error_;
};

// Gives the local date offset days from now, in 24-hour steps: 0 is today and -1 is yesterday.
std::string Day(int offset) {
    return FormatLocal(Now() + std::chrono::hours(24 * offset), "%Y-%m-%d");
}

std::string NowText() {
    return FormatLocal(Now(), "%Y-%m-%d %H:%M:%S");
}

// The generator and its mutex are shared by every call, so the lock keeps concurrent logins from
// using mt19937_64 at once. Two 64-bit draws give 16 hex digits each, and those 32 characters plus
// the terminator fill buf.
std::string RandomToken() {
    static std::mutex m;
    static std::mt19937_64 rng{std::random_device{}()};
    std::lock_guard<std::mutex> lock(m);
    char buf[33];
    std::snprintf(buf, sizeof buf, "%016llx%016llx", static_cast<unsigned long long>(rng()),
                  static_cast<unsigned long long>(rng()));
    return buf;
}

// The WHERE clause of a list query with its bound values.
struct Where {
    std::string clause;
    std::vector<std::string> args;

    // A condition and its values are appended together, so args stays in the order of the ? marks
    // in clause. Conditions are joined with AND.
    void Add(const std::string& condition, std::initializer_list<std::string> values) {
        clause += (clause.empty() ? "" : " AND ") + condition;
        args.insert(args.end(), values);
    }
    // Empty when no filter was added, so the query then reads the whole table.
    std::string Sql() const { return clause.empty() ? std::string() : " WHERE " + clause; }
};

// The filters both lists share: mark, the status range and the car number,
// which matches the ship or vehicle number as well as the truck's plate.
void AddCommonFilters(const Json& filter, const char* markColumn, const char* flagColumn, Where& where) {
    // ArgText turns numbers into text, so a flagStart sent as 1 and one sent as "1" filter alike.
    const std::string mark = ArgText(filter, "mark");
    const std::string flagStart = ArgText(filter, "flagStart");
    const std::string flagEnd = ArgText(filter, "flagEnd");
    const std::string carNumber = ArgText(filter, "carNumber");
    if (!mark.empty())
        where.Add(std::string(markColumn) + " = ?", {mark});
    // The range applies only when both bounds are given; either one alone is ignored. CAST makes
    // the comparison numeric, so "10" lies above "9".
    if (!flagStart.empty() && !flagEnd.empty()) {
        where.Add(std::string("CAST(") + flagColumn +
                      " AS INTEGER) BETWEEN CAST(? AS INTEGER) AND CAST(? AS INTEGER)",
                  {flagStart, flagEnd});
    }
    // The same value is bound twice, once per column, and both matches ignore ASCII case.
    if (!carNumber.empty())
        where.Add("(carNumber = ? COLLATE NOCASE OR carNo = ? COLLATE NOCASE)", {carNumber, carNumber});
}

std::string Limit(long long size, long long offset) {
    return " LIMIT " + std::to_string(size) + " OFFSET " + std::to_string(offset);
}

// Page size and offset of a list request: 10 by default, at most 10000.
void Page(const Json& body, long long& size, long long& offset) {
    // A missing key gives a null Json, which the integer checks below treat as absent. A number
    // sent as a string, such as "20", also falls back to the default.
    const Json& s = body.contains("pageSize") ? body["pageSize"] : Json();
    const Json& n = body.contains("pageNumber") ? body["pageNumber"] : Json();
    size = s.is_number_integer() ? s.get<long long>() : 10;
    if (size <= 0)
        size = 10;
    if (size > 10000)
        size = 10000;
    const long long number = n.is_number_integer() && n.get<long long>() > 0 ? n.get<long long>() : 1;
    // For example, pageSize 20 with pageNumber 3 gives offset 40. A pageSize of 0 or none gives
    // 10, and 50000 gives 10000. A pageNumber of 0, below 0 or not an integer counts as page 1.
    offset = (number - 1) * size;
}

}  // namespace

// A missing key and JSON null both give "". Strings come back without quotes; other values come
// back as their JSON text, so 42 gives "42" and true gives "true".
std::string ArgText(const Json& body, const char* key) {
    const auto it = body.find(key);
    if (it == body.end() || it->is_null())
        return std::string();
    return it->is_string() ? it->get<std::string>() : it->dump();
}

// The keys match details columns, so the object can go straight to Insert("details", ...), which
// adds the ids, creation time and carNo. A mark of "0" is the kind Seed gives a detail without a
// carNo.
Json VehicleDelivery(const std::string& carNumber, const std::string& flag) {
    return Json{{"carNumber", carNumber}, {"mark", "0"},
                {"deliverMark", "0"},     {"flag", flag},
                {"supplierId", "1002"},   {"supplierName", "芜湖金桥废旧物资回收有限公司"},
                {"supplierFlag", "1"},    {"goodsName", "中型废钢"}};
}

// sqlite3_close treats a null handle as a no-op, so a store that was never opened can still be
// destroyed.
SimStore::~SimStore() {
    sqlite3_close(db_);
}

bool SimStore::Open(const std::string& path, std::string& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        // When a handle was allocated, its message explains the failure; otherwise a fixed text is
        // used.
        error = db_ ? sqlite3_errmsg(db_) : "cannot open database";
        return false;
    }
    // When another connection holds a lock on a file database, statements retry for up to 2000 ms
    // before failing with SQLITE_BUSY.
    sqlite3_busy_timeout(db_, 2000);
    // Exec runs the whole multi-statement schema in one call.
    return Exec(kSchema, error);
}

// Runs one or more statements that return no rows. It does not lock; every caller here already
// holds mutex_.
bool SimStore::Exec(const std::string& sql, std::string& error) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    // SQLite allocates the message; it is copied into error and then released with sqlite3_free.
    error = message ? message : "SQL error";
    sqlite3_free(message);
    return false;
}

bool SimStore::NeedsSeed() {
    std::lock_guard<std::mutex> lock(mutex_);
    Statement st(db_, "SELECT value FROM meta WHERE key = 'seedDay'");
    // A seed is needed when the query fails, when no seedDay row exists, or when that row names
    // another day. Seeded dates are offsets from today, so data kept from an earlier day would sit
    // shifted into the past.
    return !(st.ok() && st.Step() && st.Text(0) == Day(0));
}

bool SimStore::KnownColumn(const std::string& table, const std::string& column) {
    Statement st(db_, "SELECT 1 FROM pragma_table_info(?) WHERE name = ?");
    st.Bind(1, table);
    st.Bind(2, column);
    return st.ok() && st.Step();
}

// Caller holds mutex_. The table and column names are spliced into the SQL, so the table must be
// in kDataTables and every key must pass KnownColumn; values go in only as bound parameters.
bool SimStore::InsertLocked(const std::string& table, const Json& record, std::string& error) {
    if (!kDataTables.count(table)) {
        error = "unknown table " + table;
        return false;
    }
    if (!record.is_object() || record.empty()) {
        error = "record must be a non-empty object";
        return false;
    }
    std::string columns;
    std::string marks;
    for (const auto& item : record.items()) {
        if (!KnownColumn(table, item.key())) {
            error = "unknown column " + item.key() + " of " + table;
            return false;
        }
        columns += (columns.empty() ? "" : ",") + item.key();
        marks += marks.empty() ? "?" : ",?";
    }
    // OR REPLACE first deletes any row that clashes on a primary or unique key. A record with an
    // existing id, or a detail with an existing detailId, therefore overwrites that row.
    Statement st(db_, "INSERT OR REPLACE INTO " + table + "(" + columns + ") VALUES(" + marks + ")");
    if (!st.ok()) {
        error = st.error();
        return false;
    }
    int index = 1;
    // ordered_json keeps insertion order, so items() walks the keys in the same order as the loop
    // above, and the nth value fills the nth ?.
    for (const auto& item : record.items()) st.BindJson(index++, item.value());
    return st.Run(error);
}

bool SimStore::Seed(const Json& seed, std::string& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    // All deletes and inserts run in one transaction, and any failure rolls back, so the earlier
    // data stays as it was.
    if (!Exec("BEGIN", error))
        return false;
    // The rollback's own error goes to a throwaway string, so error keeps the message of the step
    // that failed.
    const auto fail = [&]() {
        std::string ignored;
        Exec("ROLLBACK", ignored);
        return false;
    };
    // Tokens are deleted too, so logins issued before the reseed stop being valid.
    for (const auto& table : kDataTables) {
        if (!Exec("DELETE FROM " + table, error))
            return fail();
    }
    if (!Exec("DELETE FROM tokens", error))
        return fail();

    const Json empty = Json::array();
    // A missing key or a non-array value reads as an empty list, so that section of the seed adds
    // nothing.
    const auto list = [&](const char* key) -> const Json& {
        return seed.contains(key) && seed[key].is_array() ? seed[key] : empty;
    };
    for (const Json& a : list("accounts")) {
        // An entry with password is stored as its Md5Lower hash; otherwise passwordMd5 is stored
        // as given. Login compares that text exactly.
        Json row = {{"userNo", ArgText(a, "userNo")},
                    {"passwordMd5",
                     a.contains("password") ? Md5Lower(ArgText(a, "password")) : ArgText(a, "passwordMd5")},
                    {"userName", ArgText(a, "userName")},
                    {"client", ArgText(a, "client")}};
        if (!InsertLocked("accounts", row, error))
            return fail();
    }
    // Schedules are inserted here and suppliers just after, both before details, because each
    // detail looks up its supplier and that day's schedule below.
    for (const Json& s : list("schedules")) {
        Json row = s;
        // dayOffset becomes the concrete duringDay and is then removed, because schedules has no
        // such column and InsertLocked would refuse it. Any other key must be a schedules column.
        row["duringDay"] = Day(s.value("dayOffset", 0));
        row.erase("dayOffset");
        if (!InsertLocked("schedules", row, error))
            return fail();
    }
    // Lists whose records go into their table as they are.
    for (const auto& [key, table] : {std::pair<const char*, const char*>{"suppliers", "suppliers"},
                                     {"fallbackConsignors", "fallback_consignors"},
                                     {"identified", "identified"},
                                     {"emissions", "emissions"}}) {
        for (const Json& record : list(key)) {
            if (!InsertLocked(table, record, error))
                return fail();
        }
    }

    // For example, the first detail with neither detailId nor deliverId gets id kFirstDetailId and
    // deliverId kFirstDetailId+1, and the next such detail gets the following two values. An
    // explicit detailId or deliverId uses up no number.
    long long nextId = kFirstDetailId;
    int sequence = 0;
    for (const Json& d : list("details")) {
        const std::string day = Day(d.value("dayOffset", 0));
        // A missing time gives 08:00:00 on the offset day. created fills both deliverCreateTime
        // and createTime, which the list filters and sort read.
        const std::string created = day + " " + d.value("time", std::string("08:00:00"));
        const std::string supplierId = ArgText(d, "supplierId");
        Json row = Json::object();
        const std::string id = d.contains("detailId") ? ArgText(d, "detailId") : std::to_string(nextId++);
        row["id"] = id;
        row["detailId"] = id;
        row["deliverId"] = d.contains("deliverId") ? ArgText(d, "deliverId") : std::to_string(nextId++);
        row["deliverCreateTime"] = created;
        row["createTime"] = created;
        std::string compactDay = day;
        compactDay.erase(std::remove(compactDay.begin(), compactDay.end(), '-'), compactDay.end());
        char number[16];
        // sequence counts every detail in the seed, whether or not it names its own deliverNo. The
        // third detail therefore gets "003" after SH and the day without dashes.
        std::snprintf(number, sizeof number, "%03d", ++sequence);
        row["deliverNo"] = d.contains("deliverNo") ? ArgText(d, "deliverNo") : "SH" + compactDay + number;
        if (d.contains("printTime"))
            row["deliverPrintTime"] = day + " " + ArgText(d, "printTime");
        // flag defaults to "0" and deliverFlag defaults to flag, so one seed value can set both
        // states.
        const std::string flag = d.contains("flag") ? ArgText(d, "flag") : "0";
        row["flag"] = flag;
        row["deliverFlag"] = d.contains("deliverFlag") ? ArgText(d, "deliverFlag") : flag;
        // A detail that a vehicle carries off a ship's note names the vehicle in carNo.
        const char* kind = d.contains("carNo") && !ArgText(d, "carNo").empty() ? "1" : "0";
        // A non-empty carNo makes both marks default to "1"; a missing or empty carNo makes them
        // "0".
        row["mark"] = d.contains("mark") ? ArgText(d, "mark") : kind;
        row["deliverMark"] = d.contains("deliverMark") ? ArgText(d, "deliverMark") : kind;
        for (const char* key : {"carNumber", "carNo", "goodsName", "driverLicense", "travelLicense",
                                "carStartPlace", "driverName", "deliverPhone", "remark"}) {
            if (d.contains(key))
                row[key] = d[key];
        }
        // A detail without a carNo stores "" rather than NULL, as Insert also does. CountInYard
        // falls back to carNumber when carNo is "".
        if (!row.contains("carNo"))
            row["carNo"] = "";
        row["supplierId"] = supplierId;
        {
            Statement st(db_,
                         "SELECT supplierName, supplierFlag, consignorId, consignorName FROM suppliers "
                         "WHERE supplierId = ?");
            st.Bind(1, supplierId);
            // The supplier's name and flag come from suppliers. Its consignor is used only when
            // supplierFlag is "1".
            if (st.Step()) {
                row["supplierName"] = st.Text(0);
                row["supplierFlag"] = st.Text(1);
                if (st.Text(1) == "1") {
                    row["consignorId"] = st.Text(2);
                    row["consignorName"] = st.Text(3);
                }
            }
        }
        // Otherwise the consignor comes from the supplier's first schedule row for the detail's
        // day, in insertion order. With no such row, the detail has no consignor.
        if (!row.contains("consignorName")) {
            Statement st(
                db_,
                "SELECT consignorId, consignorName FROM schedules WHERE supplierId = ? AND duringDay = ? "
                "ORDER BY rowId LIMIT 1");
            st.Bind(1, supplierId);
            st.Bind(2, day);
            if (st.Step()) {
                row["consignorId"] = st.Text(0);
                row["consignorName"] = st.Text(1);
            }
        }
        if (!InsertLocked("details", row, error))
            return fail();
    }
    // Today's seedDay is written inside the same transaction, so NeedsSeed reports false only
    // after a complete seed.
    Statement meta(db_, "INSERT OR REPLACE INTO meta(key, value) VALUES('seedDay', ?)");
    meta.Bind(1, Day(0));
    if (!meta.Run(error))
        return fail();
    // A failed COMMIT still goes through fail, which rolls back and returns false.
    return Exec("COMMIT", error) || fail();
}

Json SimStore::Login(const std::string& userNo, const std::string& passwordMd5) {
    std::lock_guard<std::mutex> lock(mutex_);
    Statement st(db_, "SELECT userName, client FROM accounts WHERE userNo = ? AND passwordMd5 = ?");
    st.Bind(1, userNo);
    st.Bind(2, passwordMd5);
    // An unknown userNo and a wrong hash both give null, with nothing to tell them apart.
    if (!st.Step())
        return nullptr;
    const std::string userName = st.Text(0);
    const std::string client = st.Text(1);
    const std::string token = RandomToken();
    // Each login adds a new token row; the user's earlier tokens stay in the table.
    Statement insert(db_, "INSERT INTO tokens(token, userNo, client, issuedAt) VALUES(?, ?, ?, ?)");
    insert.Bind(1, token);
    insert.Bind(2, userNo);
    insert.Bind(3, client);
    insert.Bind(4, NowText());
    std::string error;
    if (!insert.Run(error))
        return nullptr;
    Json result = Json::object();
    result["Token"] = token;
    result["Client"] = client;
    result["user"] = {{"userNo", userNo}, {"userName", userName}};
    // expiresIn is only reported. TokenValid checks token and client and does not read issuedAt.
    result["expiresIn"] = 7200;
    return result;
}

bool SimStore::TokenValid(const std::string& token, const std::string& client) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A token counts only together with the client it was issued for.
    Statement st(db_, "SELECT 1 FROM tokens WHERE token = ? AND client = ?");
    st.Bind(1, token);
    st.Bind(2, client);
    return st.Step();
}

Json SimStore::ListDetails(const Json& filter) {
    Where where;
    AddCommonFilters(filter, "mark", "flag", where);
    const std::string start = ArgText(filter, "planStartDate");
    const std::string end = ArgText(filter, "planEndDate");
    // The first 19 characters are the "YYYY-MM-DD HH:MM:SS" part, compared as text. A bound that
    // carries fractions of a second therefore compares by its whole-second prefix.
    if (!start.empty())
        where.Add("substr(deliverCreateTime, 1, 19) >= substr(?, 1, 19)", {start});
    if (!end.empty())
        where.Add("substr(deliverCreateTime, 1, 19) <= substr(?, 1, 19)", {end});
    for (const auto& [key, column] : {std::pair<const char*, const char*>{"carNoLike", "carNo"},
                                      {"carNumberLike", "carNumber"},
                                      {"consignorName", "consignorName"}}) {
        const std::string value = ArgText(filter, key);
        // The value sits between % wildcards, so it matches anywhere in the column; any % or _
        // inside the value acts as a wildcard too.
        if (!value.empty())
            where.Add(std::string(column) + " LIKE '%' || ? || '%'", {value});
    }
    const std::string supplierId = ArgText(filter, "supplierId");
    if (!supplierId.empty())
        where.Add("supplierId = ?", {supplierId});

    long long size = 0;
    long long offset = 0;
    // The filter is built before locking because it reads no database state.
    Page(filter, size, offset);
    std::lock_guard<std::mutex> lock(mutex_);
    long long total = 0;
    {
        // total counts every matching row, not just the page. Both statements bind the same args
        // in the same order.
        Statement count(db_, "SELECT COUNT(*) FROM details" + where.Sql());
        count.BindAll(where.args);
        if (count.Step())
            total = sqlite3_column_int64(count.get(), 0);
    }
    // Newest first. Rows created in the same second are ordered by their id text, descending.
    Statement st(db_, "SELECT * FROM details" + where.Sql() + " ORDER BY deliverCreateTime DESC, id DESC" +
                          Limit(size, offset));
    st.BindAll(where.args);
    Json result = Json::object();
    result["list"] = st.Rows();
    result["total"] = total;
    // Reports the page actually used, even when the request sent none: offset 40 with size 20
    // gives pageNumber 3.
    result["pageNumber"] = offset / size + 1;
    result["pageSize"] = size;
    return result;
}

Json SimStore::ListDelivers(const Json& filter) {
    Where where;
    // Delivery notes are read from details, so the mark and status filters use deliverMark and
    // deliverFlag here instead of mark and flag.
    AddCommonFilters(filter, "deliverMark", "deliverFlag", where);
    const std::string flag = ArgText(filter, "flag");
    if (!flag.empty())
        where.Add("deliverFlag = ?", {flag});
    long long size = 0;
    long long offset = 0;
    Page(filter, size, offset);

    std::lock_guard<std::mutex> lock(mutex_);
    // The aliases give the note's field names. Row then turns id (deliverId) and flag
    // (deliverFlag) into numbers when they hold digits only.
    Statement st(
        db_,
        "SELECT deliverId AS id, deliverNo, carNumber, carNo, deliverFlag AS flag, deliverMark AS mark, "
        "deliverCreateTime AS createTime, deliverPrintTime AS printTime, supplierName, goodsName "
        "FROM details" +
            where.Sql() + " ORDER BY deliverCreateTime DESC" + Limit(size, offset));
    st.BindAll(where.args);
    Json result = Json::object();
    result["list"] = st.Rows();
    // total is the number of rows in this page, and this answer carries no pageNumber or pageSize.
    result["total"] = result["list"].size();
    return result;
}

bool SimStore::MarkPrinted(const std::string& detailId, bool shipDetail) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Both forms move state "0" to "1" and leave any other state alone. A ship detail changes only
    // flag; a vehicle detail changes deliverFlag as well. The print time is overwritten on every
    // call.
    Statement st(db_, shipDetail ? "UPDATE details SET flag = CASE WHEN flag = '0' THEN '1' ELSE flag END, "
                                   "deliverPrintTime = ? WHERE detailId = ?"
                                 : "UPDATE details SET flag = CASE WHEN flag = '0' THEN '1' ELSE flag END, "
                                   "deliverFlag = CASE WHEN deliverFlag = '0' THEN '1' ELSE deliverFlag END, "
                                   "deliverPrintTime = ? WHERE detailId = ?");
    st.Bind(1, NowText());
    st.Bind(2, detailId);
    std::string error;
    // sqlite3_changes counts the rows of the last statement on this connection. With mutex_ held
    // no other statement runs in between, so false also means no detail has that detailId.
    return st.Run(error) && sqlite3_changes(db_) > 0;
}

bool SimStore::SetFlag(const std::string& detailId, const std::string& flag) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Both columns get the same value, so filters on either column agree afterwards.
    Statement st(db_, "UPDATE details SET flag = ?, deliverFlag = ? WHERE detailId = ?");
    st.Bind(1, flag);
    st.Bind(2, flag);
    st.Bind(3, detailId);
    std::string error;
    return st.Run(error) && sqlite3_changes(db_) > 0;
}

long long SimStore::CountInYard() {
    std::lock_guard<std::mutex> lock(mutex_);
    // States 1 to 4 are counted. A detail with a carNo is keyed by carNo, others by carNumber, so
    // several details of one vehicle count once: two details with carNo "A" plus one with
    // carNumber "B" and an empty carNo give 2.
    Statement st(db_,
                 "SELECT COUNT(DISTINCT CASE WHEN carNo <> '' THEN carNo ELSE carNumber END) FROM details "
                 "WHERE CAST(flag AS INTEGER) BETWEEN 1 AND 4");
    return st.Step() ? sqlite3_column_int64(st.get(), 0) : 0;
}

Json SimStore::Supplier(const std::string& supplierId) {
    std::lock_guard<std::mutex> lock(mutex_);
    Statement st(db_,
                 "SELECT supplierId, supplierName, supplierFlag, consignorId, consignorName FROM suppliers "
                 "WHERE supplierId = ?");
    st.Bind(1, supplierId);
    if (!st.Step())
        return nullptr;
    // Row has already turned a digit-only supplierFlag into a number, and ArgText dumps it back to
    // "1", so the check works for both forms.
    Json supplier = st.Row();
    // A supplier whose flag is not "1" answers with null consignor fields, whatever the table
    // holds.
    if (ArgText(supplier, "supplierFlag") != "1") {
        supplier["consignorId"] = nullptr;
        supplier["consignorName"] = nullptr;
    }
    return supplier;
}

Json SimStore::Schedule(const std::string& supplierId, const std::string& day) {
    std::lock_guard<std::mutex> lock(mutex_);
    // rowId is exposed as id, and rows come in insertion order.
    Statement st(
        db_,
        "SELECT rowId AS id, supplierId, duringDay, consignorId, consignorName, classType FROM schedules "
        "WHERE supplierId = ? AND duringDay = ? ORDER BY rowId");
    st.Bind(1, supplierId);
    st.Bind(2, day);
    return st.Rows();
}

Json SimStore::FallbackConsignors(const std::string& supplierId) {
    std::lock_guard<std::mutex> lock(mutex_);
    Statement st(
        db_,
        "SELECT consignorId, consignorName FROM fallback_consignors WHERE supplierId = ? ORDER BY rowId");
    st.Bind(1, supplierId);
    return st.Rows();
}

Json SimStore::Identified(const std::string& flag, const std::string& carNumber) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Each value is bound twice, and an empty string turns its condition off, so ("", "") returns
    // every identified vehicle.
    Statement st(db_,
                 "SELECT rowId AS id, carNumber, flag, remark FROM identified WHERE (? = '' OR flag = ?) "
                 "AND (? = '' OR carNumber = ? COLLATE NOCASE) ORDER BY rowId");
    st.Bind(1, flag);
    st.Bind(2, flag);
    st.Bind(3, carNumber);
    st.Bind(4, carNumber);
    return st.Rows();
}

std::string SimStore::Emission(const std::string& carCode, const std::string& carColor) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The plate match ignores ASCII case, but the colour must match exactly; with no matching row
    // the result is "".
    Statement st(db_, "SELECT result FROM emissions WHERE carCode = ? COLLATE NOCASE AND carColor = ?");
    st.Bind(1, carCode);
    st.Bind(2, carColor);
    return st.Step() ? st.Text(0) : std::string();
}

bool SimStore::Insert(const std::string& table, const Json& record, std::string& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Tables other than details go to InsertLocked unchanged.
    if (table != "details")
        return InsertLocked(table, record, error);
    // A registration made while running: fill what the backend would.
    if (!record.is_object() || ArgText(record, "carNumber").empty()) {
        error = "a detail needs a carNumber";
        return false;
    }
    Json row = record;
    // A new detailId is one above the largest numeric detailId present, and never below
    // kFirstDetailId; on an empty table it is kFirstDetailId itself.
    if (!row.contains("detailId")) {
        Statement st(db_, "SELECT COALESCE(MAX(CAST(detailId AS INTEGER)), 0) FROM details");
        const long long last = st.Step() ? sqlite3_column_int64(st.get(), 0) : 0;
        row["detailId"] = std::to_string(std::max(last + 1, kFirstDetailId));
    }
    // Unset fields get the same defaults Seed uses: id equals detailId, createTime equals
    // deliverCreateTime (now), flag is "0", deliverFlag equals flag, and carNo is "".
    if (!row.contains("id"))
        row["id"] = row["detailId"];
    if (!row.contains("deliverCreateTime"))
        row["deliverCreateTime"] = NowText();
    if (!row.contains("createTime"))
        row["createTime"] = row["deliverCreateTime"];
    if (!row.contains("flag"))
        row["flag"] = "0";
    if (!row.contains("deliverFlag"))
        row["deliverFlag"] = row["flag"];
    if (!row.contains("carNo"))
        row["carNo"] = "";
    return InsertLocked("details", row, error);
}

long long SimStore::Update(const std::string& table, const Json& where, const Json& set, std::string& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!kDataTables.count(table)) {
        error = "unknown table " + table;
        return -1;
    }
    if (!where.is_object() || where.empty() || !set.is_object() || set.empty()) {
        error = "where and set must be non-empty objects";
        return -1;
    }
    std::string sql = "UPDATE " + table + " SET ";
    std::string condition;
    for (const auto& item : set.items()) {
        if (!KnownColumn(table, item.key())) {
            error = "unknown column " + item.key() + " of " + table;
            return -1;
        }
        // Only right after "SET " does sql end in a space, so the first assignment gets no comma.
        // Column keys are checked as in InsertLocked before being spliced in.
        sql += (sql.back() == ' ' ? "" : ", ") + item.key() + " = ?";
    }
    for (const auto& item : where.items()) {
        if (!KnownColumn(table, item.key())) {
            error = "unknown column " + item.key() + " of " + table;
            return -1;
        }
        condition += (condition.empty() ? "" : " AND ") + item.key() + " = ?";
    }
    // For example, set {"flag":"2"} with where {"detailId":"7"} produces UPDATE details SET flag =
    // ? WHERE detailId = ?, bound to "2" and then "7".
    Statement st(db_, sql + " WHERE " + condition);
    if (!st.ok()) {
        error = st.error();
        return -1;
    }
    int index = 1;
    // Set values are bound before where values, matching the order of the ? marks. A null in where
    // binds NULL, and "= NULL" matches no row.
    for (const auto& item : set.items()) st.BindJson(index++, item.value());
    for (const auto& item : where.items()) st.BindJson(index++, item.value());
    if (!st.Run(error))
        return -1;
    // Returns 0 when no row matched; that case is not an error.
    return sqlite3_changes(db_);
}

}  // namespace gs::sim
