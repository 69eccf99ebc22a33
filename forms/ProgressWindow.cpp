#include "forms/ProgressWindow.h"

#include "data/ErrorTranslation.h"
#include "forms/NoticeDisplay.h"
#include "forms/UserActions.h"
#include "forms/WaitWindow.h"
#include "shop/WaitControl.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPolygonF>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace Qt::StringLiterals;

TFAttendere_Stop* FAttendere_Stop = nullptr;

namespace {

// Steps of the drawn bar: finer than any width the bar will ever have.
constexpr int kBarSteps = 10000;

// Windows' grey for the border of the active window, which the toolkit's palette does not carry.
const QColor kActiveBorder(180, 180, 180);

// A small stop sign: a red octagon with a white rim and a white bar across.
QIcon StopPicture() {
    QPixmap picture(24, 24);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    QPolygonF octagon;
    for (int corner = 0; corner < 8; ++corner) {
        const double angle = (22.5 + 45.0 * corner) * std::numbers::pi / 180.0;
        octagon << QPointF(12.0 + 11.0 * std::cos(angle), 12.0 + 11.0 * std::sin(angle));
    }
    painter.setPen(QPen(Qt::white, 1.5));
    painter.setBrush(QColor(204, 0, 0));
    painter.drawPolygon(octagon);
    painter.fillRect(QRectF(6.0, 10.0, 12.0, 4.0), Qt::white);
    painter.end();
    return QIcon(picture);
}

void SetTextColour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

} // namespace

FloatProgressBar::FloatProgressBar(QWidget* parent) : QProgressBar(parent) {
    setRange(0, kBarSteps);
    setValue(0);
    setTextVisible(false);
}

void FloatProgressBar::setMaxValue(double limit) {
    m_max = std::max(limit, 0.0);
    setPosition(m_position);
}

void FloatProgressBar::setPosition(double at) {
    m_position = std::clamp(at, 0.0, m_max);
    setValue(m_max > 0 ? qRound(m_position / m_max * kBarSteps) : 0);
}

