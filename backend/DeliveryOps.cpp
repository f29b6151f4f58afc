/*
 * Builds the request bodies of the delivery note and detail operations and sends them through
 * PostJson, PostJsonAndRead or CallAndRead. Each public function trims the server address first
 * and returns at once without a call when it is empty: the lists with a CallError text, the mark
 * operations with false, the count with -1. Every list request asks for page 1, and only the
 * search lets the caller pick the page size. GetDetailDeliverRows shares its path and body with
 * GetDetailDeliverList but reads the reply into rows during the code check.
 */
#include "DeliveryOps.h"

#include "backend/HttpCall.h"
#include "backend/OperationCall.h"
#include "util/IniFile.h"

#include <climits>
#include <stdexcept>
#include <utility>

namespace gs {
namespace {

// Page size of the day's note and detail lists; since only page 1 is asked for, rows beyond this
// many are not returned.
constexpr int kListPageSize = 3000;

// Body of a list request: the first page of pageSize records.
Json FirstPage(int pageSize) {
    Json body = Json::object();
    body["pageSize"] = pageSize;
    body["pageNumber"] = 1;
    return body;
}

// Body of the day's detail list request.
Json DetailListBody(const std::string& mark, const std::string& flagStart, const std::string& flagEnd,
                    const std::string& carNumber) {
    // Shared by GetDetailDeliverList and GetDetailDeliverRows, so both send the same request.
    Json body = FirstPage(kListPageSize);
    SetIfNotEmpty(body, "carNumber", Trim(carNumber));
    SetIfNotEmpty(body, "mark", Trim(mark));
    SetFlagRange(body, Trim(flagStart), Trim(flagEnd));
    return body;
}

constexpr const char* kDetailListPath = "api/delicer/detail/getDetailDeliverlist";

// Returned in place of a reply when the trimmed address is empty, so no request is made.
std::string MissingAddress() {
    return CompactJson(CallError("后台网址不能为空"));
}

// The three operations that send one detail id and succeed on code 0.
bool MarkDetail(BackendContext& ctx, const char* operation, const std::string& serverAddress,
                const std::string& id, const char* path, const char* label, bool departed) {
    const std::string address = Trim(serverAddress);
    const std::string detailId = Trim(id);
    if (address.empty() || detailId.empty())
        return false;
    Json body = Json::object();
    body["id"] = detailId;
    // Only EditDeliverFlag sets departed; it adds flag "5" (kFlagDeparted) to the body.
    if (departed)
        body["flag"] = "5";
    return CallAndRead(ctx, operation, JoinUrl(address, path), body, label, label, [](const JsonDoc&) {});
}

}  // namespace

std::string GetDeliverList(BackendContext& ctx, const std::string& serverAddress, const std::string& mark,
                           const std::string& flag, const std::string& flagStart, const std::string& flagEnd,
                           const std::string& carNumber) {
    const std::string address = Trim(serverAddress);
    if (address.empty())
        return MissingAddress();
    Json body = FirstPage(kListPageSize);
    SetIfNotEmpty(body, "mark", Trim(mark));
    SetIfNotEmpty(body, "flag", Trim(flag));
    SetFlagRange(body, Trim(flagStart), Trim(flagEnd));
    SetIfNotEmpty(body, "carNumber", Trim(carNumber));
    // true sends the token and logs in first when the token is missing or expired.
    return PostJson(ctx, JoinUrl(address, "api/deliver/list"), CompactJson(body), true, "GetDeliverList");
}

std::string GetDetailDeliverList(BackendContext& ctx, const std::string& serverAddress,
                                 const std::string& mark, const std::string& flagStart,
                                 const std::string& flagEnd, const std::string& carNumber) {
    const std::string address = Trim(serverAddress);
    if (address.empty())
        return MissingAddress();
    return PostJson(ctx, JoinUrl(address, kDetailListPath),
                    CompactJson(DetailListBody(mark, flagStart, flagEnd, carNumber)), true,
                    "GetDetailDeliverList");
}

DetailListReply GetDetailDeliverRows(BackendContext& ctx, const std::string& serverAddress,
                                     const std::string& mark, const std::string& flagStart,
                                     const std::string& flagEnd, const std::string& carNumber) {
    DetailListReply reply;
    const std::string address = Trim(serverAddress);
    if (address.empty()) {
        reply.text = MissingAddress();
        return reply;
    }
    DetailListReader reader;
    if (!PostJsonAndRead(ctx, JoinUrl(address, kDetailListPath),
                         CompactJson(DetailListBody(mark, flagStart, flagEnd, carNumber)), true, reader,
                         reply.text, "GetDetailDeliverList")) {
        // PostJsonAndRead has already put the CallError text into reply.text; outcome stays at its
        // Refused default.
        return reply;
    }
    // Code 0, but the shape is wrong: text keeps the reply as received, and error names the
    // member.
    if (!reader.ListError().empty()) {
        reply.outcome = ListOutcome::Malformed;
        reply.error = reader.ListError();
        return reply;
    }
    reply.outcome = ListOutcome::Listed;
    // Moved out of the reader, which ends with this function.
    reply.details = std::move(reader.Details());
    return reply;
}

std::string SearchDetailDeliverList(BackendContext& ctx, const std::string& serverAddress, int pageSize,
                                    const std::string& startDate, const std::string& endDate,
                                    const std::string& carNoLike, const std::string& carNumberLike,
                                    const std::string& supplierId, const std::string& consignorName,
                                    const std::string& flagStart, const std::string& flagEnd) {
    const std::string address = Trim(serverAddress);
    if (address.empty())
        return MissingAddress();
    Json body = FirstPage(pageSize);
    const std::string start = Trim(startDate);
    const std::string end = Trim(endDate);
    // A startDate "yyyy-MM-dd" becomes "yyyy-MM-dd 00:00:00.000", and the end bound gets
    // 23:59:59.999, so both days count in full; the format is not checked.
    if (!start.empty())
        body["planStartDate"] = start + " 00:00:00.000";
    if (!end.empty())
        body["planEndDate"] = end + " 23:59:59.999";
    SetIfNotEmpty(body, "carNoLike", Trim(carNoLike));
    SetIfNotEmpty(body, "carNumberLike", Trim(carNumberLike));
    SetIfNotEmpty(body, "supplierId", Trim(supplierId));
    SetIfNotEmpty(body, "consignorName", Trim(consignorName));
    SetFlagRange(body, Trim(flagStart), Trim(flagEnd));
    return PostJson(ctx, JoinUrl(address, kDetailListPath), CompactJson(body), true,
                    "SearchDetailDeliverList");
}

bool EditDeliverFlag(BackendContext& ctx, const std::string& serverAddress, const std::string& id) {
    return MarkDetail(ctx, "EditDeliverFlag", serverAddress, id, "api/deliver/edit_flag", "离场接口", true);
}

bool DeliverPrint(BackendContext& ctx, const std::string& serverAddress, const std::string& id) {
    return MarkDetail(ctx, "DeliverPrint", serverAddress, id, "api/deliver/print", "打印接口", false);
}

bool ShipPrint(BackendContext& ctx, const std::string& serverAddress, const std::string& id) {
    return MarkDetail(ctx, "ShipPrint", serverAddress, id, "api/delicer/detail/shipPrint", "船送货单打印接口",
                      false);
}

int GetCountCar(BackendContext& ctx, const std::string& serverAddress) {
    const std::string address = Trim(serverAddress);
    if (address.empty())
        return -1;
    long long count = -1;
    const bool ok =
        CallAndRead(ctx, "GetCountCar", JoinUrl(address, "api/deliver/getCountCar"), Json::object(),
                    "查询在场车辆接口 失败", "查询在场车辆接口 报错", [&count](const JsonDoc& reply) {
                        count = JsonDoc::Integer(JsonDoc::Member(reply.Root(), "result"));
                        // A count outside 0..INT_MAX throws, so the cast at the return cannot
                        // wrap; for example, 3000000000 is refused rather than turned negative.
                        if (count < 0 || count > INT_MAX) {
                            throw std::runtime_error("vehicle count out of range");
                        }
                    });
    // Only a successful read returns the count; any other outcome gives -1, which no valid count
    // can equal.
    return ok ? static_cast<int>(count) : -1;
}

}  // namespace gs
