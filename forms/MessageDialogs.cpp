#include "forms/MessageDialogs.h"

#include "data/ProgramValues.h"
#include "forms/AwaitedDialog.h"
#include "forms/WaitWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QCoroSignal>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPalette>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <bit>
#include <cmath>
#include <initializer_list>

using namespace Qt::StringLiterals;

namespace {

struct ButtonKind {
    MsgDlgButton button;
    QStringView name;
    ModalResult result;
};

// In layout order, which is the order of the captions in a text set.
constexpr std::array<ButtonKind, 12> ButtonKinds{{
    {MsgDlgButton::Yes, u"Yes", ModalResult::Yes},
    {MsgDlgButton::No, u"No", ModalResult::No},
    {MsgDlgButton::OK, u"OK", ModalResult::OK},
    {MsgDlgButton::Cancel, u"Cancel", ModalResult::Cancel},
    {MsgDlgButton::Abort, u"Abort", ModalResult::Abort},
    {MsgDlgButton::Retry, u"Retry", ModalResult::Retry},
    {MsgDlgButton::Ignore, u"Ignore", ModalResult::Ignore},
    {MsgDlgButton::All, u"All", ModalResult::All},
    {MsgDlgButton::NoToAll, u"NoToAll", ModalResult::NoToAll},
    {MsgDlgButton::YesToAll, u"YesToAll", ModalResult::YesToAll},
    {MsgDlgButton::Help, u"Help", ModalResult::None},
    {MsgDlgButton::Close, u"Close", ModalResult::Close},
}};

// Enter presses the first of these that the dialog has, Esc the first of the others.
constexpr std::initializer_list<MsgDlgButton> DefaultButtons{MsgDlgButton::OK, MsgDlgButton::Yes,
                                                             MsgDlgButton::Retry};
constexpr std::initializer_list<MsgDlgButton> CancelButtons{MsgDlgButton::Cancel, MsgDlgButton::No,
                                                            MsgDlgButton::OK};

constexpr std::array<QStyle::StandardPixmap, 4> KindIcons{
    QStyle::SP_MessageBoxWarning, QStyle::SP_MessageBoxCritical, QStyle::SP_MessageBoxInformation,
    QStyle::SP_MessageBoxQuestion};
constexpr int IconSize = 32;

QStringView buttonName(MsgDlgButton button) {
    return std::find_if(ButtonKinds.begin(), ButtonKinds.end(),
                        [button](const ButtonKind& kind) { return kind.button == button; })
        ->name;
}

QPushButton* firstButton(const QWidget* form, std::initializer_list<MsgDlgButton> buttons) {
    for (const MsgDlgButton button : buttons) {
        if (auto* found = form->findChild<QPushButton*>(buttonName(button).toString()))
            return found;
    }
    return nullptr;
}

// Messages break their lines with a carriage return; the toolkit's text drawing wants a line feed.
QString withLineBreaks(QString text) {
    return text.replace(u"\r\n"_s, u"\n"_s).replace(u'\r', u'\n');
}

// The system's multiply-then-divide: the nearest integer, halves away from zero.
int mulDiv(int number, int numerator, int denominator) {
    return static_cast<int>(std::lround(static_cast<double>(number) * numerator / denominator));
}

QRect screenGeometry() {
    return QGuiApplication::primaryScreen()->geometry();
}

// The window's place counts its frame in. The frame is known once the native window exists (under
// X11 only when the window manager has framed it; until then it counts as none).
QRect outerGeometry(const TMessageForm& form) {
    return form.geometry().marginsAdded(form.windowHandle()->frameMargins());
}

void setOuterGeometry(TMessageForm& form, const QRect& outer) {
    const QRect client = outer.marginsRemoved(form.windowHandle()->frameMargins());
    form.setFixedSize(client.size());
    form.setGeometry(client);
}

} // namespace

