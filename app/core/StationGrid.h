#pragma once

#include "backend/DeliveryDetail.h"
#include "util/gridmodel/StringGridModel.h"

#include <vector>

namespace gs {

// Column numbers of the delivery grid; the workflows address cells by them.
enum StationColumn {
    kColDetailId = 0,  // "detailId"
    kColSerial = 1,    // running number
    kColSelectAll = 2,
    kColRegisterTime = 3,  // unused register time
    kColCarNumber = 4,     // the vehicle's plate
    kColShipNumber = 5,
    kColCarOrShip = 6,  // "carNumber"
    kColCarNo = 7,      // "carNo"
    kColMarker = 8,     // "1": ship detail carried by a vehicle, "0": vehicle delivery
    kColDriverLicense = 9,
    kColTravelLicense = 10,
    kColCreateTime = 11,
    kColFlagShown = 12,  // delivery flag, shown as a state name
    kColPrintTime = 13,
    kColDeliverNo = 14,
    kColSupplierId = 15,
    kColSupplierName = 16,
    kColSupplierFlag = 17,
    kColConsignorId = 18,
    kColConsignorName = 19,
    kColStartPlace = 20,
    kColDeliverPhone = 21,
    kColGoodsName = 22,
    kColButton = 27,  // the row's "打印" button
    kColFlag = 28,    // delivery flag as stored
    kStationColumnCount = 31
};

struct StationColumnDef {
    const char* key;      // JSON key in row 0, may be empty
    const char* caption;  // row 1
    int width;            // designed width, 0 hides the column
};
const StationColumnDef& StationColumnAt(int column);

// The day's deliveries as the station grid holds them (rows, captions and
// footer as StringGridModel says). Cells keep the stored values; the state
// names of columns 12 and 28 are only what the display role shows. Threads:
// the station's window thread only.
class StationGrid : public StringGridModel {
    Q_OBJECT
  public:
    explicit StationGrid(QObject* parent = nullptr);

    // Replaces the data rows by one filled row per detail, in order (one empty
    // row when there is none). The rows are built aside and swapped in with a
    // single model reset, so the view lays the grid out once.
    void LoadDetails(const std::vector<DeliveryDetail>& details, const QString& imageUrl);
    // Writes the in-yard count into the footer.
    void SetInYardCount(int count);

    // The state name shown for a stored delivery flag in a given row.
    QString ShownFlag(int row, int column) const;

  protected:
    QString DisplayText(int row, int column) const override;
};

// The state name of a delivery flag ("0" 登记 … "5" 离场); others as they are.
QString DeliveryFlagName(const QString& flag);

}  // namespace gs
