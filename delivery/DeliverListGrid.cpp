/*
 * Fills the delivery-note list grid from the backend's detail search and reads rows back. The
 * column table gives each column's record key, caption, width and whether the search copies it.
 * Cells keep the backend's codes; only DisplayText swaps in state names through ShownState, and
 * Record reads the stored cells for a reprint.
 */
#include "DeliverListGrid.h"

#include "backend/CallLogs.h"
#include "backend/DeliveryOps.h"
#include "backend/JsonDoc.h"
#include "util/IniFile.h"

#include <array>

namespace gs {
namespace {

// Positions must match DeliverListColumn: kListColState (12) reads deliverFlag and
// kListColDeliverMark (29) reads deliverMark. Columns whose last value is false keep what EmptyRow
// gives them.
const std::array<DeliverListColumnDef, kDeliverListColumnCount> kColumns = {{
    {"id", "ord", 0, true},
    {"", "序号", 40, false},
    {"", "全选", 0, false},
    {"deliverCreateTime", "登记时间", 0, true},
    {"carNo", "车号", 100, true},
    {"carNumber", "车船号", 100, true},
    {"", "货物id", 0, false},
    {"goodsName", "货物名称", 0, false},
    {"", "重量", 0, false},
    {"driverLicense", "驾驶证", 0, true},
    {"travelLicense", "行驶证", 0, true},
    {"deliverCreateTime", "登记时间", 170, true},
    {"deliverFlag", "状态", 80, true},
    {"deliverPrintTime", "打印时间", 170, true},
    {"deliverNo", "送货单号", 100, true},
    {"supplierId", "供应商id", 0, true},
    {"supplierName", "供应商名称", 100, true},
    {"consignorId", "货主id", 0, true},
    {"consignorName", "货主名称", 100, true},
    {"", "起运地id", 0, false},
    {"carStartPlace", "起运地", 0, true},
    {"driverName", "送货人", 0, false},
    {"deliverPhone", "送货电话", 0, true},
    {"remark", "备注", 0, false},
    {"", "操作", 80, false},
    {"flag", "状态", 0, true},
    {"mark", "单据标志", 0, true},
    {"createTime", "创建时间", 0, true},
    {"deliverFlag", "送货单Flag", 0, true},
    {"deliverMark", "送货单Mark", 0, true},
}};

QString PictureAddress(const QString& value, const QString& imageUrl) {
    const QString address = value.trimmed();
    // An empty address, or one already containing "http:", is kept as it is; any other, such as
    // "a.jpg", becomes imageUrl followed by "a.jpg".
    if (address.isEmpty() || address.contains(QStringLiteral("http:")))
        return address;
    return imageUrl + address;
}

QString VehicleStateName(const QString& code) {
    static const char* const kNames[] = {"登记", "入场称重", "评铁", "离场称重", "离场结算"};
    if (code == "0")
        return QString::fromUtf8(kNames[0]);
    if (code == "1")
        return QStringLiteral("已打印");
    // Codes "2" to "5" index kNames from 1 to 4, so "4" gives kNames[3], 离场称重. Any other code is
    // shown as stored.
    if (code.size() == 1 && code[0] >= QChar('2') && code[0] <= QChar('5'))
        return QString::fromUtf8(kNames[code[0].unicode() - '1']);
    return code;
}

QList<GridColumnText> ColumnTexts() {
    QList<GridColumnText> texts;
    for (const DeliverListColumnDef& column : kColumns)
        texts.append(GridColumnText{column.key, column.caption});
    return texts;
}

}  // namespace

const DeliverListColumnDef& DeliverListColumnAt(int column) {
    return kColumns.at(static_cast<size_t>(column));
}

int DeliverListPageSize(const std::string& text) {
    return ToInt(text, 500);
}

DeliverListGrid::DeliverListGrid(QObject* parent)
    : StringGridModel(ColumnTexts(), {kListColSerial, kListColCarNo, kListColCarNumber, kListColButton},
                      parent) {}

QString DeliverListGrid::ShownState(int row) const {
    const QString stored = Cell(row, kListColState);
    if (!IsDataRow(row) || stored.isEmpty())
        return stored;
    const QString mark = Cell(row, kListColDeliverMark);
    // A vehicle note (mark "0") names the stored deliverFlag. A mark other than "0" or "1" leaves
    // the code as stored.
    if (mark == "0")
        return VehicleStateName(stored);
    if (mark != "1")
        return stored;
    // A ship detail shows its own flag.
    const QString flag = Cell(row, kListColFlag);
    if (flag == "0")
        return QString::fromUtf8(Cell(row, kListColPrintTime).isEmpty() ? "登记" : "已打印");
    static const char* const kShipNames[] = {"入场称重", "评铁", "离场称重", "离场称重", "离场结算"};
    // Flags "1" to "5" index kShipNames from 0: "2" gives 评铁, and both "3" and "4" give 离场称重.
    if (flag.size() == 1 && flag[0] >= QChar('1') && flag[0] <= QChar('5'))
        return QString::fromUtf8(kShipNames[flag[0].unicode() - '1']);
    return stored;
}

void DeliverListGrid::SearchDeliverList(BackendContext& ctx, const DeliverListFilter& filter,
                                        const std::string& imageUrl) {
    // The old rows go first, so a refused or empty search shows none of the earlier rows.
    ClearDataRows();
    try {
        // The checkboxes set the state range. 登记 checked starts it at "0" instead of "1", and 离场
        // checked ends it at "5" instead of "3", so with neither checked the search asks for
        // states "1" to "3".
        const std::string reply = gs::SearchDetailDeliverList(
            ctx, ctx.ServerAddress, DeliverListPageSize(filter.pageSize), filter.from, filter.to,
            Trim(filter.plate), Trim(filter.number), "", Trim(filter.consignor),
            filter.registered ? "0" : "1", filter.departed ? "5" : "3");
        JsonDoc doc;
        std::string error;
        // A reply that is not JSON is thrown into the catch below and reaches the error log.
        if (!doc.Parse(reply, error))
            throw std::runtime_error(error);
        if (!doc.CodeIsZero()) {
            FailLog(CompactJson(doc.Root()));
            return;
        }
        const Json& list = JsonDoc::ArrayAt(JsonDoc::ObjectAt(doc.Root(), "result"), "list");
        if (list.empty())
            return;
        // The row count is set once before filling; rows are then written from kFirstDataRow on,
        // in list order.
        ResetDataRows(static_cast<int>(list.size()));
        const QString base = QString::fromStdString(imageUrl);
        int row = kFirstDataRow;
        for (const Json& record : list) {
            QList<QString> cells = EmptyRow();
            for (int c = 0; c < kDeliverListColumnCount; ++c) {
                if (kColumns[static_cast<size_t>(c)].filled)
                    cells[c] =
                        QString::fromStdString(doc.Field(record, kColumns[static_cast<size_t>(c)].key));
            }
            cells[kListColDriverLicense] = PictureAddress(cells[kListColDriverLicense], base);
            cells[kListColTravelLicense] = PictureAddress(cells[kListColTravelLicense], base);
            // A vehicle's note has one number; it belongs under 车号.
            if (cells[kListColDeliverMark] == "0") {
                cells[kListColCarNo] = cells[kListColCarNumber];
                cells[kListColCarNumber].clear();
            }
            const bool printed = !cells[kListColPrintTime].isEmpty();
            SetDataRow(row++, std::move(cells), printed);
        }
    } catch (const std::exception& e) {
        ErrorLog(e.what());
    }
}

DeliveryNoteRecord DeliverListGrid::Record(int row) const {
    // Cells are read as stored, so ShownState is not applied and the record carries the backend
    // codes. Fields without a column here, such as detailId, printedFlag and carOrShipMark, keep
    // their defaults.
    const auto text = [&](int column) { return Cell(row, column).toStdString(); };
    DeliveryNoteRecord r;
    r.registrationTime = text(kListColCreateTime);
    // For a vehicle note, the search moved its only number into 车号, so shipNumber comes back
    // empty.
    r.vehicleNumber = text(kListColCarNo);
    r.shipNumber = text(kListColCarNumber);
    r.goodsName = text(kListColGoodsName);
    r.driverLicense = text(kListColDriverLicense);
    r.travelLicense = text(kListColTravelLicense);
    r.printTime = text(kListColPrintTime);
    r.supplierId = text(kListColSupplierId);
    r.supplierName = text(kListColSupplierName);
    r.consignorName = text(kListColConsignorName);
    r.startPlace = text(kListColStartPlace);
    r.deliverPhone = text(kListColDeliverPhone);
    return r;
}

QString DeliverListGrid::DisplayText(int row, int column) const {
    return column == kListColState ? ShownState(row) : Cell(row, column);
}

}  // namespace gs