QFont MsgDlgFont() {
    QFont font(u"Verdana"_s, 10, QFont::Bold);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

TMessageForm::TMessageForm() : QDialog(nullptr) {
    setFont(MsgDlgUseFont ? MsgDlgFont() : QApplication::font("QMessageBox"));
}

void TMessageForm::HelpButtonClick() {
    Q_EMIT helpRequested(m_helpContext);
}

void TMessageForm::reject() {
    done(static_cast<int>(ModalResult::Cancel));
}

void TMessageForm::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Cancel)) {
        if (QPushButton* cancel = firstButton(this, CancelButtons))
            cancel->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

std::unique_ptr<TMessageForm> CreateMessageForm(const QString& message, MsgDlgKind kind,
                                                MsgDlgButtons buttons, quint8 language) {
    const MsgDlgTextSet& texts = MsgDlgTexts.at(language);
    auto form = std::make_unique<TMessageForm>();

    QWidget* content = form.get();
    if (MsgDlgGradientPanel) {
        auto* panel = new GradientPanel(MsgDlgPanelScheme, form.get());
        panel->setObjectName(u"ThePanel"_s);
        auto* fill = new QVBoxLayout(form.get());
        fill->setContentsMargins(0, 0, 0, 0);
        fill->addWidget(panel);
        content = panel;
    }
    form->setWindowFlags(MsgDlgBorder
                             ? Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint
                             : Qt::Dialog | Qt::FramelessWindowHint);

    // Spacing in dialog units of the window's font: a quarter of the average letter width across,
    // an eighth of the letter height down.
    const QFontMetrics metrics(form->font());
    const int cx =
        metrics.horizontalAdvance(u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"_s) / 52;
    const int cy = metrics.height();
    const int horzMargin = mulDiv(8, cx, 4);
    const int vertMargin = mulDiv(8, cy, 8);
    const int horzSpacing = mulDiv(10, cx, 4);
    const int vertSpacing = mulDiv(10, cy, 8);
    const int buttonWidth = mulDiv(50, cx, 4);
    const int buttonHeight = mulDiv(14, cy, 8);
    const int buttonSpacing = mulDiv(4, cx, 4);

    // The text wraps at half the screen width; a word longer than that widens it.
    const QString text = withLineBreaks(message);
    const QRect screen = screenGeometry();
    const QRect textRect =
        metrics.boundingRect(QRect(0, 0, screen.width() / 2, 0), Qt::TextWordWrap, text);

    const bool hasIcon = kind != MsgDlgKind::Custom;
    int iconTextWidth = textRect.width();
    int iconTextHeight = textRect.height();
    if (hasIcon) {
        iconTextWidth += horzSpacing + IconSize;
        iconTextHeight = std::max(iconTextHeight, IconSize);
    }
    const int buttonCount = std::popcount(buttons.toInt());
    const int buttonGroupWidth =
        buttonCount > 0 ? buttonCount * buttonWidth + (buttonCount - 1) * buttonSpacing : 0;
    const int clientWidth = std::max(iconTextWidth, buttonGroupWidth) + 2 * horzMargin;
    form->setFixedSize(clientWidth, iconTextHeight + buttonHeight + vertSpacing + 2 * vertMargin);
    // The native window now: it knows its frame, which the placement counts in.
    form->winId();
    QRect outer = outerGeometry(*form);
    outer.moveTo(screen.x() + screen.width() / 2 - outer.width() / 2,
                 screen.y() + screen.height() / 2 - outer.height() / 2);
    setOuterGeometry(*form, outer);

    form->setWindowTitle(hasIcon ? texts.kinds.at(static_cast<std::size_t>(kind)).toString()
                                 : kApplicationTitle);

    if (hasIcon) {
        auto* image = new QLabel(content);
        image->setObjectName(u"Image"_s);
        image->setGeometry(horzMargin, vertMargin, IconSize, IconSize);
        const QStyle::StandardPixmap icon = KindIcons.at(static_cast<std::size_t>(kind));
        image->setPixmap(form->style()->standardIcon(icon, nullptr, form.get()).pixmap(IconSize));
    }

    auto* label = new QLabel(content);
    label->setObjectName(u"Message"_s);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setText(text);
    label->setFont(MsgDlgFont());
    if (MsgDlgGradientPanel) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, QColor(MsgDlgPanelScheme.dark));
        label->setPalette(palette);
    }
    const int textWidth = textRect.width();
    label->setGeometry(horzMargin + (hasIcon ? horzSpacing + IconSize : 0), vertMargin, textWidth,
                       label->heightForWidth(textWidth));
    label->raise();

    int x = (clientWidth - buttonGroupWidth) / 2;
    const int y = iconTextHeight + vertMargin + vertSpacing;
    for (std::size_t i = 0; i < ButtonKinds.size(); ++i) {
        const ButtonKind& kindOfButton = ButtonKinds[i];
        if (!buttons.testFlag(kindOfButton.button))
            continue;
        QPushButton* button = MsgDlgGradientButtons
                                  ? new GradientButton(MsgDlgButtonScheme, content)
                                  : new QPushButton(content);
        button->setObjectName(kindOfButton.name.toString());
        button->setText(texts.buttons[i].toString());
        button->setGeometry(x, y, buttonWidth, buttonHeight);
        if (kindOfButton.button == MsgDlgButton::Help) {
            QObject::connect(button, &QPushButton::clicked, form.get(),
                             &TMessageForm::HelpButtonClick);
        } else {
            QObject::connect(button, &QPushButton::clicked, form.get(),
                             [form = form.get(), result = kindOfButton.result] {
                                 form->done(static_cast<int>(result));
                             });
        }
        x += buttonWidth + buttonSpacing;
    }
    // The dialog gives the focus to its default button when it shows.
    if (QPushButton* defaultButton = firstButton(form.get(), DefaultButtons))
        defaultButton->setDefault(true);
    return form;
}

