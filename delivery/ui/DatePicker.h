#pragma once

// A date field that may stay blank, with a calendar button beside it. The
// operator types a date ("yyyy-MM-dd", leading zeros optional, or
// "yyyyMMdd") or picks one in the calendar, and empties the field (Ctrl+A,
// then Backspace or Delete) for no date. A text that is no whole date is not
// taken: the field holds the date it held before, and shows it again when
// the operator leaves the field. The calendar opens on the field's date, on
// today's month when the field is blank, and offers days from kFirstYear on.
//
// Threads: the window thread only. Ownership: the field owns its edit,
// button and calendar. Failure: none; a wrong text is only not taken.

#include <QDate>
#include <QWidget>

class QCalendarWidget;
class QFrame;
class QLineEdit;
class QToolButton;

namespace gs {

class DatePicker : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kFirstYear = 2020;

    explicit DatePicker(QWidget* parent = nullptr);

    // The date held; a null date when the field is blank.
    QDate Date() const { return date_; }
    // Shows a date; a null date blanks the field.
    void SetDate(const QDate& date);

    // Names the field and its calendar button for screen readers.
    void SetAccessibleNames(const QString& field, const QString& calendarButton);

    QLineEdit* Edit() const { return edit_; }
    QToolButton* CalendarButton() const { return button_; }
    QCalendarWidget* Calendar() const { return calendar_; }

  private:
    void ShowCalendar();
    void TakeText(const QString& text);
    void LeaveField();
    void Pick(const QDate& date);

    QLineEdit* edit_;
    QToolButton* button_;
    QFrame* popup_;
    QCalendarWidget* calendar_;
    QDate date_;
};

// Today on the station's clock.
QDate Today();

}  // namespace gs
