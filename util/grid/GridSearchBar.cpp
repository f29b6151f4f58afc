/*
 * Builds a one-line search footer and turns its widgets into three signals: find requests that
 * carry a direction and a start, highlight toggles, and closing. The owner reacts to those
 * signals. The bar itself only keeps the text and the highlight check state, which are read back
 * through Text and HighlightOn.
 */
#include "GridSearchBar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>

namespace gs {
namespace {

// Flat tool button with a text and a tooltip; auto-raise draws its frame only while the mouse is
// over it.
QToolButton* MakeButton(QWidget* parent, const char* name, const QString& text, const QString& hint) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(text);
    b->setToolTip(hint);
    b->setAutoRaise(true);
    return b;
}

}  // namespace

GridSearchBar::GridSearchBar(QWidget* parent) : QWidget(parent), text_(new QLineEdit(this)) {
    setObjectName("searchFooter");
    setAutoFillBackground(true);
    auto* close = MakeButton(this, "searchClose", QStringLiteral("×"), QStringLiteral("关闭"));
    auto* next =
        MakeButton(this, "searchNext", QStringLiteral("查找下一个"), QStringLiteral("查找\"当前列\"下一个"));
    auto* previous = MakeButton(this, "searchPrevious", QStringLiteral("查找上一个"),
                                QStringLiteral("查找\"当前列\"上一个"));
    highlight_ = MakeButton(this, "searchHighlight", QStringLiteral("匹配高亮"), QStringLiteral("匹配高亮"));
    highlight_->setCheckable(true);
    text_->setObjectName("searchText");
    text_->setAccessibleName(QStringLiteral("查找内容"));
    close->setAccessibleName(QStringLiteral("关闭查找"));

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 1, 2, 1);
    layout->addWidget(close);
    layout->addWidget(text_, 1);
    layout->addWidget(next);
    layout->addWidget(previous);
    layout->addWidget(highlight_);

    connect(close, &QToolButton::clicked, this, [this] {
        hide();
        emit closed();
    });
    // Each edit searches again from the current row, that row included, so a match that still fits
    // stays put as more letters are typed.
    connect(text_, &QLineEdit::textEdited, this,
            [this](const QString& t) { emit findRequested(t, true, true); });
    // Enter and the next button start from the row after the current one, so repeated presses walk
    // on through the matches.
    connect(text_, &QLineEdit::returnPressed, this, [this] { emit findRequested(Text(), true, false); });
    connect(next, &QToolButton::clicked, this, [this] { emit findRequested(Text(), true, false); });
    connect(previous, &QToolButton::clicked, this, [this] { emit findRequested(Text(), false, false); });
    connect(highlight_, &QToolButton::toggled, this, &GridSearchBar::highlightChanged);
    // Starts hidden; Activate shows it.
    hide();
}

QString GridSearchBar::Text() const {
    return text_->text();
}

bool GridSearchBar::HighlightOn() const {
    return highlight_->isChecked();
}

void GridSearchBar::Activate() {
    show();
    raise();
    text_->setFocus();
    text_->selectAll();
}

}  // namespace gs
