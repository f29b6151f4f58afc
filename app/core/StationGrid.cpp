/*
 * Turns the backend's delivery details into the cells of the station grid and decides what the
 * flag columns show. The constructor gives StringGridModel each column's key and caption from
 * kColumns. LoadDetails builds one 31-cell row per detail through DetailRow. Cells keep the stored
 * text; only DisplayText turns the two flag columns of data rows into state names.
 */
#include "StationGrid.h"

#include <array>

namespace gs {
namespace {

// One entry per StationColumn value, in the same order. Moving an entry without moving the enum
// puts keys and captions over the wrong cells.
const std::array<StationColumnDef, kStationColumnCount> kColumns = {{
    {"detailId", "ord", 0},
    {"", "序号", 40},
    {"", "全选", 0},
    {"", "登记时间", 0},
    {"", "车号", 100},
    {"", "船号", 90},
    {"carNumber", "船号或车号", 0},
    {"carNo", "车牌号", 0},
    {"", "车船标识", 0},
    {"driverLicense", "驾驶证", 0},
    {"travelLicense", "行驶证", 0},
    {"deliverCreateTime", "登记时间", 120},
    {"deliverFlag", "状态", 80},
    {"deliverPrintTime", "打印时间", 150},
    {"deliverNo", "送货单号", 0},
    {"supplierId", "供应商id", 0},
    {"supplierName", "供应商名称", 0},
    {"supplierFlag", "供应商类型", 0},
    {"consignorId", "货主id", 0},
    {"consignorName", "货主名称", 0},
    {"carStartPlace", "起运地", 0},
    {"deliverPhone", "送货电话", 0},
    {"goodsName", "货物名称", 0},
    {"", "送货人", 0},
    {"", "货物名称", 0},
    {"", "重量", 0},
    {"", "备注", 0},
    {"", "操作", 80},
    {"deliverFlag", "状态", 0},
    {"", "单据标志", 0},
    {"", "创建时间", 0},
}};

// An empty value gives a null QString; any other value is read as UTF-8.
QString Text(const std::string& value) {
    return value.empty() ? QString() : QString::fromStdString(value);
}

// Columns 11 to 22: each the detail's field of the column's key.
using DetailField = std::string DeliveryDetail::*;
// Indexed by column minus kColCreateTime, so the twelve pointers must follow the column order
// exactly.
const std::array<DetailField, kColGoodsName - kColCreateTime + 1> kPlainFields = {{
    &DeliveryDetail::deliverCreateTime,
    &DeliveryDetail::deliverFlag,
    &DeliveryDetail::deliverPrintTime,
    &DeliveryDetail::deliverNo,
    &DeliveryDetail::supplierId,
    &DeliveryDetail::supplierName,
    &DeliveryDetail::supplierFlag,
    &DeliveryDetail::consignorId,
    &DeliveryDetail::consignorName,
    &DeliveryDetail::carStartPlace,
    &DeliveryDetail::deliverPhone,
    &DeliveryDetail::goodsName,
}};

// A licence picture: a path below the image address unless it is a web address.
QString Picture(const std::string& value, const QString& imageUrl) {
    // Blanks are trimmed first. A value containing "http:" anywhere is kept whole; any other is
    // appended to imageUrl with no separator added.
    const QString picture = Text(value).trimmed();
    if (picture.isEmpty())
        return QString();
    return picture.contains(QStringLiteral("http:")) ? picture : imageUrl + picture;
}

// The cells of one data row filled from one delivery detail.
QList<QString> DetailRow(const DeliveryDetail& detail, const QString& imageUrl) {
    QList<QString> cells(kStationColumnCount);
    cells[kColDetailId] = Text(detail.detailId);
    cells[kColCarOrShip] = Text(detail.carNumber);
    cells[kColCarNo] = Text(detail.carNo);
    const QString carNo = cells[kColCarNo].trimmed();
    // With a plate in carNo: carNo " A1 " and carNumber "S9" give marker "1", car number "A1" and
    // ship number "S9". With carNo blank: carNumber " A1" gives marker "0", car number "A1" and an
    // empty ship number.
    if (!carNo.isEmpty()) {
        cells[kColMarker] = QStringLiteral("1");
        cells[kColCarNumber] = carNo;
        cells[kColShipNumber] = cells[kColCarOrShip].trimmed();
    } else {
        cells[kColMarker] = QStringLiteral("0");
        cells[kColCarNumber] = cells[kColCarOrShip].trimmed();
    }
    cells[kColDriverLicense] = Picture(detail.driverLicense, imageUrl);
    cells[kColTravelLicense] = Picture(detail.travelLicense, imageUrl);
    for (int column = kColCreateTime; column <= kColGoodsName; ++column) {
        cells[column] = Text(detail.*kPlainFields[static_cast<size_t>(column - kColCreateTime)]);
    }
    cells[kColFlag] = cells[kColFlagShown];  // the copy of the flag that the workflows test
    return cells;
}

QList<GridColumnText> ColumnTexts() {
    QList<GridColumnText> texts;
    for (const StationColumnDef& column : kColumns) texts.append(GridColumnText{column.key, column.caption});
    return texts;
}

}  // namespace

// at() throws std::out_of_range for a column outside 0 to 30; a negative column is included, since
// it casts to a huge size.
const StationColumnDef& StationColumnAt(int column) {
    return kColumns.at(static_cast<size_t>(column));
}

QString DeliveryFlagName(const QString& flag) {
    static const char* const kNames[] = {"登记", "已打印", "入场称重", "评铁", "没评铁", "离场"};
    // Only a single digit from 0 to 5 picks a name, by its offset from '0': "3" gives 评铁, while
    // "6", "12" or an empty flag come back unchanged.
    if (flag.size() == 1 && flag[0] >= QChar('0') && flag[0] <= QChar('5')) {
        return QString::fromUtf8(kNames[flag[0].unicode() - '0']);
    }
    return flag;
}

StationGrid::StationGrid(QObject* parent)
    : StringGridModel(ColumnTexts(), {kColSerial, kColCarNumber, kColTravelLicense, kColButton}, parent) {}

void StationGrid::LoadDetails(const std::vector<DeliveryDetail>& details, const QString& imageUrl) {
    QList<QList<QString>> rows;
    rows.reserve(static_cast<qsizetype>(details.size()));
    for (const DeliveryDetail& detail : details) rows.append(DetailRow(detail, imageUrl));
    ReplaceDataRows(std::move(rows), QList<bool>(static_cast<qsizetype>(details.size()), true));
}

void StationGrid::SetInYardCount(int count) {
    // The label goes into the footer's create-time column and the count into the button column.
    SetCell(FooterRow(), kColCreateTime, QStringLiteral("在场车辆:"));
    SetCell(FooterRow(), kColButton, QString::number(count));
}

QString StationGrid::ShownFlag(int row, int column) const {
    const QString stored = Cell(row, column);
    if (stored.isEmpty())
        return stored;
    // For marker "1" the stored flag is ignored and only the print time decides the name, so a
    // stored "5" with a blank print time still reads 登记.
    if (IsDataRow(row) && Cell(row, kColMarker) == QLatin1String("1")) {
        return QString::fromUtf8(Cell(row, kColPrintTime).trimmed().isEmpty() ? "登记" : "已打印");
    }
    return DeliveryFlagName(stored);
}

QString StationGrid::DisplayText(int row, int column) const {
    // Header and footer rows, and every other column, show the cell as stored.
    if ((column == kColFlagShown || column == kColFlag) && IsDataRow(row))
        return ShownFlag(row, column);
    return Cell(row, column);
}

}  // namespace gs
