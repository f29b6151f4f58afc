#include "DeliveryDetail.h"

#include "backend/JsonDoc.h"

#include <stdexcept>

namespace gs {
namespace {

using Member = std::string DeliveryDetail::*;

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

bool ReadDetailList(const std::string& replyText, std::vector<DeliveryDetail>& details, std::string& error) {
    details.clear();
    JsonDoc reply;
    if (!reply.Parse(replyText, error))
        return false;
    if (!reply.CodeIsZero()) {
        error = reply.Field(reply.Root(), "msg");
        return false;
    }
    try {
        const Json& list = JsonDoc::ArrayAt(JsonDoc::ObjectAt(reply.Root(), "result"), "list");
        details.reserve(list.size());
        for (const Json& item : list) {
            DeliveryDetail& detail = details.emplace_back();
            for (const FieldKey& field : kFields) detail.*field.member = reply.Field(item, field.key);
        }
        return true;
    } catch (const std::exception& e) {
        details.clear();
        error = e.what();
        return false;
    }
}

}  // namespace gs
