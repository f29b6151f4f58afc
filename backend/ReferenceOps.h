#pragma once

#include "backend/BackendContext.h"

#include <string>

namespace gs {

// Reference and vehicle operations: server time, consignor of the day,
// identified vehicles and the emission check. Same conventions as the
// delivery operations; the text results are empty on any failure.

// A day in the forms the consignor operations take.
struct BackendDay {
    std::string date;   // "yyyy-MM-dd"
    std::string year;   // "yyyy"
    std::string month;  // "MM"
    std::string day;    // "dd"
};
// The day of a GetSysTime text ("yyyy-MM-dd HH:mm:ss"), or the local date
// (gs::Now) when that text is empty.
BackendDay BackendDayOf(const std::string& sysTime);

// "getSysTime" (straight below the address): the server time, empty on failure.
std::string GetSysTime(BackendContext& ctx, const std::string& serverAddress);

// Supplier type ("1": the consignor comes with the supplier). year, month and
// day are required but not sent.
std::string GetSupplierFlag(BackendContext& ctx, const std::string& serverAddress,
                            const std::string& supplierId, const std::string& year, const std::string& month,
                            const std::string& day);

// The supplier's consignor for the day: from the supplier itself (type "1"),
// else the first row of the day's schedule, else the first consignor of the
// fallback list. One to three calls; empty when there is none.
std::string GetConsignorName(BackendContext& ctx, const std::string& serverAddress,
                             const std::string& supplierId, const std::string& date, const std::string& year,
                             const std::string& month, const std::string& day);

// "api/consignor/row_class/list": consignor of the first schedule row of the
// day; with an empty schedule, SelectConsignor's answer (and a fail log entry).
std::string GetRowClassList(BackendContext& ctx, const std::string& serverAddress,
                            const std::string& supplierId, const std::string& date, const std::string& year,
                            const std::string& month, const std::string& day);

// "api/weigh/select_consignor": first consignor of the supplier's list.
std::string SelectConsignor(BackendContext& ctx, const std::string& serverAddress,
                            const std::string& supplierId);

// "api/identify/getIdentifyList": reply text or CallError text, no log entry.
std::string GetIdentifyList(BackendContext& ctx, const std::string& serverAddress, const std::string& flag,
                            const std::string& carNumber);

// "api/vehicle/emissionStandards": true when the vehicle may pass. Colours other
// than "黄色" and "蓝色" pass without a query; an empty plate or colour fails
// without one. message is written with the backend's msg (or the failure's
// text) whenever a query was made, and left alone otherwise. A message that
// contains "无结果" means the backend has no data on the vehicle. Fails closed:
// a failed call gives false.
bool CheckEmissionStandards(BackendContext& ctx, const std::string& serverAddress, const std::string& carCode,
                            const std::string& colour, std::string& message);

}  // namespace gs
