/*
 * Builds the settings page for the push listener and one tab per lane camera. FillFrom copies
 * StationSettings into the widgets, and TakeInto copies them back. Each tab's widgets are recorded
 * in the cameras_ slot of the same lane. Its kind box switches the tab's other fields on or off
 * through ShowKind.
 */
#include "CameraBridgePage.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace gs {
namespace {

// Indexed by lane, in the same order as cameras_ and the settings' cameras.
constexpr const char* kCameraCaptions[kLaneCount] = {"入口1", "入口2", "出口1", "出口2"};

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}
// Text is trimmed, so surrounding blanks never reach the settings.
std::string S(const QLineEdit* edit) {
    return edit->text().trimmed().toStdString();
}

// A row of the form. Screen readers name the field by its label, with the
// camera's caption in front where the four cameras' tabs repeat the label.
template <class Field>
Field* AddRow(QFormLayout* form, const QString& caption, Field* field, const QString& camera = {}) {
    auto* label = new QLabel(caption);
    label->setBuddy(field);
    // On a camera tab the name carries the camera caption, for example "入口1 车牌字段"; on the listener
    // rows it is the caption alone.
    field->setAccessibleName(camera.isEmpty() ? caption : camera + ' ' + caption);
    form->addRow(label, field);
    return field;
}

QSpinBox* SpinBox(int minimum, int maximum) {
    auto* box = new QSpinBox;
    box->setRange(minimum, maximum);
    return box;
}

}  // namespace

CameraBridgePage::CameraBridgePage(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    auto* listener = new QFormLayout;
    // 0 stands for not receiving, so the range starts at 0 and ends at the largest TCP port.
    pushPort_ = AddRow(listener, QStringLiteral("推送端口（0 不接收）"), SpinBox(0, 65535));
    pushBind_ = AddRow(listener, QStringLiteral("推送监听地址"), new QLineEdit);
    layout->addLayout(listener);
    auto* tabs = new QTabWidget;
    tabs->setObjectName(QStringLiteral("cameraTabs"));
    for (int lane = 0; lane < kLaneCount; ++lane) {
        const QString caption = QString::fromUtf8(kCameraCaptions[lane]);
        // The slot is passed by reference, so MakeCameraTab stores this tab's widget pointers in
        // cameras_ for FillFrom and TakeInto.
        tabs->addTab(MakeCameraTab(cameras_[static_cast<std::size_t>(lane)], caption), caption);
    }
    layout->addWidget(tabs);
}

QWidget* CameraBridgePage::MakeCameraTab(CameraFields& f, const QString& camera) {
    auto* tab = new QWidget;
    auto* form = new QFormLayout(tab);
    form->setVerticalSpacing(2);
    f.kind = AddRow(form, QStringLiteral("接入方式"), new QComboBox, camera);
    // Item data holds the CameraKind as an int, so FillFrom selects an item with findData and
    // TakeInto casts the data back.
    f.kind->addItem(QStringLiteral("相机协议"), static_cast<int>(CameraKind::kNative));
    f.kind->addItem(QStringLiteral("标准设备"), static_cast<int>(CameraKind::kBridged));
    f.pushFrom = AddRow(form, QStringLiteral("推送来源地址"), new QLineEdit, camera);
    f.pushFrom->setPlaceholderText(QStringLiteral("空：相机地址"));
    f.mapPlate = AddRow(form, QStringLiteral("车牌字段"), new QLineEdit, camera);
    f.mapColour = AddRow(form, QStringLiteral("颜色字段"), new QLineEdit, camera);
    f.mapTime = AddRow(form, QStringLiteral("时间字段"), new QLineEdit, camera);
    f.mapPicture = AddRow(form, QStringLiteral("全景图字段"), new QLineEdit, camera);
    f.mapPlatePicture = AddRow(form, QStringLiteral("车牌图字段"), new QLineEdit, camera);
    f.rtsp = AddRow(form, QStringLiteral("视频流 RTSP"), new QLineEdit, camera);
    f.rtsp->setPlaceholderText(QStringLiteral("rtsp://…"));
    f.relay = AddRow(form, QStringLiteral("道闸继电器"), new QLineEdit, camera);
    f.relay->setPlaceholderText(QStringLiteral("modbus://主机:502/站号/线圈"));
    f.pulseMs = AddRow(form, QStringLiteral("开闸脉冲（毫秒）"), SpinBox(1, 60000), camera);
    f.board = AddRow(form, QStringLiteral("显示屏串口服务器"), new QLineEdit, camera);
    f.board->setPlaceholderText(QStringLiteral("tcp://主机:端口"));
    f.onlineSeconds = AddRow(form, QStringLiteral("在线判定（秒）"), SpinBox(1, 86400), camera);
    // The pointer is to an element of the member array, whose address stays fixed for the page's
    // lifetime.
    connect(f.kind, &QComboBox::currentIndexChanged, this, [fields = &f] { ShowKind(*fields); });
    return tab;
}

