#pragma once

#include <QCoroTask>
#include <QProgressBar>
#include <QWidget>

class QLabel;
class QToolButton;

// A progress bar that counts in floating point, as transfers measured in bytes do. The maximum
// and the position are kept as given and drawn as their ratio on a fixed scale of steps, so any
// maximum fits, also one beyond the range of an int.
class FloatProgressBar : public QProgressBar {
    Q_OBJECT

public:
    explicit FloatProgressBar(QWidget* parent);

    double maxValue() const noexcept { return m_max; }
    // A negative maximum counts as 0; the position is kept within the new range.
    void setMaxValue(double limit);
    double position() const noexcept { return m_position; }
    // Kept between 0 and the maximum.
    void setPosition(double at);

private:
    double m_max = 100;
    double m_position = 0;
};

// The progress window: a bar, a position text, an estimated-time text and a stop button, above
// all other windows while a long operation runs on the user-interface thread. The caller does the
// work, fills the bar and the labels, processes pending events so that the window paints and the
// stop button can be pressed, and looks at StopRequested.
class TFAttendere_Stop : public QWidget {
    Q_OBJECT

public:
    // Always opens a new progress window, at position 0 of `maximum`.
    static void Start(const QString& operation, int maximum, const QString& caption);

    QLabel* const LabelAttendere_;
    QLabel* const LabelAttendere;
    FloatProgressBar* const ProgressBar;
    QToolButton* const SpeedButtonStop;
    QLabel* const LabelPos;
    QLabel* const LabelTempo;
    QLabel* const LabelOperazione;

    // Set once the user has confirmed the stop; the caller ends its work when it sees it. The
    // confirmed stop also stops the wait under way (Waiting), so that a caller waiting for a
    // server that sends nothing sees it at once.
    bool StopRequested = false;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TFAttendere_Stop();

    QCoro::Task<void> SpeedButtonStopClick();
};

// The progress window opened last; empty once it is closed. Program-wide: the wait window of
// every window gives way to it while it is shown.
extern TFAttendere_Stop* FAttendere_Stop;
