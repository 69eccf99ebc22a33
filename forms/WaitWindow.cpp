#include "forms/WaitWindow.h"

#include "data/Detached.h"
#include "data/ProgramValues.h"
#include "forms/ProgressWindow.h"
#include "forms/ScreenPaint.h"
#include "shop/WaitControl.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include <exception>

using namespace Qt::StringLiterals;

TFAttendere* FAttendere = nullptr;

namespace {

constexpr int kHeight = 136;
// Room for the stop button below the message.
constexpr int kStopRoom = 38;

} // namespace

namespace {

// The window the wait belongs to: the one the user works in, or else one on the screen (a wait
// that comes while a window is still opening finds none active yet). Never a tip or a menu, which
// go away, and the wait window with them.
QWidget* ownerWindow() {
    if (QWidget* active = QApplication::activeWindow())
        return active;
    QWidget* shown = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = window->windowType();
        if ((type == Qt::Window || type == Qt::Dialog) && !qobject_cast<TFAttendere*>(window) &&
            window->isVisible() && !window->isMinimized())
            shown = window;
    }
    return shown;
}

} // namespace

// Owned by the window it keeps waiting, so that it stays above that window: a click there, the
// one place the user may look for the stop, would otherwise bury it.
TFAttendere::TFAttendere(QWidget* owner)
    : QWidget(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                         Qt::WindowTitleHint),
      LabelAttendere(new QLabel(u"Attendere prego..."_s, this)), Messaggio(new QLabel(this)),
      BtnInterrompi(new QPushButton(u"Interrompi"_s, this)) {
    setObjectName(u"FAttendere"_s);
    setAttribute(Qt::WA_DeleteOnClose);
    // It only tells: the focus stays where the user left it.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(u"Attendere..."_s);
    setFixedSize(468, kHeight);
    setFont(WaitWindowFont(WaitWindowFamily::MsSansSerif, 11));
    QPalette buttonFace = palette();
    buttonFace.setColor(QPalette::Window, buttonFace.color(QPalette::Button));
    setPalette(buttonFace);

    LabelAttendere->setObjectName(u"LabelAttendere"_s);
    LabelAttendere->setGeometry(8, 15, 452, 23);
    LabelAttendere->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    QFont heading = WaitWindowFont(WaitWindowFamily::TimesNewRoman, 21);
    heading.setBold(true);
    heading.setItalic(true);
    LabelAttendere->setFont(heading);
    QPalette red = LabelAttendere->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    LabelAttendere->setPalette(red);

    Messaggio->setObjectName(u"Messaggio"_s);
    Messaggio->setGeometry(8, 61, 452, 52);
    Messaggio->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Messaggio->setWordWrap(true);
    Messaggio->setTextFormat(Qt::PlainText);
    Messaggio->setFont(WaitWindowFont(WaitWindowFamily::Arial, 13));

    BtnInterrompi->setObjectName(u"BtnInterrompi"_s);
    BtnInterrompi->setGeometry((468 - 120) / 2, kHeight - 4, 120, 30);
    BtnInterrompi->setToolTip(u"Interrompe l'attesa del server (Esc)"_s);
    BtnInterrompi->hide();
    connect(BtnInterrompi, &QPushButton::clicked, this, &TFAttendere::stop);
}

TFAttendere::~TFAttendere() {
    // Freed with its owner, a window that had no close.
    if (FAttendere == this)
        FAttendere = nullptr;
}

void TFAttendere::stop() {
    BtnInterrompi->setEnabled(false);
    StopWaits();
}

void TFAttendere::keyPressEvent(QKeyEvent* event) {
    // Esc stops the wait from here as from the window it keeps busy, as the button's tip says.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        stop();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TFAttendere::OfferStop(bool offered) {
    if (offered == BtnInterrompi->isVisible())
        return;
    setFixedSize(468, kHeight + (offered ? kStopRoom : 0));
    BtnInterrompi->setEnabled(true);
    BtnInterrompi->setVisible(offered);
}

void TFAttendere::Start(const QString& message, const QString& caption) {
    if (!FAttendere) {
        FAttendere = new TFAttendere(ownerWindow());
        FAttendere->m_returnTo = QApplication::activeWindow();
    }
    FAttendere->Messaggio->setText(message);
    FAttendere->setWindowTitle(caption.isEmpty() ? kApplicationTitle : caption);
    try {
        FAttendere->show();
        FAttendere->raise();
        PlaceWaitWindow(*FAttendere);
    } catch (const std::exception&) {
        // The window is only a courtesy: the caller's work goes on without it.
    }
    // Painted on the screen as soon as the window system has exposed it, without waiting here:
    // the caller may do work of its own on this thread before it waits.
    Detach(PaintOnScreen(*FAttendere, 1000), u"The paint of the wait window"_s);
}

void CloseWaitWindow() {
    if (FAttendere)
        FAttendere->close();
}

void WaitStopOffer::longWaitBegins(bool stoppable) {
    ++m_waits;
    if (FAttendere_Stop && FAttendere_Stop->isVisible())
        return;
    if (!FAttendere) {
        TFAttendere::Start(u"Attendere la risposta del server..."_s, QString());
        m_window = FAttendere;
    }
    FAttendere->OfferStop(stoppable);
}

void WaitStopOffer::longWaitEnds() {
    if (--m_waits > 0)
        return;
    if (m_window) {
        m_window->close();
    } else if (FAttendere) {
        FAttendere->OfferStop(false);
    }
    m_window = nullptr;
}

void TFAttendere::closeEvent(QCloseEvent* event) {
    // The toolkit frees the window once the close is handled (WA_DeleteOnClose).
    if (FAttendere == this)
        FAttendere = nullptr;
    QWidget::closeEvent(event);
    // Where nothing was active yet (the wait came while a window was still opening), the window
    // the user sees goes back to the front, as a window manager does.
    QWidget* returnTo = m_returnTo;
    if (!returnTo) {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window != this && window->isVisible() && !window->isMinimized())
                returnTo = window;
        }
    }
    // While a modal dialog is open the user works in it, whichever window was active when the
    // wait began: a window it blocks would take the activation and leave the keys nowhere.
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal != this && modal->isVisible() && returnTo != modal &&
        !(returnTo && modal->isAncestorOf(returnTo)))
        returnTo = modal;
    if (returnTo && returnTo->isVisible())
        returnTo->activateWindow();
}

QFont WaitWindowFont(WaitWindowFamily family, int pixelSize) {
    QFont font;
    switch (family) {
    case WaitWindowFamily::MsSansSerif:
        font.setFamilies({u"MS Sans Serif"_s, u"Microsoft Sans Serif"_s});
        font.setStyleHint(QFont::SansSerif);
        break;
    case WaitWindowFamily::TimesNewRoman:
        font.setFamilies({u"Times New Roman"_s, u"Liberation Serif"_s});
        font.setStyleHint(QFont::Serif);
        break;
    case WaitWindowFamily::Arial:
        font.setFamilies({u"Arial"_s, u"Liberation Sans"_s});
        font.setStyleHint(QFont::SansSerif);
        break;
    }
    font.setPixelSize(pixelSize);
    return font;
}

void PlaceWaitWindow(QWidget& window) {
    const QRect screen = window.screen()->geometry();
    const QRect frame = window.frameGeometry();
    window.move(screen.left() + (screen.width() - frame.width()) / 2,
                screen.top() + screen.height() / 2 - 2 * frame.height());
}
