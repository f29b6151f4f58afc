/*
 * A settings dialog for the station. FillFrom copies a StationSettings into the widgets of the
 * designed form and of the four tabs added here, and TakeInto writes them back, trimming the text
 * fields. The confirm button saves nothing: it tidies the two address fields and asks the injected
 * login test to accept the account. Only then does it set confirmed_, which showEvent clears on
 * each showing. An event filter on the input widgets makes Enter move the focus on instead of
 * closing the dialog.
 */
#include "TFrmConfig_tollix.h"

#include "CameraBridgePage.h"
#include "StatusServerPage.h"
#include "app/core/StationSettings.h"
#include "ui_TFrmConfig_tollix.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QSpinBox>
#include <QVBoxLayout>

namespace gs {
namespace {

// The default messenger, an information box over the given parent; SetMessenger can replace it.
void ShowMessage(QWidget* parent, const QString& text) {
    QMessageBox::information(parent, QStringLiteral("提示"), text);
}

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}
// Trims first, so a stored address, account or password never carries leading or trailing blanks.
std::string S(const QString& s) {
    return s.trimmed().toStdString();
}
StoredFlag Flag(const QCheckBox* box) {
    return StoredFlag::Of(box->isChecked());
}

}  // namespace

TFrmConfig_tollix::TFrmConfig_tollix(LoginTest loginTest, QWidget* parent)
    : QDialog(parent),
      ui_(std::make_unique<Ui::TFrmConfig_tollix>()),
      loginTest_(std::move(loginTest)),
      messenger_(ShowMessage) {
    // Must come first: the tab widget that the pages are added to is created by the designed form.
    ui_->setupUi(this);
    cameraPage_ = new CameraBridgePage;
    ui_->pages->addTab(cameraPage_, QStringLiteral("相机接入"));
    statusPage_ = new StatusServerPage;
    ui_->pages->addTab(statusPage_, QStringLiteral("状态服务"));
    ui_->pages->addTab(MakeMatchingPage(), QStringLiteral("车牌匹配"));
    ui_->pages->addTab(MakeRepeatedReadPage(), QStringLiteral("重复识别"));
    // The dialog cannot be resized, so the pages are laid out for this one size.
    setFixedSize(728, 500);
    connect(ui_->BtnThree, &QPushButton::clicked, this, &TFrmConfig_tollix::BtnThreeClick);
    connect(ui_->BtnCancle, &QPushButton::clicked, this, &TFrmConfig_tollix::BtnCancleClick);
    // Enter moves on to the next field, from a check box as from a text field.
    for (QLineEdit* edit : findChildren<QLineEdit*>()) edit->installEventFilter(this);
    // These loops run after all four tabs are added, so the search also reaches the widgets inside
    // the camera and status pages.
    for (QCheckBox* box : findChildren<QCheckBox*>()) box->installEventFilter(this);
    for (QSpinBox* box : findChildren<QSpinBox*>()) box->installEventFilter(this);
}

TFrmConfig_tollix::~TFrmConfig_tollix() = default;

QWidget* TFrmConfig_tollix::MakeMatchingPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    matchTolerance_ = new QCheckBox(QStringLiteral("车牌识别错一个易混字符时仍匹配当天送货单"));
    matchTolerance_->setAccessibleName(matchTolerance_->text());
    matchTolerance_->installEventFilter(this);
    layout->addWidget(matchTolerance_);
    auto* note = new QLabel(
        QStringLiteral("易混字符：0/O/D/Q、1/I/L、8/B、5/S、2/Z、6/G。只差其中一处且只对上一辆车时才算匹配；"
                       "认定车辆不按此匹配。每次按此匹配都记入调试日志。"));
    note->setWordWrap(true);
    layout->addWidget(note);
    layout->addStretch();
    return page;
}

QWidget* TFrmConfig_tollix::MakeRepeatedReadPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* row = new QHBoxLayout;
    auto* label = new QLabel(QStringLiteral("同一车道重复识别同一车牌的忽略时间（秒，0 为不忽略）"));
    dupSeconds_ = new QSpinBox;
    // Up to one day in seconds; 0 is the value that turns the ignoring off.
    dupSeconds_->setRange(0, 86400);
    // The label's mnemonic and clicks hand the focus to the spin box.
    label->setBuddy(dupSeconds_);
    row->addWidget(label);
    row->addWidget(dupSeconds_);
    row->addStretch();
    layout->addLayout(row);
    auto* note = new QLabel(
        QStringLiteral("车道处理过一个车牌后，在这段时间内两台相机再读到同一车牌时不再检查、不刷新送货单、"
                       "不播报，只在状态栏和调试日志中说明；被忽略的识别不重新计时。手工操作不受影响。"));
    note->setWordWrap(true);
    layout->addWidget(note);
    layout->addStretch();
    return page;
}

