#pragma once

// Client of the cloud weighing backend.
//
// Usage (from the station's UI thread; every call returns when the exchange
// ended, at most 8 s to connect and 8 s without a byte coming in, header lines
// included; the context's CallWaiter decides what the thread does meanwhile):
//
//   gs::BackendContext backend;                 // one per process
//   backend.ServerAddress = "http://host:port/";  // "/" at the end optional
//   backend.UserNo = "gate01";
//   backend.Password = "123456";                // plain; only its MD5 is sent
//   backend.ClearLogin();
//   backend.LoggedIn = gs::Login(backend, backend.ServerAddress, backend.UserNo,
//                                gs::Md5Lower(backend.Password), true);
//
//   // Lists come back as reply text (or a CallError text with code -1):
//   std::string reply = gs::GetDetailDeliverList(backend, backend.ServerAddress, "", "0", "1", "");
//   std::vector<gs::DeliveryDetail> rows;
//   std::string why;
//   if (!gs::ReadDetailList(reply, rows, why)) { /* show why */ }
//   // ... or the call and its rows in one pass over the reply (the main grid's reload):
//   gs::DetailListReply day = gs::GetDetailDeliverRows(backend, backend.ServerAddress, "", "0", "1", "");
//   if (day.outcome == gs::ListOutcome::Listed) { /* day.details, day.text as received */ }
//
//   // Marks and counts come back as values and write the call logs themselves:
//   gs::DeliverPrint(backend, backend.ServerAddress, row.detailId);   // vehicle rows
//   gs::ShipPrint(backend, backend.ServerAddress, row.detailId);      // ship rows
//   gs::EditDeliverFlag(backend, backend.ServerAddress, row.detailId); // departed
//   int inYard = gs::GetCountCar(backend, backend.ServerAddress);     // -1 on failure
//
//   // Consignor of the day:
//   gs::BackendDay day = gs::BackendDayOf(gs::GetSysTime(backend, backend.ServerAddress));
//   std::string consignor = gs::GetConsignorName(backend, backend.ServerAddress, row.supplierId,
//                                                day.date, day.year, day.month, day.day);
//
//   // Emission check (fails closed; "无结果" in the message: no data on the vehicle):
//   std::string message;
//   bool passes = gs::CheckEmissionStandards(backend, backend.ServerAddress, plate, "黄色", message);
//
// Any call made with the token logs in again first when the token is missing
// or more than an hour old. Each reply is read once, by gs::JsonDoc or by a
// streaming gs::ReplyReader, with the same reading rules (absent/null as empty,
// numbers as their JSON text); a reply nested deeper than gs::kMaxReplyDepth
// is refused as unreadable and ends in a CallError.
// Nothing here throws apart from running out of memory. Not thread-safe:
// use one context from one thread.

#include "backend/BackendContext.h"
#include "backend/CallLogs.h"
#include "backend/DeliveryDetail.h"
#include "backend/DeliveryOps.h"
#include "backend/HttpCall.h"
#include "backend/JsonDoc.h"
#include "backend/Login.h"
#include "backend/ReferenceOps.h"
#include "backend/ReplyReader.h"
#include "util/Md5.h"