QCoro::Task<ModalResult> ShowMessageFormAt(QString message, MsgDlgKind kind, MsgDlgButtons buttons,
                                           int helpContext, int x, int y, quint8 language) {
    const std::unique_ptr<TMessageForm> form = CreateMessageForm(message, kind, buttons, language);
    form->setHelpContext(helpContext);

    const QRect screen = screenGeometry();
    QRect outer = outerGeometry(*form);
    outer.moveTo(std::max(x >= 0 ? x : outer.x(), screen.x()),
                 std::max(y >= 0 ? y : outer.y(), screen.y()));
    outer.setWidth(std::min(outer.width(), screen.x() + screen.width() - outer.x()));
    setOuterGeometry(*form, outer);

    const std::optional<int> result = co_await AwaitDialog(*form);
    co_return static_cast<ModalResult>(result.value_or(static_cast<int>(ModalResult::Cancel)));
}

QCoro::Task<ModalResult> ShowMessageForm(QString message, MsgDlgKind kind, MsgDlgButtons buttons,
                                         int helpContext, quint8 language) {
    const ModalResult result =
        co_await ShowMessageFormAt(message, kind, buttons, helpContext, -1, -1, language);
    co_return result;
}

namespace {

// Every notice looks the same: the beep sounds (the toolkit has one for every kind) and the
// dialog speaks Italian.
QCoro::Task<ModalResult> showNotice(QString text, MsgDlgKind kind, MsgDlgButtons buttons) {
    QApplication::beep();
    const ModalResult result = co_await ShowMessageForm(text, kind, buttons, 0, MsgDlgItalian);
    co_return result;
}

// The toolkit's own box, captioned with its kind as the stock boxes are.
std::unique_ptr<QMessageBox> stockBox(NoticeKind kind, const QString& text) {
    const bool error = kind == NoticeKind::StockError;
    auto box = std::make_unique<QMessageBox>(error ? QMessageBox::Critical : QMessageBox::Warning,
                                             error ? u"Error"_s : u"Warning"_s,
                                             withLineBreaks(text), QMessageBox::Ok);
    box->setTextFormat(Qt::PlainText);
    return box;
}

} // namespace

void MessageDialogSink::copyForUser(const QString& text) {
    QGuiApplication::clipboard()->setText(text);
}

QCoro::Task<bool> MessageDialogSink::notify(NoticeKind kind, QString text) {
    // One notice at a time, in the order they came: one told while another is open follows it.
    while (m_open)
        co_await qCoro(this, &MessageDialogSink::noticeClosed);
    m_open = true;
    const auto closed = qScopeGuard([this] {
        m_open = false;
        Q_EMIT noticeClosed();
    });
    // What the program tells the user ends the wait it was showing: "Ordine confermato" under
    // "Invio dell'ordine in corso" would say two things at once.
    CloseWaitWindow();
    bool yes = false;
    switch (kind) {
    case NoticeKind::Warning:
        co_await showNotice(text, MsgDlgKind::Warning, MsgDlgButton::OK);
        break;
    case NoticeKind::Error:
        co_await showNotice(text, MsgDlgKind::Error, MsgDlgButton::OK);
        break;
    case NoticeKind::Info:
        co_await showNotice(text, MsgDlgKind::Information, MsgDlgButton::OK);
        break;
    case NoticeKind::Question: {
        const ModalResult answer = co_await showNotice(text, MsgDlgKind::Confirmation,
                                                       MsgDlgButton::Yes | MsgDlgButton::No);
        yes = answer == ModalResult::Yes;
        break;
    }
    case NoticeKind::StockWarning:
    case NoticeKind::StockError: {
        const std::unique_ptr<QMessageBox> box = stockBox(kind, text);
        co_await AwaitDialog(*box);
        break;
    }
    }
    co_return yes;
}

void MessageDialogSink::showStock(NoticeKind kind, const QString& text) {
    // The program's event loop has ended: the box runs one of its own.
    stockBox(kind, text)->exec();
}