void CameraBridgePage::ShowKind(const CameraFields& f) {
    const bool bridged = f.kind->currentData().toInt() == static_cast<int>(CameraKind::kBridged);
    // The kind box is left out of the list, so the kind can always be changed back.
    for (QWidget* field :
         {static_cast<QWidget*>(f.pushFrom), static_cast<QWidget*>(f.mapPlate),
          static_cast<QWidget*>(f.mapColour), static_cast<QWidget*>(f.mapTime),
          static_cast<QWidget*>(f.mapPicture), static_cast<QWidget*>(f.mapPlatePicture),
          static_cast<QWidget*>(f.rtsp), static_cast<QWidget*>(f.relay), static_cast<QWidget*>(f.pulseMs),
          static_cast<QWidget*>(f.board), static_cast<QWidget*>(f.onlineSeconds)})
        field->setEnabled(bridged);
}

void CameraBridgePage::FillFrom(const StationSettings& s) {
    pushPort_->setValue(s.pushPort);
    pushBind_->setText(Q(s.pushBind));
    for (std::size_t lane = 0; lane < cameras_.size(); ++lane) {
        const CameraFields& f = cameras_[lane];
        const CameraBridgeSettings& c = s.cameras[lane];
        // If the kind matches neither item, findData gives -1 and the box shows no selection.
        f.kind->setCurrentIndex(f.kind->findData(static_cast<int>(c.kind)));
        f.pushFrom->setText(Q(c.pushFrom));
        f.mapPlate->setText(Q(c.mapPlate));
        f.mapColour->setText(Q(c.mapColour));
        f.mapTime->setText(Q(c.mapTime));
        f.mapPicture->setText(Q(c.mapPicture));
        f.mapPlatePicture->setText(Q(c.mapPlatePicture));
        f.rtsp->setText(Q(c.rtsp));
        f.relay->setText(Q(c.relay));
        f.pulseMs->setValue(c.pulseMs);
        f.board->setText(Q(c.board));
        f.onlineSeconds->setValue(c.onlineSeconds);
        // setCurrentIndex signals only on a change, so the enabling is applied here too, for tabs
        // whose index stayed the same.
        ShowKind(f);
    }
}

void CameraBridgePage::TakeInto(StationSettings& s) const {
    s.pushPort = pushPort_->value();
    s.pushBind = S(pushBind_);
    for (std::size_t lane = 0; lane < cameras_.size(); ++lane) {
        const CameraFields& f = cameras_[lane];
        CameraBridgeSettings& c = s.cameras[lane];
        // The kind comes from the selected item's data, not from its position.
        c.kind = static_cast<CameraKind>(f.kind->currentData().toInt());
        c.pushFrom = S(f.pushFrom);
        c.mapPlate = S(f.mapPlate);
        c.mapColour = S(f.mapColour);
        c.mapTime = S(f.mapTime);
        c.mapPicture = S(f.mapPicture);
        c.mapPlatePicture = S(f.mapPlatePicture);
        c.rtsp = S(f.rtsp);
        c.relay = S(f.relay);
        c.pulseMs = f.pulseMs->value();
        c.board = S(f.board);
        c.onlineSeconds = f.onlineSeconds->value();
    }
}

}  // namespace gs
