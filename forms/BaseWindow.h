#pragma once

#include "data/TIni.h"

#include <QCoroTask>
#include <QDialog>
#include <QLocale>
#include <QRect>
#include <QString>

#include <memory>
#include <optional>

class QKeyEvent;
class QSettings;

// Program-wide values, made by the first base window that is created and kept for the whole run.
// The settings file beside the program, over the system settings file (SystemSettingsPath).
extern std::optional<TIni> SettingsIni;
extern QString SettingsIniPath;
// SettingsIni, opened now when no window has opened it yet: for what needs the settings before
// the first window is made (the shop session).
TIni& ProgramSettings();
extern std::optional<TIni> StationIni; // the settings file of this workstation (see FormCreate)
extern QString StationIniPath;
// The regional settings as the first base window found them. Qt keeps the short date format in
// the locale, so putting the format back means making this locale the default again.
extern std::optional<QLocale> StartupDateFormat;

// Where window placements and grid column widths are kept: Software\Veltrane\<ExeBaseName> in the
// current user's registry on Windows, the native settings file of that name elsewhere. Each window
// has a group named after it.
std::unique_ptr<QSettings> FormRegistry();

// The grid columns whose widths LoadSaveLayout keeps: the model names each such column in its
// horizontal header data under this role, and the column's width goes to the group
// <window>/<column name>, value "Width". Columns without a name are left alone. The model must
// still be alive when the base window is destroyed, so make it a child of the window or of the
// grid.
inline constexpr int ColumnNameRole = Qt::UserRole + 1;

// A grid that may show a column narrower than the width given to it (by its design, the stored
// layout or the user), to fit a small window: the given width is what LoadSaveLayout keeps.
class GivenColumnWidths {
public:
    virtual int givenColumnWidth(int column) const = 0;

protected:
    ~GivenColumnWidths() = default;
};

// The modes of LoadSaveLayout.
inline constexpr quint16 LayoutLoad = 1;
inline constexpr quint16 LayoutSave = 2;

// The result of a dialog closed with an Abort button (the input dialogs' "Annulla").
inline constexpr int AbortResult = 3;

// The base of every window the user works in. It keeps the window's placement and grid column
// widths per window, opens the settings files, puts the startup date format back on activation,
// holds non-sizeable windows at their design size and gives the keys Esc (close) and F12 with
// modifiers (copy a window picture, print the window).
//
// A derived window builds its controls in its constructor and then calls FormCreate(); an override
// of FormCreate, FormShow, FormActivate or FormKeyDown calls the base one first unless it means to
// replace it. The base window is a dialog so that it serves modal dialogs and, shown modeless, the
// main window alike.
class TFormZub : public QDialog {
    Q_OBJECT

public:
    // How the window's frame behaves. Only a sizeable window shows at its stored size; a window
    // without a frame keeps no placement at all.
    enum class BorderStyle { Sizeable, Dialog, None };

    // `name` is the window's Name: its object name, the section of its settings and the group of
    // its placement. The design client size is 794 x 585.
    explicit TFormZub(const QString& name, QWidget* parent = nullptr);
    ~TFormZub() override;

    BorderStyle borderStyle() const noexcept { return m_borderStyle; }
    void setBorderStyle(BorderStyle style);

    // The first time the window is shown, with no placement stored yet, it opens maximised on a
    // screen no wider than `screenWidth` pixels (a laptop's), where its design size would leave
    // part of the screen unused; afterwards it opens as the user left it.
    void setFirstShownMaximizedUpTo(int screenWidth) noexcept { m_maximizedUpTo = screenWidth; }

    // Loads (LayoutLoad) or saves (LayoutSave) the column widths of every grid inside `window`;
    // other modes do nothing. A missing or unreadable value leaves the width as it is.
    static void LoadSaveLayout(quint16 mode, QWidget* window);

    // Asks, then prints the window's picture on the default printer.
    QCoro::Task<void> PrintThisWindow();

protected:
    virtual void FormCreate();
    virtual void FormShow();
    virtual void FormActivate();
    virtual void FormKeyDown(QKeyEvent& event);
    // Runs from the destructor, while the derived window's controls still exist but its own
    // members are gone: derived windows do their own destroy work in their destructors.
    void FormDestroy();

    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

    // Brings a shown window whose controls have changed back whole onto its screen, with its
    // middle at `centre` where the screen allows, so that a window that grew grows on both sides.
    void keepOnScreen(const QPoint& centre);

    // The size given by the window's design, taken when it is created.
    int DesignHeight = 0;
    int DesignWidth = 0;

private:
    void restorePlacement();
    // Places the window at `stored`, or in the middle of its owner or of its screen without one,
    // whole on one screen where its smallest size allows.
    void placeOnScreen(const std::optional<QRect>& stored);
    void settleLayout();
    void storePlacement() const;

    BorderStyle m_borderStyle = BorderStyle::Sizeable;
    bool m_placementRestored = false;
    int m_maximizedUpTo = 0;
};

// Copies the screen pixels of `rect` (screen coordinates) to the clipboard as a picture. Nothing
// changes when the screen cannot be read.
void CopyScreenRect(const QRect& rect);
