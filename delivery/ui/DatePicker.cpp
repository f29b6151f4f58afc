/*
 * Builds the date field from a line edit, a drop-down button and a calendar in a popup frame, with
 * date_ as the one value the field holds. Typing changes date_ only when the text is blank or a
 * whole valid date. Leaving the field rewrites the text from date_, and picking a day in the
 * calendar hides the popup and sets both. Today takes the day from the station's clock.
 */
#include "DatePicker.h"

#include "util/Clock.h"

#include <QCalendarWidget>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QToolButton>

#include <optional>

namespace gs {
namespace {

const QString kFormat = QStringLiteral("yyyy-MM-dd");

// The date of a whole date text; nothing for a blank or an unfinished text.
std::optional<QDate> WholeDate(const QString& text) {
    // In the dashed form the month and day may have one or two digits ("2024-3-7"); the
    // digits-only form needs all eight.
    static const QRegularExpression kDashed(QStringLiteral(R"(^(\d{4})-(\d{1,2})-(\d{1,2})$)"));
    static const QRegularExpression kDigits(QStringLiteral(R"(^(\d{4})(\d{2})(\d{2})$)"));
    QRegularExpressionMatch m = kDashed.match(text);
    if (!m.hasMatch())
        m = kDigits.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    // A text that matches but names no real day, such as "2024-02-30", is not taken.
    if (!date.isValid())
        return std::nullopt;
    return date;
}

}  // namespace

QDate Today() {
    // Formats the station's clock in local time and parses the result back with kFormat.
    return QDate::fromString(QString::fromStdString(FormatLocal(Now(), "%Y-%m-%d")), kFormat);
}

DatePicker::DatePicker(QWidget* parent)
    : QWidget(parent),
      edit_(new QLineEdit(this)),
      button_(new QToolButton(this)),
      popup_(new QFrame(this, Qt::Popup)),
      calendar_(new QCalendarWidget(popup_)) {
    edit_->setObjectName("dateText");
    // Digits and dashes only, no longer than a date.
    edit_->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9-]{0,10}")), edit_));
    button_->setObjectName("dateCalendarButton");
    button_->setArrowType(Qt::DownArrow);
    // With no focus of its own, the button leaves the edit focused when it is clicked.
    button_->setFocusPolicy(Qt::NoFocus);
    setFocusProxy(edit_);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(edit_, 1);
    layout->addWidget(button_);

    popup_->setObjectName("dateCalendarPopup");
    popup_->setFrameShape(QFrame::Box);
    auto* popupLayout = new QHBoxLayout(popup_);
    popupLayout->setContentsMargins(1, 1, 1, 1);
    popupLayout->addWidget(calendar_);
    calendar_->setObjectName("dateCalendar");
    calendar_->setMinimumDate(QDate(kFirstYear, 1, 1));
    calendar_->setGridVisible(true);

    // textEdited fires only for the operator's typing and not for setText, so SetDate and
    // LeaveField never feed back into TakeText.
    connect(edit_, &QLineEdit::textEdited, this, &DatePicker::TakeText);
    connect(edit_, &QLineEdit::editingFinished, this, &DatePicker::LeaveField);
    connect(button_, &QToolButton::clicked, this, &DatePicker::ShowCalendar);
    // A single click and Enter or a double-click both pick a day.
    connect(calendar_, &QCalendarWidget::clicked, this, &DatePicker::Pick);
    connect(calendar_, &QCalendarWidget::activated, this, &DatePicker::Pick);
}

void DatePicker::SetDate(const QDate& date) {
    // Any invalid date is stored as the null date, so Date() reports a blank field.
    date_ = date.isValid() ? date : QDate();
    edit_->setText(date_.isValid() ? date_.toString(kFormat) : QString());
}

void DatePicker::SetAccessibleNames(const QString& field, const QString& calendarButton) {
    edit_->setAccessibleName(field);
    button_->setAccessibleName(calendarButton);
    calendar_->setAccessibleName(field);
}

void DatePicker::TakeText(const QString& text) {
    const QString trimmed = text.trimmed();
    // An unfinished text such as "2024-1" leaves date_ as it was.
    if (trimmed.isEmpty())
        date_ = QDate();
    else if (const std::optional<QDate> date = WholeDate(trimmed))
        date_ = *date;
}

void DatePicker::LeaveField() {
    // The field shows what it holds, in its one format.
    const QString shown = date_.isValid() ? date_.toString(kFormat) : QString();
    // Text that already matches is left alone, which keeps the cursor where it is.
    if (edit_->text() != shown)
        edit_->setText(shown);
}

void DatePicker::ShowCalendar() {
    const QDate shown = date_.isValid() ? date_ : Today();
    calendar_->setSelectedDate(shown);
    calendar_->setCurrentPage(shown.year(), shown.month());
    popup_->adjustSize();
    // The popup is a top-level window, so it is placed in global coordinates just below the field.
    popup_->move(mapToGlobal(QPoint(0, height())));
    popup_->show();
    // The calendar takes focus so that the arrow keys and Enter work in it at once.
    calendar_->setFocus();
}

void DatePicker::Pick(const QDate& date) {
    popup_->hide();
    SetDate(date);
    // Focus goes back to the edit, so leaving it later runs LeaveField against the picked date.
    edit_->setFocus();
}

}  // namespace gs
