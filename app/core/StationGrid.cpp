#include "StationGrid.h"

#include <array>

namespace gs {
namespace {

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

QVector<QString> EmptyRow() {
    return QVector<QString>(kStationColumnCount);
}

QString Text(const std::string& value) {
    return value.empty() ? QString() : QString::fromStdString(value);
}

// Columns 11 to 22: each the detail's field of the column's key.
using DetailField = std::string DeliveryDetail::*;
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
    const QString picture = Text(value).trimmed();
    if (picture.isEmpty())
        return QString();
    return picture.contains(QStringLiteral("http:")) ? picture : imageUrl + picture;
}

// The cells of one data row filled from one delivery detail.
QVector<QString> DetailRow(const DeliveryDetail& detail, const QString& imageUrl, int serial) {
    QVector<QString> cells = EmptyRow();
    cells[kColDetailId] = Text(detail.detailId);
    cells[kColSerial] = QString::number(serial);
    cells[kColCarOrShip] = Text(detail.carNumber);
    cells[kColCarNo] = Text(detail.carNo);
    const QString carNo = cells[kColCarNo].trimmed();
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

}  // namespace

const StationColumnDef& StationColumnAt(int column) {
    return kColumns.at(static_cast<size_t>(column));
}

QString DeliveryFlagName(const QString& flag) {
    static const char* const kNames[] = {"登记", "已打印", "入场称重", "评铁", "没评铁", "离场"};
    if (flag.size() == 1 && flag[0] >= QChar('0') && flag[0] <= QChar('5')) {
        return QString::fromUtf8(kNames[flag[0].unicode() - '0']);
    }
    return flag;
}

StationGrid::StationGrid(QObject* parent) : QAbstractTableModel(parent) {
    QVector<QString> keys = EmptyRow();
    QVector<QString> captions = EmptyRow();
    for (int c = 0; c < kStationColumnCount; ++c) {
        keys[c] = QString::fromUtf8(kColumns[static_cast<size_t>(c)].key);
        captions[c] = QString::fromUtf8(kColumns[static_cast<size_t>(c)].caption);
    }
    QVector<QString> footer = EmptyRow();
    footer[kColCarNumber] = QStringLiteral("合计:");
    cells_ = {keys, captions, EmptyRow(), footer};
    buttons_ = {false, false, false, false};
    Renumber();
    SetFooterCount();
}

QString StationGrid::Cell(int row, int column) const {
    if (row < 0 || row >= RowCount() || column < 0 || column >= kStationColumnCount)
        return {};
    return cells_[row][column];
}

void StationGrid::SetCell(int row, int column, const QString& text) {
    if (row < 0 || row >= RowCount() || column < 0 || column >= kStationColumnCount)
        return;
    if (cells_[row][column] == text)
        return;
    cells_[row][column] = text;
    const QModelIndex i = index(row, column);
    emit dataChanged(i, i);
}

bool StationGrid::HasButton(int row) const {
    return row >= 0 && row < RowCount() && buttons_[row];
}

void StationGrid::ClearDataRows() {
    ResetDataRows(1);
}

void StationGrid::ResetDataRows(int n) {
    n = std::max(1, n);
    QVector<QString> footer = cells_.back();
    beginResetModel();
    cells_.resize(kFirstDataRow);
    buttons_.resize(kFirstDataRow);
    cells_.reserve(kFirstDataRow + n + 1);
    for (int i = 0; i < n; ++i) {
        cells_.push_back(EmptyRow());
        buttons_.push_back(false);
    }
    cells_.push_back(footer);
    buttons_.push_back(false);
    Renumber();
    SetFooterCount();
    endResetModel();
}

void StationGrid::LoadDetails(const std::vector<DeliveryDetail>& details, const QString& imageUrl) {
    if (details.empty()) {
        ClearDataRows();
        return;
    }
    QVector<QVector<QString>> cells;
    QVector<bool> buttons;
    const int rows = kHeaderRows + static_cast<int>(details.size()) + kFooterRows;
    cells.reserve(rows);
    buttons.reserve(rows);
    cells.append(cells_[kKeyRow]);
    cells.append(cells_[kCaptionRow]);
    buttons.append({false, false});
    int serial = 1;
    for (const DeliveryDetail& detail : details) {
        cells.append(DetailRow(detail, imageUrl, serial++));
        buttons.append(true);
    }
    cells.append(cells_.back());
    buttons.append(false);

    beginResetModel();
    cells_.swap(cells);
    buttons_.swap(buttons);
    SetFooterCount();
    endResetModel();
}

void StationGrid::SetInYardCount(int count) {
    SetCell(FooterRow(), kColCreateTime, QStringLiteral("在场车辆:"));
    SetCell(FooterRow(), kColButton, QString::number(count));
}

void StationGrid::Renumber() {
    for (int r = kFirstDataRow; r < FooterRow(); ++r)
        cells_[r][kColSerial] = QString::number(r - kFirstDataRow + 1);
}

void StationGrid::SetFooterCount() {
    cells_.back()[kColTravelLicense] = QString::number(DataRowCount());
}

QString StationGrid::ShownFlag(int row, int column) const {
    const QString stored = Cell(row, column);
    if (stored.isEmpty())
        return stored;
    if (IsDataRow(row) && Cell(row, kColMarker) == QLatin1String("1")) {
        return QString::fromUtf8(Cell(row, kColPrintTime).trimmed().isEmpty() ? "登记" : "已打印");
    }
    return DeliveryFlagName(stored);
}

int StationGrid::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : RowCount();
}

int StationGrid::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kStationColumnCount;
}

QVariant StationGrid::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    const int row = index.row();
    const int column = index.column();
    switch (role) {
        case Qt::DisplayRole:
            if ((column == kColFlagShown || column == kColFlag) && IsDataRow(row))
                return ShownFlag(row, column);
            return Cell(row, column);
        case Qt::EditRole:
            return Cell(row, column);
        case Qt::TextAlignmentRole:
            if (row < kFirstDataRow || column == kColSerial)
                return int(Qt::AlignCenter);
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        case kButtonRole:
            return column == kColButton && HasButton(row);
        default:
            return {};
    }
}

QVariant StationGrid::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= kStationColumnCount)
        return {};
    switch (role) {
        case Qt::DisplayRole:
            return Cell(kCaptionRow, section);
        case Qt::TextAlignmentRole:
            return int(Qt::AlignCenter);
        default:
            return {};
    }
}

Qt::ItemFlags StationGrid::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == kColButton)
        f |= Qt::ItemIsEditable;  // only the button column accepts editing
    return f;
}

}  // namespace gs
