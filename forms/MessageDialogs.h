#pragma once

#include "forms/MessageDialogGradient.h"
#include "forms/NoticeDisplay.h"

#include <QCoroTask>
#include <QDialog>
#include <QFlags>
#include <QFont>
#include <QString>
#include <QStringView>

#include <array>
#include <memory>

// The message dialog: a window built at run time for one message, sized to its text and buttons
// and centred on the screen, with the kind's caption and system icon, the text in bold Verdana on a
// silver gradient panel and a row of gradient buttons. Every notice of the program goes through
// it; the program installs MessageDialogSink as the notice sink at start-up.

// The kind of a dialog: it gives the caption and the icon at the top left. The custom kind has the
// application's title for caption and no icon.
enum class MsgDlgKind : quint8 { Warning, Error, Information, Confirmation, Custom };

// The buttons a dialog can have. A set of them is laid out left to right in this order.
enum class MsgDlgButton : quint16 {
    Yes = 1 << 0,
    No = 1 << 1,
    OK = 1 << 2,
    Cancel = 1 << 3,
    Abort = 1 << 4,
    Retry = 1 << 5,
    Ignore = 1 << 6,
    All = 1 << 7,
    NoToAll = 1 << 8,
    YesToAll = 1 << 9,
    Help = 1 << 10,
    Close = 1 << 11,
};
Q_DECLARE_FLAGS(MsgDlgButtons, MsgDlgButton)
Q_DECLARE_OPERATORS_FOR_FLAGS(MsgDlgButtons)

// What a dialog returns: the result of the button pressed. Help has None and does not close the
// dialog; the close box gives Cancel, whatever the buttons.
enum class ModalResult : int {
    None = 0,
    OK = 1,
    Cancel = 2,
    Abort = 3,
    Retry = 4,
    Ignore = 5,
    Yes = 6,
    No = 7,
    All = 8,
    NoToAll = 9,
    YesToAll = 10,
    Close = 11,
};

// The captions of one language: those of the kinds but the custom one, in kind order, and those of
// the buttons, in button order.
struct MsgDlgTextSet {
    std::array<QStringView, 4> kinds;
    std::array<QStringView, 12> buttons;
};

// One caption set per language: English, Russian, Portuguese, Turkish, German, Dutch, French,
// Greek, Spanish, Italian, Hungarian, Romanian. A dialog is given the index of its language.
extern const std::array<MsgDlgTextSet, 12> MsgDlgTexts;
inline constexpr quint8 MsgDlgItalian = 9;

// The look of the dialogs: one for the whole program, so that every notice looks the same.
// A caption bar with a close box, and no resizing; off: no border at all.
inline constexpr bool MsgDlgBorder = true;
// A gradient panel "ThePanel" fills the window and holds the content; the text takes its dark
// colour.
inline constexpr bool MsgDlgGradientPanel = true;
inline constexpr GradientScheme MsgDlgPanelScheme = csSilver;
// Gradient buttons; off: plain push buttons.
inline constexpr bool MsgDlgGradientButtons = true;
inline constexpr GradientScheme MsgDlgButtonScheme = csNeoSilver;
// The window's font is MsgDlgFont; off: the system's message font.
inline constexpr bool MsgDlgUseFont = true;

// Verdana, 10 points, bold: the message text always uses it. Where Verdana is missing the nearest
// sans-serif face stands in.
QFont MsgDlgFont();

class TMessageForm : public QDialog {
    Q_OBJECT

public:
    TMessageForm();

    void setHelpContext(int context) noexcept { m_helpContext = context; }

    // The "Help" button's handler: it does not close the dialog.
    void HelpButtonClick();

    // The close box answers Cancel, whatever the buttons.
    void reject() override;

Q_SIGNALS:
    // The "Help" button asks for the application's help at the dialog's help context.
    void helpRequested(int helpContext);

protected:
    // Esc presses the cancel button: "Annulla", else "No", else "OK".
    void keyPressEvent(QKeyEvent* event) override;

private:
    int m_helpContext = 0;
};

// A new dialog for `message`, not yet shown. A "\r" in the message breaks the line. Throws
// std::out_of_range for a language without a caption set.
std::unique_ptr<TMessageForm> CreateMessageForm(const QString& message, MsgDlgKind kind,
                                                MsgDlgButtons buttons, quint8 language);

// Shows a dialog modal for the whole program, without a loop of its own, and completes with the
// result of the button pressed (Cancel when the dialog went another way). The window is placed
// with its top left corner at (x, y), or centred along an axis whose value is negative; it is
// moved onto the screen when it would start before its left or top edge and cut at its right
// edge.
QCoro::Task<ModalResult> ShowMessageFormAt(QString message, MsgDlgKind kind, MsgDlgButtons buttons,
                                           int helpContext, int x, int y, quint8 language);
QCoro::Task<ModalResult> ShowMessageForm(QString message, MsgDlgKind kind, MsgDlgButtons buttons,
                                         int helpContext, quint8 language);

// The sink of the program's notices: a warning, an error or an information shows its dialog with
// "OK", a question asks with "Si" and "No" and is answered yes only by "Si". The launcher's plain
// message goes to the toolkit's stock message box. One notice is open at a time.
class MessageDialogSink : public QObject, public NoticeSink {
    Q_OBJECT

public:
    QCoro::Task<bool> notify(NoticeKind kind, QString text) override;
    void showStock(NoticeKind kind, const QString& text) override;
    void copyForUser(const QString& text) override;

Q_SIGNALS:
    void noticeClosed();

private:
    bool m_open = false;
};
