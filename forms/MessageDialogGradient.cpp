/*
 * Paints the message dialog's gradient panel and button from a GradientScheme copied at
 * construction. The panel fills itself from light to shade. On every paint the button draws its
 * face, frame, focus mark and text, picking colours from its pressed, hover, default and focus
 * state.
 */
#include "forms/MessageDialogGradient.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPen>

#include <utility>

GradientPanel::GradientPanel(const GradientScheme& scheme, QWidget* parent)
    : QWidget(parent), m_scheme(scheme) {}

void GradientPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The gradient is rebuilt on every paint, so it spans the current height after a resize.
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, QColor(m_scheme.light));
    gradient.setColorAt(1, QColor(m_scheme.shade));
    painter.fillRect(rect(), gradient);
}

GradientButton::GradientButton(const GradientScheme& scheme, QWidget* parent)
    : QPushButton(parent), m_scheme(scheme) {
    // Repaint on entering and leaving, for the lighter face under the mouse.
    setAttribute(Qt::WA_Hover);
}

void GradientButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    QColor top(m_scheme.light);
    QColor bottom(m_scheme.shade);
    if (isDown()) {
        std::swap(top, bottom);
    } else if (underMouse() && isEnabled()) {
        top = top.lighter(104);
        bottom = bottom.lighter(108);
    }
    const qreal frameWidth = isDefault() ? 2 : 1;
    // The frame is inset by half the pen width so the stroke stays inside the widget. A 2-pixel
    // default frame moves in 1 pixel on each side.
    const QRectF frame =
        QRectF(rect()).adjusted(frameWidth / 2, frameWidth / 2, -frameWidth / 2, -frameWidth / 2);
    QLinearGradient gradient(frame.topLeft(), frame.bottomLeft());
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    painter.setPen(QPen(QColor(m_scheme.dark), frameWidth));
    painter.setBrush(gradient);
    painter.drawRoundedRect(frame, 3, 3);

    if (hasFocus()) {
        // Without antialiasing, the 1-pixel dots stay sharp instead of blurring across two pixels.
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(QPen(QColor(m_scheme.dark), 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(rect().adjusted(4, 4, -5, -5));
    }

    const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
    painter.setPen(palette().color(group, QPalette::ButtonText));
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextShowMnemonic, text());
}
