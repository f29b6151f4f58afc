#include "TFrmMain_Tollix.h"

#include "StatusField.h"
#include "app/core/StationCore.h"
#include "ui_TFrmMain_Tollix.h"

#include <QCloseEvent>
#include <QLabel>
#include <QStatusBar>

#include <cmath>

namespace gs {

int HalfRoundedEven(int length) {
    return static_cast<int>(std::nearbyint(length / 2.0));
}

TFrmMain_Tollix::TFrmMain_Tollix(StationCore& core, QWidget* parent)
    : QMainWindow(parent), core_(core), ui_(std::make_unique<Ui::TFrmMain_Tollix>()) {
    ui_->setupUi(this);
    setObjectName("FrmMain_Tollix");

    fieldStatus1_ = new StatusField("RzFieldStatus1", QStringLiteral("注意："), this);
    fieldStatus1_->SetText(QStringLiteral("F1系统配置"));
    fieldStatus1_->setCursor(Qt::PointingHandCursor);
    fieldStatus2_ = new StatusField("RzFieldStatus2", QStringLiteral("操作员:"), this);
    fieldStatus2_->TextLabel()->setStyleSheet("color: red; font-weight: bold;");
    edtMsg_ = new StatusField("Edt_msg", QStringLiteral("提示信息:"), this);
    ui_->RzStatusBar1->addWidget(fieldStatus1_);
    ui_->RzStatusBar1->addWidget(fieldStatus2_);
    ui_->RzStatusBar1->addWidget(edtMsg_, 1);

    connect(fieldStatus1_, &StatusField::clicked, this, &TFrmMain_Tollix::settingsRequested);
    connect(&core_, &StationCore::statusLineChanged, edtMsg_, &StatusField::SetText);
    connect(&core_, &StationCore::operatorTextChanged, fieldStatus2_, &StatusField::SetText);

    ui_->rzpnl_camera->installEventFilter(this);
    ui_->rzpnl_input->installEventFilter(this);
    ui_->rzpnl_output->installEventFilter(this);
    ui_->splitter->setStretchFactor(0, 0);
    ui_->splitter->setStretchFactor(1, 1);

    FormCreate();
}

TFrmMain_Tollix::~TFrmMain_Tollix() = default;

void TFrmMain_Tollix::FormCreate() {
    core_.LoadSettings();
    SetLeftPanelWidth(core_.Settings().leftPanelWidth);
    edtMsg_->SetText(core_.StatusLine());
    fieldStatus2_->SetText(core_.OperatorText());
}

void TFrmMain_Tollix::FormClose() {
    core_.Settings().leftPanelWidth = LeftPanelWidth();
    core_.SaveSettings();
}

void TFrmMain_Tollix::closeEvent(QCloseEvent* event) {
    FormClose();
    event->accept();
}

int TFrmMain_Tollix::LeftPanelWidth() const {
    const QList<int> sizes = ui_->splitter->sizes();
    // Before the first layout pass the splitter reports nothing; the panel's
    // own width is then the one that was set.
    if (sizes.isEmpty() || sizes.front() <= 0 || !isVisible())
        return ui_->rzpnl_left->width();
    return sizes.front();
}

void TFrmMain_Tollix::SetLeftPanelWidth(int width) {
    ui_->rzpnl_left->resize(width, ui_->rzpnl_left->height());
    const int total = std::max(ui_->splitter->width(), width + 400);
    ui_->splitter->setSizes({width, total - width});
}

void TFrmMain_Tollix::BringToFront() {
    showMinimized();
    showMaximized();
    raise();
    activateWindow();
}

bool TFrmMain_Tollix::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize) {
        if (watched == ui_->rzpnl_camera)
            rzpnl_cameraResize();
        if (watched == ui_->rzpnl_input)
            rzpnl_inputResize();
        if (watched == ui_->rzpnl_output)
            rzpnl_outputResize();
    }
    return QMainWindow::eventFilter(watched, event);
}

void TFrmMain_Tollix::rzpnl_cameraResize() {
    const QSize area = ui_->rzpnl_camera->size();
    const int half = HalfRoundedEven(area.height());
    ui_->rzpnl_input->setGeometry(0, 0, area.width(), area.height() - half);
    ui_->rzpnl_output->setGeometry(0, area.height() - half, area.width(), half);
}

void TFrmMain_Tollix::rzpnl_inputResize() {
    LayoutLaneHalf(ui_->rzpnl_input, ui_->rzpnl_inputMsg, ui_->rzpnl_inputCamera, ui_->rzpnl_inputCamera2);
}

void TFrmMain_Tollix::rzpnl_outputResize() {
    LayoutLaneHalf(ui_->rzpnl_output, ui_->rzpnl_outputMsg, ui_->rzpnl_outputCamera,
                   ui_->rzpnl_outputCamera2);
}

void TFrmMain_Tollix::LayoutLaneHalf(QWidget* half, QWidget* strip, QWidget* camera1, QWidget* camera2) {
    constexpr int kStripWidth = 30;
    const int h = half->height();
    const int rest = std::max(0, half->width() - kStripWidth);
    const int first = HalfRoundedEven(rest);
    strip->setGeometry(0, 0, kStripWidth, h);
    camera1->setGeometry(kStripWidth, 0, first, h);
    camera2->setGeometry(kStripWidth + first, 0, rest - first, h);
}

}  // namespace gs