// The two added pages fill their own fields from the same settings object, after the form's
// fields.
void TFrmConfig_tollix::FillFrom(const StationSettings& s) {
    ui_->edt_input->setText(Q(s.inputIp));
    ui_->edt_input2->setText(Q(s.inputIp2));
    ui_->edt_output->setText(Q(s.outputIp));
    ui_->edt_output2->setText(Q(s.outputIp2));
    ui_->edt_serverIp->setText(Q(s.serverIp));
    ui_->edt_imageUrl->setText(Q(s.imageUrl));
    ui_->edt_userNo->setText(Q(s.userNo));
    ui_->edt_password->setText(Q(s.password));
    // A box shows its setting as stored: one never stored is unticked.
    ui_->edt_printExcelOut->setChecked(s.printExcelOut.On());
    ui_->edt_printFlag->setChecked(s.printFlag.On());
    ui_->edt_printImage->setChecked(s.printImage.On());
    ui_->edt_printModel->setChecked(s.printModel.On());
    ui_->ckb_EmissionStandards->setChecked(s.EmissionControlOn());
    ui_->spn_ledgerMonths->setValue(s.ledgerMonths);
    ui_->spn_pictureMonths->setValue(s.pictureMonths);
    ui_->spn_logDays->setValue(s.logDays);
    cameraPage_->FillFrom(s);
    statusPage_->FillFrom(s);
    // Reads the setting through the ForgivesConfusedCharacter accessor, while TakeInto writes the
    // matchTolerance field directly.
    matchTolerance_->setChecked(s.ForgivesConfusedCharacter());
    dupSeconds_->setValue(s.dupSeconds);
}

// Only the fields shown here are written; any other member of s keeps the value it came in with,
// so the caller passes a full copy of the current settings.
void TFrmConfig_tollix::TakeInto(StationSettings& s) const {
    s.inputIp = S(ui_->edt_input->text());
    s.inputIp2 = S(ui_->edt_input2->text());
    s.outputIp = S(ui_->edt_output->text());
    s.outputIp2 = S(ui_->edt_output2->text());
    s.serverIp = S(ui_->edt_serverIp->text());
    s.imageUrl = S(ui_->edt_imageUrl->text());
    s.userNo = S(ui_->edt_userNo->text());
    s.password = S(ui_->edt_password->text());
    s.printExcelOut = Flag(ui_->edt_printExcelOut);
    s.printFlag = Flag(ui_->edt_printFlag);
    s.printImage = Flag(ui_->edt_printImage);
    s.printModel = Flag(ui_->edt_printModel);
    s.SetEmissionControl(ui_->ckb_EmissionStandards->isChecked());
    s.ledgerMonths = ui_->spn_ledgerMonths->value();
    s.pictureMonths = ui_->spn_pictureMonths->value();
    s.logDays = ui_->spn_logDays->value();
    cameraPage_->TakeInto(s);
    statusPage_->TakeInto(s);
    s.matchTolerance = StoredFlag::Of(matchTolerance_->isChecked());
    s.dupSeconds = dupSeconds_->value();
}

void TFrmConfig_tollix::BtnThreeClick() {
    const QString server = ui_->edt_serverIp->text().trimmed();
    if (!server.endsWith('/'))
        ui_->edt_serverIp->setText(server + '/');
    const std::string address = S(ui_->edt_serverIp->text());
    const std::string userNo = S(ui_->edt_userNo->text());
    const std::string password = S(ui_->edt_password->text());
    // An empty account is refused before any call to the backend is made.
    if (userNo.empty()) {
        messenger_(this, QStringLiteral("登录账号 不能为空！"));
        return;
    }
    // A dialog built without a login test can never be confirmed.
    if (!loginTest_ || !loginTest_(address, userNo, password)) {
        messenger_(this, QStringLiteral("登录失败！"));
        ui_->edt_password->setFocus();
        return;
    }
    const QString imageUrl = ui_->edt_imageUrl->text().trimmed();
    if (imageUrl.endsWith('/'))
        ui_->edt_imageUrl->setText(imageUrl.left(imageUrl.size() - 1));
    confirmed_ = true;
    accept();
}

void TFrmConfig_tollix::BtnCancleClick() {
    reject();
}

// Clears the result of an earlier showing, so a dialog shown again reports confirmed only if it is
// confirmed again.
void TFrmConfig_tollix::showEvent(QShowEvent* event) {
    confirmed_ = false;
    QDialog::showEvent(event);
}

void TFrmConfig_tollix::keyPressEvent(QKeyEvent* event) {
    // Escape closes the dialog as cancelled, the same as the cancel button.
    if (event->key() == Qt::Key_Escape) {
        reject();
        return;
    }
    // Enter never confirms the dialog by itself.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        return;
    QDialog::keyPressEvent(event);
}

// Returning true consumes the key, so the watched line edit or box never sees Enter and the
// dialog's default button is not triggered; every other event goes on to QDialog.
bool TFrmConfig_tollix::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            focusNextChild();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace gs
