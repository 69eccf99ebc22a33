#pragma once

#include "shop/WaitControl.h"

#include <QFont>
#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;

// The please-wait window: a fixed heading and one message while a long operation runs. It runs no
// work of its own; the caller does the work, and the window paints while the user-interface thread
// waits for the servers. A wait that lasts offers the stop button "Interrompi" below the message;
// Esc in the window stops the wait as well. It stays above the window the user worked in.
class TFAttendere : public QWidget {
    Q_OBJECT

public:
    // Shows `message` in the open wait window, creating the window when none is open. An empty
    // `caption` shows the application's title.
    static void Start(const QString& message, const QString& caption);

    QLabel* const LabelAttendere;
    QLabel* const Messaggio;
    QPushButton* const BtnInterrompi;

    // Shows the stop button (and makes room for it), or takes it away.
    void OfferStop(bool offered);

    ~TFAttendere() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    explicit TFAttendere(QWidget* owner);
    // The stop button and Esc: the wait under way stops.
    void stop();

    // The window the user worked in, active again once the wait is over.
    QPointer<QWidget> m_returnTo;
};

// The open wait window; empty while it is closed. The caller closes it when its work is done.
// Program-wide: one wait window serves every window that waits (the main window's session, the
// servers' test), so that two waits never stack two windows.
extern TFAttendere* FAttendere;

// Closes the wait window if it is open.
void CloseWaitWindow();

// Offers the stop button of the waits it is told of once they last: in the wait window when one is
// open, in a wait window of its own otherwise, which closes when they have ended; while the
// progress window shows, whose stop button is its own, it offers none. Whoever runs the waits
// gives it to them, and it outlives them.
class WaitStopOffer final : public WaitObserver {
public:
    void longWaitBegins(bool stoppable) override;
    void longWaitEnds() override;

private:
    int m_waits = 0;
    // The wait window opened for a wait that had none.
    QPointer<TFAttendere> m_window;
};

// The wait window with `message` for as long as the scope lasts, however it is left.
class WaitWindowScope {
public:
    explicit WaitWindowScope(const QString& message) { TFAttendere::Start(message, QString()); }
    ~WaitWindowScope() { CloseWaitWindow(); }
    WaitWindowScope(const WaitWindowScope&) = delete;
    WaitWindowScope& operator=(const WaitWindowScope&) = delete;
};

// What both wait windows share.

// The Windows font families the windows were drawn with; where one is missing, a
// metric-compatible family or the toolkit's choice for that kind of type stands in.
enum class WaitWindowFamily { MsSansSerif, TimesNewRoman, Arial };
QFont WaitWindowFont(WaitWindowFamily family, int pixelSize);

// Centres `window` across its screen, then sets its top to half the screen's height less twice
// the window's height.
void PlaceWaitWindow(QWidget& window);
