/*
 * Reference lookups built on CallAndRead. Each trims its inputs, and the text lookups return empty
 * before any call when a required input is blank. Each takes its answer only from the read
 * callback, so any failure leaves the empty default. The consignor lookup chains up to three
 * calls, each nested in the previous one's callback. GetIdentifyList passes the raw reply through,
 * and CheckEmissionStandards posts directly and parses the reply itself.
 */
#include "ReferenceOps.h"

#include "backend/CallLogs.h"
#include "backend/HttpCall.h"
#include "backend/OperationCall.h"
#include "util/DebugLog.h"
#include "util/IniFile.h"

#include <stdexcept>

namespace gs {
namespace {

// Shared by GetSupplierFlag and GetConsignorName, which also share its log label.
constexpr const char* kSupplierFlagPath = "api/base/consignor/getSupplierFlagByConsignorId";
constexpr const char* kSupplierLabel = "供应商类型";
constexpr const char* kEmissionTopic = "emissionStandards";
constexpr const char* kEmissionErrorTopic = "emissionStandards_error";

// The consignor operations need the supplier and every part of the day.
bool HasSupplierAndDay(const std::string& address, const std::string& supplierId, const std::string& year,
                       const std::string& month, const std::string& day) {
    return !address.empty() && !supplierId.empty() && !Trim(year).empty() && !Trim(month).empty() &&
           !Trim(day).empty();
}

Json SupplierBody(const std::string& supplierId) {
    Json body = Json::object();
    body["supplierId"] = supplierId;
    return body;
}

}  // namespace

BackendDay BackendDayOf(const std::string& sysTime) {
    // An empty sysTime, as from a failed GetSysTime, falls back to the local date.
    const std::string date = sysTime.empty() ? FormatLocal(Now(), "%Y-%m-%d") : sysTime.substr(0, 10);
    BackendDay day;
    day.date = date;
    day.year = date.substr(0, 4);
    // Shorter texts give empty parts instead of throwing: a seven-character "yyyy-MM" keeps its
    // month but has no day.
    day.month = date.size() > 5 ? date.substr(5, 2) : std::string();
    day.day = date.size() > 8 ? date.substr(8, 2) : std::string();
    return day;
}

std::string GetSysTime(BackendContext& ctx, const std::string& serverAddress) {
    const std::string address = Trim(serverAddress);
    if (address.empty())
        return std::string();
    std::string time;
    const char* label = "系统时间接口";
    CallAndRead(ctx, "GetSysTime", JoinUrl(address, "getSysTime"), Json::object(), label, label,
                [&time](const JsonDoc& reply) { time = reply.Field(reply.Root(), "result"); });
    return time;
}

std::string GetSupplierFlag(BackendContext& ctx, const std::string& serverAddress,
                            const std::string& supplierId, const std::string& year, const std::string& month,
                            const std::string& day) {
    const std::string address = Trim(serverAddress);
    const std::string supplier = Trim(supplierId);
    if (!HasSupplierAndDay(address, supplier, year, month, day))
        return std::string();
    std::string flag;
    CallAndRead(ctx, "GetSupplierFlag", JoinUrl(address, kSupplierFlagPath), SupplierBody(supplier),
                kSupplierLabel, kSupplierLabel, [&flag](const JsonDoc& reply) {
                    flag = reply.Field(JsonDoc::ObjectAt(reply.Root(), "result"), "supplierFlag");
                });
    return flag;
}

std::string GetConsignorName(BackendContext& ctx, const std::string& serverAddress,
                             const std::string& supplierId, const std::string& date, const std::string& year,
                             const std::string& month, const std::string& day) {
    const std::string address = Trim(serverAddress);
    const std::string supplier = Trim(supplierId);
    if (!HasSupplierAndDay(address, supplier, year, month, day))
        return std::string();
    std::string name;
    CallAndRead(ctx, "GetConsignorName", JoinUrl(address, kSupplierFlagPath), SupplierBody(supplier),
                kSupplierLabel, kSupplierLabel, [&](const JsonDoc& reply) {
                    const Json& result = JsonDoc::ObjectAt(reply.Root(), "result");
                    // Compared as text, so both 1 and "1" in the reply select the supplier's own
                    // consignor.
                    if (reply.Field(result, "supplierFlag") == "1") {
                        name = reply.Field(result, "consignorName");
                    } else {
                        // The next call runs inside this callback and logs its own failures; its
                        // empty answer then becomes the name.
                        name = GetRowClassList(ctx, address, supplier, date, year, month, day);
                    }
                });
    return name;
}

std::string GetRowClassList(BackendContext& ctx, const std::string& serverAddress,
                            const std::string& supplierId, const std::string& date, const std::string& year,
                            const std::string& month, const std::string& day) {
    const std::string address = Trim(serverAddress);
    const std::string supplier = Trim(supplierId);
    if (!HasSupplierAndDay(address, supplier, year, month, day))
        return std::string();
    Json body = Json::object();
    // Only the first row of the first page is used.
    body["pageSize"] = 120;
    body["pageNumber"] = 1;
    body["supplierId"] = supplier;
    body["duringDay"] = Trim(date);
    std::string name;
    const char* label = "排班列表接口";
    CallAndRead(ctx, "GetRowClassList", JoinUrl(address, "api/consignor/row_class/list"), body, label, label,
                [&](const JsonDoc& reply) {
                    const Json& list = JsonDoc::ArrayAt(JsonDoc::ObjectAt(reply.Root(), "result"), "list");
                    if (!list.empty()) {
                        // A first row that is not an object gives an empty name.
                        name = reply.Field(list.front(), "consignorName");
                        return;
                    }
                    // The fail entry is written even when the fallback finds a name.
                    name = SelectConsignor(ctx, address, supplier);
                    FailLog(label + CompactJson(reply.Root()));
                });
    return name;
}

std::string SelectConsignor(BackendContext& ctx, const std::string& serverAddress,
                            const std::string& supplierId) {
    const std::string address = Trim(serverAddress);
    const std::string supplier = Trim(supplierId);
    if (address.empty() || supplier.empty())
        return std::string();
    std::string name;
    const char* label = "货主名称接口";
    CallAndRead(ctx, "SelectConsignor", JoinUrl(address, "api/weigh/select_consignor"),
                SupplierBody(supplier), label, label, [&](const JsonDoc& reply) {
                    // Here result itself must be the array, unlike the schedule reply, where the
                    // list sits in result.list.
                    const Json& list = JsonDoc::ArrayAt(reply.Root(), "result");
                    if (list.empty()) {
                        FailLog(label + CompactJson(reply.Root()));
                    } else {
                        name = reply.Field(list.front(), "consignorName");
                    }
                });
    return name;
}

std::string GetIdentifyList(BackendContext& ctx, const std::string& serverAddress, const std::string& flag,
                            const std::string& carNumber) {
    const std::string address = Trim(serverAddress);
    // A blank address gives a CallError text instead of a call. Otherwise PostJson's text, whether
    // reply or error, is returned unparsed.
    if (address.empty())
        return CompactJson(CallError("后台网址不能为空"));
    Json body = Json::object();
    body["pageSize"] = 3000;
    body["pageNumber"] = 1;
    SetIfNotEmpty(body, "flag", Trim(flag));
    SetIfNotEmpty(body, "carNumber", Trim(carNumber));
    return PostJson(ctx, JoinUrl(address, "api/identify/getIdentifyList"), CompactJson(body), true,
                    "GetIdentifyList");
}

bool CheckEmissionStandards(BackendContext& ctx, const std::string& serverAddress, const std::string& carCode,
                            const std::string& colour, std::string& message) {
    const std::string plate = Trim(carCode);
    const std::string colourText = Trim(colour);
    if (plate.empty() || colourText.empty())
        return false;
    std::string colourCode;
    if (colourText == "黄色") {
        colourCode = "2";
    } else if (colourText == "蓝色") {
        colourCode = "1";
    } else {
        return true;
    }

    Json request = Json::object();
    request["tissueName"] = "澄岭销售";
    request["carCode"] = plate;
    request["carColor"] = colourCode;
    const std::string body = CompactJson(request);
    // PostJson returns text in every case, so the reply is parsed here rather than through
    // CallAndRead.
    const std::string replyText = PostJson(ctx, JoinUrl(Trim(serverAddress), "api/vehicle/emissionStandards"),
                                           body, true, "CheckEmissionStandards");

    const char* label = "车辆排放接口";
    bool passes = false;
    try {
        JsonDoc reply;
        std::string parseError;
        // An unparsable reply throws into the catch below, which writes the reason to message and
        // returns false.
        if (!reply.Parse(replyText, parseError))
            throw std::runtime_error(parseError);
        // msg is taken before the code check, so a refusal still reports the backend's reason.
        message = reply.Field(reply.Root(), "msg");
        if (!reply.CodeIsZero()) {
            FailLog(label + CompactJson(reply.Root()));
        } else {
            // A missing or null result reads as false. True, a non-zero number or a non-empty
            // string passes.
            passes = JsonDoc::Truthy(JsonDoc::Member(reply.Root(), "result"));
        }
        // The request and reply go to the debug log after every parsed reply, whether it passes or
        // not.
        DebugLog(body, kEmissionTopic, true);
        DebugLog(replyText, kEmissionTopic, true);
    } catch (const std::exception& e) {
        message = e.what();
        ErrorLog(label + message);
        DebugLog(label + message, kEmissionTopic, true);
        return false;
    }
    // Reached only after a parsed reply, so the marker is searched for in the backend's msg. Those
    // exchanges are logged again under their own topic.
    if (message.find("无结果") != std::string::npos) {
        DebugLog(body, kEmissionErrorTopic, true);
        DebugLog(replyText, kEmissionErrorTopic, true);
    }
    return passes;
}

}  // namespace gs