TFAttendere_Stop::TFAttendere_Stop()
    : QWidget(nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                           Qt::WindowTitleHint | Qt::WindowStaysOnTopHint),
      LabelAttendere_(new QLabel(u"Attendere prego..."_s, this)),
      LabelAttendere(new QLabel(u"Attendere prego..."_s, this)),
      ProgressBar(new FloatProgressBar(this)), SpeedButtonStop(new QToolButton(this)),
      LabelPos(new QLabel(u"Pos"_s)), LabelTempo(new QLabel(u"Tempo stimato"_s)),
      LabelOperazione(new QLabel(u"ELABORAZIONE IN CORSO"_s, this)) {
    setObjectName(u"FAttendere_Stop"_s);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(u"Attendere..."_s);
    setFixedSize(353, 121);
    setFont(WaitWindowFont(WaitWindowFamily::MsSansSerif, 11));
    QPalette windowPalette = palette();
    windowPalette.setColor(QPalette::Window, kActiveBorder);
    windowPalette.setColor(QPalette::WindowText, Qt::red);
    setPalette(windowPalette);

    // The heading is drawn twice: in red, over a white copy one pixel down and to the right as
    // its shadow.
    QFont heading = WaitWindowFont(WaitWindowFamily::TimesNewRoman, 16);
    heading.setBold(true);
    heading.setItalic(true);
    LabelAttendere_->setObjectName(u"LabelAttendere_"_s);
    LabelAttendere_->setGeometry(10, 8, 300, 19);
    LabelAttendere_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    LabelAttendere_->setFont(heading);
    SetTextColour(LabelAttendere_, Qt::white);
    LabelAttendere->setObjectName(u"LabelAttendere"_s);
    LabelAttendere->setGeometry(9, 7, 300, 19);
    LabelAttendere->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    LabelAttendere->setFont(heading);

    ProgressBar->setObjectName(u"ProgressBar"_s);
    ProgressBar->setGeometry(8, 37, 302, 21);
    QPalette barPalette = ProgressBar->palette();
    barPalette.setColor(QPalette::Highlight, QColor(40, 211, 0));
    ProgressBar->setPalette(barPalette);

    SpeedButtonStop->setObjectName(u"SpeedButtonStop"_s);
    SpeedButtonStop->setGeometry(312, 31, 32, 32);
    SpeedButtonStop->setAutoRaise(true);
    SpeedButtonStop->setIcon(StopPicture());
    SpeedButtonStop->setIconSize(QSize(24, 24));
    SpeedButtonStop->setCursor(Qt::PointingHandCursor);
    SpeedButtonStop->setFocusPolicy(Qt::StrongFocus);
    SpeedButtonStop->installEventFilter(this);
    ConnectOperation(SpeedButtonStop, &QToolButton::clicked, this,
                     &TFAttendere_Stop::SpeedButtonStopClick);

    // The position text grows to the right from the bar's left edge and the time text to the left
    // from the bar's right edge, each as wide as its text.
    auto* texts = new QWidget(this);
    texts->setGeometry(8, 61, 302, 13);
    auto* textsLayout = new QHBoxLayout(texts);
    textsLayout->setContentsMargins(0, 0, 0, 0);
    textsLayout->addWidget(LabelPos);
    textsLayout->addStretch();
    textsLayout->addWidget(LabelTempo);
    LabelPos->setObjectName(u"LabelPos"_s);
    LabelPos->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    LabelTempo->setObjectName(u"LabelTempo"_s);
    LabelTempo->setAlignment(Qt::AlignRight | Qt::AlignTop);

    LabelOperazione->setObjectName(u"LabelOperazione"_s);
    LabelOperazione->setGeometry(4, 77, 313, 36);
    LabelOperazione->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    LabelOperazione->setWordWrap(true);
    LabelOperazione->setTextFormat(Qt::PlainText);
    QFont operationFont = WaitWindowFont(WaitWindowFamily::MsSansSerif, 13);
    operationFont.setBold(true);
    LabelOperazione->setFont(operationFont);
    SetTextColour(LabelOperazione, QGuiApplication::palette().color(QPalette::WindowText));
}

void TFAttendere_Stop::Start(const QString& operation, int maximum, const QString& caption) {
    // A window still referenced here is left alone: it stays open until its own caller closes it.
    FAttendere_Stop = new TFAttendere_Stop;
    FAttendere_Stop->show();
    FAttendere_Stop->setWindowTitle(caption);
    PlaceWaitWindow(*FAttendere_Stop);
    FAttendere_Stop->LabelOperazione->setText(operation);
    FAttendere_Stop->ProgressBar->setMaxValue(maximum);
}

QCoro::Task<void> TFAttendere_Stop::SpeedButtonStopClick() {
    // The caller stops when it next looks at the flag, and closes the window itself; the wait it
    // is in (a transfer that receives nothing) stops now, so that it looks soon.
    const bool stop = co_await AskYesNo(u"Sei sicuro di voler interrompere questa procedura?"_s);
    if (stop) {
        StopRequested = true;
        StopWaits();
    }
}

void TFAttendere_Stop::closeEvent(QCloseEvent* event) {
    // The bar is seen full for a moment, however far the work got. The toolkit frees the window
    // once the close is handled (WA_DeleteOnClose).
    ProgressBar->setPosition(ProgressBar->maxValue());
    ProgressBar->repaint();
    if (FAttendere_Stop == this)
        FAttendere_Stop = nullptr;
    QWidget::closeEvent(event);
}

bool TFAttendere_Stop::eventFilter(QObject* watched, QEvent* event) {
    // A flat button answers the space bar only; Enter presses the focused stop button as well.
    if (watched == SpeedButtonStop && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            SpeedButtonStop->click();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
