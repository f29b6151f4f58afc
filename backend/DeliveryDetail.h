#pragma once

#include "backend/ReplyReader.h"

#include <string>
#include <vector>

namespace gs {

// Status codes of a note (deliverFlag) and of a detail (flag), as text digits.
inline constexpr const char* kFlagRegistered = "0";  // 登记
inline constexpr const char* kFlagPrinted = "1";     // 已打印
inline constexpr const char* kFlagWeighedIn = "2";   // 入场称重
inline constexpr const char* kFlagGraded = "3";      // 评铁
inline constexpr const char* kFlagWeighedOut = "4";  // 离场称重
inline constexpr const char* kFlagDeparted = "5";    // 离场

// One element of result.list of the detail list, every field read as text
// (absent or null fields are empty).
struct DeliveryDetail {
    std::string id;
    std::string detailId;
    std::string deliverCreateTime;
    std::string carNumber;  // ship number on ship rows, else the plate
    std::string carNo;      // plate of the vehicle on ship rows, else empty
    std::string goodsName;
    std::string driverLicense;
    std::string travelLicense;
    std::string deliverFlag;
    std::string deliverPrintTime;
    std::string deliverNo;
    std::string supplierId;
    std::string supplierName;
    std::string supplierFlag;
    std::string consignorId;
    std::string consignorName;
    std::string carStartPlace;
    std::string driverName;
    std::string deliverPhone;
    std::string remark;
    std::string flag;
    std::string mark;
    std::string createTime;
    std::string deliverMark;

    // A vehicle's share of a ship delivery (printed with ShipPrint).
    bool IsShipRow() const { return !carNo.empty(); }
};

// Reads a detail list reply straight into rows in the pass that checks its
// code, without a tree: a day's list is read on every vehicle's way in.
// Duplicate keys are read as the last one.
class DetailListReader : public ReplyReader, private ListSink {
  public:
    bool Read(const std::string& body, ReplyHead& head, std::string& error) override;

    // After a read: the rows of result.list in reply order, and why there are
    // none when result is not an object or its list not an array (else empty).
    std::vector<DeliveryDetail>& Details() { return details_; }
    const std::string& ListError() const { return listError_; }

  private:
    void StartResult(bool isObject) override;
    void StartList(bool isArray) override;
    void ExpectRows(std::size_t count) override;
    void AddRow() override;
    std::string* RowField(std::string_view key) override;

    std::vector<DeliveryDetail> details_;
    std::string listError_;
};

// Reads the details of a GetDetailDeliverList or SearchDetailDeliverList reply.
// False when the reply is not JSON, its code is not 0 (error then holds the
// reply's msg) or it lacks result.list; details is then empty.
bool ReadDetailList(const std::string& replyText, std::vector<DeliveryDetail>& details, std::string& error);

}  // namespace gs
