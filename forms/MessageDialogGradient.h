#pragma once

#include <QPushButton>
#include <QRgb>
#include <QWidget>

// The colours of a gradient panel or button: the face runs from `light` at the top to `shade` at
// the bottom; `dark` is for what is drawn on the face (a panel's text, a button's frame).
struct GradientScheme {
    QRgb light;
    QRgb shade;
    QRgb dark;
};

// The silver scheme of the message dialog's panel and the neo-silver scheme of its buttons.
inline constexpr GradientScheme csSilver{qRgb(0xFA, 0xFA, 0xFB), qRgb(0xC4, 0xC6, 0xCC),
                                         qRgb(0x33, 0x35, 0x3B)};
inline constexpr GradientScheme csNeoSilver{qRgb(0xFF, 0xFF, 0xFF), qRgb(0xD2, 0xD4, 0xDA),
                                            qRgb(0x70, 0x73, 0x7C)};

// A panel filled with a vertical gradient of its scheme.
class GradientPanel : public QWidget {
    Q_OBJECT

public:
    GradientPanel(const GradientScheme& scheme, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    GradientScheme m_scheme;
};

// A push button with a gradient face and a rounded frame: lighter under the mouse, the gradient
// turned upside down while pressed, a heavier frame when it is the default button and a dotted
// rectangle when it has the focus.
class GradientButton : public QPushButton {
    Q_OBJECT

public:
    GradientButton(const GradientScheme& scheme, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    GradientScheme m_scheme;
};
