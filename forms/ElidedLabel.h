#pragma once

#include <QLabel>

// A one-line label that gives up its width when its row is short of room: its text is cut with
// an ellipsis, and its hint shows the whole text.
class ElidedLabel : public QLabel {
    Q_OBJECT

public:
    explicit ElidedLabel(const QString& text, QWidget* parent = nullptr);

    // Room for the ellipsis alone.
    QSize minimumSizeHint() const override;
    // True when the text does not fit and is cut.
    bool elided() const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};
