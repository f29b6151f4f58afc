/*
 * Maps the JSON keys of a detail row to DeliveryDetail members and fills rows as a streaming reply
 * parser reports them. Read resets the state and hands the body to StreamReply, which reports the
 * reply's parts back through the ListSink callbacks below. listError_ records how far the expected
 * shape was found. ReadDetailList wraps the reader and checks the code before the list's shape.
 */
#include "DeliveryDetail.h"

#include <algorithm>
#include <utility>

namespace gs {
namespace {

using Member = std::string DeliveryDetail::*;

// Pairs a JSON key with the member that receives its text, so one table drives RowField.
struct FieldKey {
    const char* key;
    Member member;
};

constexpr FieldKey kFields[] = {
    {"id", &DeliveryDetail::id},
    {"detailId", &DeliveryDetail::detailId},
    {"deliverCreateTime", &DeliveryDetail::deliverCreateTime},
    {"carNumber", &DeliveryDetail::carNumber},
    {"carNo", &DeliveryDetail::carNo},
    {"goodsName", &DeliveryDetail::goodsName},
    {"driverLicense", &DeliveryDetail::driverLicense},
    {"travelLicense", &DeliveryDetail::travelLicense},
    {"deliverFlag", &DeliveryDetail::deliverFlag},
    {"deliverPrintTime", &DeliveryDetail::deliverPrintTime},
    {"deliverNo", &DeliveryDetail::deliverNo},
    {"supplierId", &DeliveryDetail::supplierId},
    {"supplierName", &DeliveryDetail::supplierName},
    {"supplierFlag", &DeliveryDetail::supplierFlag},
    {"consignorId", &DeliveryDetail::consignorId},
    {"consignorName", &DeliveryDetail::consignorName},
    {"carStartPlace", &DeliveryDetail::carStartPlace},
    {"driverName", &DeliveryDetail::driverName},
    {"deliverPhone", &DeliveryDetail::deliverPhone},
    {"remark", &DeliveryDetail::remark},
    {"flag", &DeliveryDetail::flag},
    {"mark", &DeliveryDetail::mark},
    {"createTime", &DeliveryDetail::createTime},
    {"deliverMark", &DeliveryDetail::deliverMark},
};

}  // namespace

bool DetailListReader::Read(const std::string& body, ReplyHead& head, std::string& error) {
    details_.clear();
    // Stays set when the reply has no result at all, so a missing result reads as not an object.
    listError_ = "\"result\" is not an object";
    return StreamReply(body, head, this, error);
}

// Each stage moves the error one step on: a found object waits for the list, and a found array
// clears the error.
void DetailListReader::StartResult(bool isObject) {
    details_.clear();
    listError_ = isObject ? "\"list\" is not an array" : "\"result\" is not an object";
}

void DetailListReader::StartList(bool isArray) {
    details_.clear();
    listError_ = isArray ? "" : "\"list\" is not an array";
}

void DetailListReader::ExpectRows(std::size_t count) {
    // A day's list is asked for in pages of a few thousand; a longer one grows as it comes.
    constexpr std::size_t kReservedRowsAtMost = 20000;
    details_.reserve(std::min(count, kReservedRowsAtMost));
}

void DetailListReader::AddRow() {
    details_.emplace_back();
}

// Writes into the last row, so AddRow must come first; a repeated key gets the same pointer again.
// An unknown key gets null.
std::string* DetailListReader::RowField(std::string_view key) {
    for (const FieldKey& field : kFields) {
        if (key == field.key)
            return &(details_.back().*field.member);
    }
    return nullptr;
}

bool ReadDetailList(const std::string& replyText, std::vector<DeliveryDetail>& details, std::string& error) {
    details.clear();
    DetailListReader reader;
    ReplyHead head;
    if (!reader.Read(replyText, head, error))
        return false;
    if (!head.CodeIsZero()) {
        error = head.msg;
        return false;
    }
    // Code 0 alone is not enough: a result without a proper list still fails with the shape error.
    if (!reader.ListError().empty()) {
        error = reader.ListError();
        return false;
    }
    details = std::move(reader.Details());
    return true;
}

}  // namespace gs
