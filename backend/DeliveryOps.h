#pragma once

#include "backend/BackendContext.h"
#include "backend/DeliveryDetail.h"

#include <string>
#include <vector>

namespace gs {

// Delivery notes ("api/deliver/...") and delivery details ("api/delicer/detail/...").
// Every operation takes the context (for the token) and the server address
// (callers pass ctx.ServerAddress), trims its text arguments and never throws.
// Empty optional arguments are left out of the request; flagStart and flagEnd
// are sent only as a pair.

// The three list operations return the reply text ({"code":0,"result":{"list":[...]}})
// or the text of a CallError ({"code":-1,"msg":...}); they write no log entry.

// "api/deliver/list": delivery notes, first page of 3000.
std::string GetDeliverList(BackendContext& ctx, const std::string& serverAddress, const std::string& mark,
                           const std::string& flag, const std::string& flagStart, const std::string& flagEnd,
                           const std::string& carNumber);

// "api/delicer/detail/getDetailDeliverlist": delivery details, first page of 3000.
std::string GetDetailDeliverList(BackendContext& ctx, const std::string& serverAddress,
                                 const std::string& mark, const std::string& flagStart,
                                 const std::string& flagEnd, const std::string& carNumber);

// How a detail list read into rows ended.
enum class ListOutcome {
    Listed,     // code 0 and result.list read
    Refused,    // a CallError: the code was not 0 or the call failed
    Malformed,  // code 0, but result is not an object or its list not an array
};

struct DetailListReply {
    ListOutcome outcome = ListOutcome::Refused;
    std::string text;                     // the reply as received; when refused, the CallError's text
    std::string error;                    // when malformed: which member is wrong
    std::vector<DeliveryDetail> details;  // when listed: the rows in reply order
};

// GetDetailDeliverList with the reply read into rows in the one pass that also
// checks its code (the main grid reloads it for every vehicle at the barrier).
// Writes no log entry of its own apart from PostJson's.
DetailListReply GetDetailDeliverRows(BackendContext& ctx, const std::string& serverAddress,
                                     const std::string& mark, const std::string& flagStart,
                                     const std::string& flagEnd, const std::string& carNumber);

// The same list searched by the delivery-note list window. startDate and
// endDate are "yyyy-MM-dd" and are sent as whole-day bounds.
std::string SearchDetailDeliverList(BackendContext& ctx, const std::string& serverAddress, int pageSize,
                                    const std::string& startDate, const std::string& endDate,
                                    const std::string& carNoLike, const std::string& carNumberLike,
                                    const std::string& supplierId, const std::string& consignorName,
                                    const std::string& flagStart, const std::string& flagEnd);

// "api/deliver/edit_flag": marks the detail's note departed (flag "5").
bool EditDeliverFlag(BackendContext& ctx, const std::string& serverAddress, const std::string& id);
// "api/deliver/print": reports the print of a vehicle row's note.
bool DeliverPrint(BackendContext& ctx, const std::string& serverAddress, const std::string& id);
// "api/delicer/detail/shipPrint": reports the print of a ship row's note.
bool ShipPrint(BackendContext& ctx, const std::string& serverAddress, const std::string& id);

// "api/deliver/getCountCar": vehicles in the yard, -1 on any failure.
int GetCountCar(BackendContext& ctx, const std::string& serverAddress);

}  // namespace gs
