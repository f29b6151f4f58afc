/*
 * Builds the status server settings form, which has a port, a bind address, a masked token and an
 * explanatory note. FillFrom and TakeInto copy these three values between StationSettings and the
 * widgets. The page itself does not check the values.
 */
#include "StatusServerPage.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

namespace gs {
namespace {

template <class Field>
Field* AddRow(QFormLayout* form, const QString& caption, Field* field) {
    auto* label = new QLabel(caption);
    label->setBuddy(field);
    field->setAccessibleName(caption);
    form->addRow(label, field);
    return field;
}

}  // namespace

StatusServerPage::StatusServerPage(QWidget* parent) : QWidget(parent) {
    auto* form = new QFormLayout(this);
    // 0 stands for the server being off, so the range starts at 0 and ends at the largest TCP
    // port.
    port_ = AddRow(form, QStringLiteral("状态服务端口（0 关闭）"), new QSpinBox);
    port_->setRange(0, 65535);
    bind_ = AddRow(form, QStringLiteral("状态服务监听地址"), new QLineEdit);
    token_ = AddRow(form, QStringLiteral("访问令牌"), new QLineEdit);
    // The token is readable while it is being edited and masked otherwise.
    token_->setEchoMode(QLineEdit::PasswordEchoOnEdit);
    auto* note = new QLabel(QStringLiteral(
        "本机地址（127.0.0.1）无需令牌；监听其他地址时必须设置令牌，请求须带 Authorization: Bearer 令牌。"
        "提供 /metrics（Prometheus）、/healthz 和状态页 /。"));
    note->setWordWrap(true);
    // The note spans the whole row, with no label beside it.
    form->addRow(note);
}

void StatusServerPage::FillFrom(const StationSettings& s) {
    port_->setValue(s.statusPort);
    bind_->setText(QString::fromStdString(s.statusBind));
    token_->setText(QString::fromStdString(s.statusToken));
}

void StatusServerPage::TakeInto(StationSettings& s) const {
    s.statusPort = port_->value();
    // The address and token are stored trimmed, so stray blanks cannot change them.
    s.statusBind = bind_->text().trimmed().toStdString();
    s.statusToken = token_->text().trimmed().toStdString();
}

}  // namespace gs
