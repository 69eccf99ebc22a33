/*
 * A plain-text, one-line label that paints its text cut with an ellipsis to fit its contents rect.
 * It shows the whole text as a hint only while the text is cut. Its minimum width shrinks to the
 * ellipsis, so layouts may squeeze it.
 */
#include "forms/ElidedLabel.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

using namespace Qt::StringLiterals;

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

// The minimum width is the ellipsis plus the margins. The height stays as QLabel gives it.
QSize ElidedLabel::minimumSizeHint() const {
    const QMargins margins = contentsMargins();
    return {fontMetrics().horizontalAdvance(u"…"_s) + margins.left() + margins.right(),
            QLabel::minimumSizeHint().height()};
}

// The full text's advance is compared with the room inside the margins, which is the same width
// paintEvent elides to.
bool ElidedLabel::elided() const {
    return fontMetrics().horizontalAdvance(text()) > contentsRect().width();
}

bool ElidedLabel::event(QEvent* event) {
    // A hint of its own, if it has one, is left to the label.
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        if (elided())
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text(), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QLabel::event(event);
}

// Replaces QLabel's painting with the elided text, drawn with the label's alignment, palette and
// enabled state, so a disabled label is shown greyed.
void ElidedLabel::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    const QRect room = contentsRect();
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, room.width());
    style()->drawItemText(&painter, room, static_cast<int>(alignment()), palette(), isEnabled(),
                          shown, foregroundRole());
}
