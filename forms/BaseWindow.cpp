#include "forms/BaseWindow.h"

#include "data/Detached.h"
#include "data/ErrorLog.h"
#include "data/ErrorTranslation.h"
#include "forms/NoticeDisplay.h"
#include "forms/ScreenFit.h"
#include "system/SystemRoutines.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPrinter>
#include <QPrinterInfo>
#include <QScreen>
#include <QSettings>
#include <QStyle>
#include <QTableView>
#include <QWindow>

#include <utility>

using namespace Qt::StringLiterals;

std::optional<TIni> SettingsIni;
QString SettingsIniPath;
std::optional<TIni> StationIni;
QString StationIniPath;
std::optional<QLocale> StartupDateFormat;

namespace {

// The application's main window: the first base window created, which the program entry makes the
// main window; once it is gone, the next one created takes its place.
QPointer<TFormZub> applicationMainWindow;

// Placement values under the window's group. "State" is 1 for a maximized window, 0 otherwise;
// the rectangle is the client area of the window in its normal state.
const QString kLeft = u"Left"_s;
const QString kTop = u"Top"_s;
const QString kWidth = u"Width"_s;
const QString kHeight = u"Height"_s;
const QString kState = u"State"_s;

QRect clientRectOnScreen(const QWidget& window) {
    return {window.mapToGlobal(QPoint(0, 0)), window.size()};
}

// The frame the window system draws around `window`. Before it has framed the window for the
// first time the frame is not known yet: then a title bar and thin borders, as window managers
// draw them, are reserved for it.
QMargins frameOf(const QWidget& window) {
    if (const QWindow* handle = window.windowHandle(); handle && !handle->frameMargins().isNull())
        return handle->frameMargins();
    const int border = 4;
    const int title = window.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &window);
    return {border, title + border, border, border};
}

// The named columns of a grid: column index and name.
QList<std::pair<int, QString>> namedColumns(const QTableView& grid) {
    QList<std::pair<int, QString>> columns;
    const QAbstractItemModel* model = grid.model();
    if (!model)
        return columns;
    for (int column = 0; column < model->columnCount(); ++column) {
        const QString name = model->headerData(column, Qt::Horizontal, ColumnNameRole).toString();
        if (!name.isEmpty())
            columns.append({column, name});
    }
    return columns;
}

} // namespace

std::unique_ptr<QSettings> FormRegistry() {
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, u"Veltrane"_s,
                                       ExeBaseName());
}

TFormZub::TFormZub(const QString& name, QWidget* parent) : QDialog(parent) {
    setObjectName(name);
    resize(794, 585);
    setFont(QFont(u"Arial"_s, 9));
    if (!applicationMainWindow)
        applicationMainWindow = this;
}

TFormZub::~TFormZub() {
    RunHandler([this] { FormDestroy(); });
}

void TFormZub::setBorderStyle(BorderStyle style) {
    m_borderStyle = style;
    setWindowFlag(Qt::FramelessWindowHint, style == BorderStyle::None);
}

TIni& ProgramSettings() {
    if (!SettingsIni) {
        SettingsIniPath =
            QDir(QCoreApplication::applicationDirPath()).filePath(ExeBaseName() + u".Ini"_s);
        SettingsIni.emplace(SettingsIniPath, SystemSettingsPath());
    }
    return *SettingsIni;
}

void TFormZub::FormCreate() {
    DesignHeight = height();
    DesignWidth = width();
    if (!StartupDateFormat)
        StartupDateFormat = QLocale();
    ProgramSettings();
    if (!StationIni) {
        if (TerminalName.isEmpty()) {
            // On a terminal server every user shares the computer, so the setting may name the
            // workstation after the user instead.
            TerminalName = LocalComputerName();
            if (SettingsIni->ReadInteger(u"Impostazioni"_s, u"TerminalIdentification"_s, 0) == 1)
                TerminalName = WindowsUserName();
        }
        StationIniPath =
            PrepareStationIni(QCoreApplication::applicationDirPath(), ExeBaseName(), TerminalName);
        StationIni.emplace(StationIniPath);
    }
    LoadSaveLayout(LayoutLoad, this);
}

void TFormZub::FormDestroy() {
    LoadSaveLayout(LayoutSave, this);
    // A window destroyed while shown gets no hide event of ours any more.
    if (isVisible())
        storePlacement();
}

void TFormZub::FormActivate() {
    if (StartupDateFormat)
        QLocale::setDefault(*StartupDateFormat);
}

void TFormZub::FormShow() {
    if (m_borderStyle != BorderStyle::Sizeable)
        setFixedSize(DesignWidth, DesignHeight);
}

void TFormZub::FormKeyDown(QKeyEvent& event) {
    const Qt::KeyboardModifiers shift = event.modifiers();
    if (event.key() == Qt::Key_F12) {
        if (shift.testFlags(Qt::AltModifier | Qt::ControlModifier)) {
            if (applicationMainWindow)
                CopyScreenRect(clientRectOnScreen(*applicationMainWindow));
        } else if (shift.testFlag(Qt::ControlModifier)) {
            CopyScreenRect(clientRectOnScreen(*this));
            ShowInfo(u"Finestra attiva copiata nella memoria."_s);
        } else if (shift.testFlag(Qt::AltModifier)) {
            // The window's own keys go on meanwhile: the printing ends by itself.
            Detach(PrintThisWindow(), u"The print of a window"_s);
        } else {
            return;
        }
        event.accept();
    } else if (event.key() == Qt::Key_Escape) {
        // A modal dialog closes with the Rejected result.
        close();
        event.accept();
    }
}

void TFormZub::LoadSaveLayout(quint16 mode, QWidget* window) {
    if (mode != LayoutLoad && mode != LayoutSave)
        return;
    const auto registry = FormRegistry();
    for (QTableView* grid : window->findChildren<QTableView*>()) {
        // Dialogs parented to the window keep their own grids.
        if (grid->window() != window)
            continue;
        for (const auto& [column, name] : namedColumns(*grid)) {
            registry->beginGroup(window->objectName() + u'/' + name);
            if (mode == LayoutSave) {
                const auto* given = dynamic_cast<const GivenColumnWidths*>(grid);
                if (!grid->isColumnHidden(column))
                    registry->setValue(kWidth, given ? given->givenColumnWidth(column)
                                                     : grid->columnWidth(column));
            } else {
                bool ok = false;
                const int width = registry->value(kWidth).toInt(&ok);
                if (ok)
                    grid->setColumnWidth(column, width);
            }
            registry->endGroup();
        }
    }
}

QCoro::Task<void> TFormZub::PrintThisWindow() {
    // The window may close while the question is open.
    const QPointer<TFormZub> window = this;
    const bool print = co_await AskYesNo(
        u"Vuoi procedere alla stampa di questa finestra sulla stampante predefinita?"_s);
    if (!print || !window)
        co_return;
    const QPrinterInfo printerInfo = QPrinterInfo::defaultPrinter();
    if (printerInfo.isNull()) {
        co_await TellError(u"Nessuna stampante predefinita: impossibile stampare la finestra."_s);
        co_return;
    }
    const QPixmap picture = grab();
    QPrinter printer(printerInfo, QPrinter::HighResolution);
    printer.setDocName(windowTitle());
    QPainter painter;
    if (!painter.begin(&printer)) {
        co_await TellError(u"Impossibile stampare la finestra sulla stampante \"%1\"."_s.arg(
            printerInfo.printerName()));
        co_return;
    }
    // The window keeps its size on paper, unless that is larger than the page.
    const QRect page = painter.viewport();
    const double scale = static_cast<double>(printer.resolution()) / logicalDpiX();
    QSize size = (QSizeF(picture.size()) / picture.devicePixelRatio() * scale).toSize();
    if (size.width() > page.width() || size.height() > page.height())
        size.scale(page.size(), Qt::KeepAspectRatio);
    painter.drawPixmap(QRect(page.topLeft(), size), picture);
}

void TFormZub::restorePlacement() {
    if (m_borderStyle == BorderStyle::None)
        return;
    const auto registry = FormRegistry();
    registry->beginGroup(objectName());
    bool complete = true;
    const auto read = [&](const QString& key) {
        const QVariant value = registry->value(key);
        complete = complete && value.isValid();
        return value.toInt();
    };
    const QRect rect(read(kLeft), read(kTop), read(kWidth), read(kHeight));
    // A size of none, as an earlier version stored for a window that was never shown otherwise
    // than maximised, is no placement.
    const bool usable = complete && rect.width() > 0 && rect.height() > 0;
    const QVariant state = registry->value(kState);
    const bool maximised = state.toInt() == 1;
    const bool firstOnSmallScreen = !complete && !state.isValid() && screen() &&
                                    screen()->geometry().width() <= m_maximizedUpTo;
    // Where the window system cannot maximise a window, it takes the whole screen all the same.
    if ((firstOnSmallScreen || (maximised && !usable)) && screen())
        resize(screen()->availableGeometry().size());
    placeOnScreen(usable ? std::optional<QRect>(rect) : std::nullopt);
    if (firstOnSmallScreen || maximised)
        setWindowState(windowState() | Qt::WindowMaximized);
}

void TFormZub::placeOnScreen(const std::optional<QRect>& stored) {
    settleLayout();
    QList<QRect> areas;
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (const QScreen* screen : screens)
        areas << screen->availableGeometry();
    if (areas.isEmpty()) {
        if (stored)
            setGeometry(*stored);
        return;
    }
    const qsizetype primary =
        std::max(qsizetype{0}, screens.indexOf(QGuiApplication::primaryScreen()));
    const QMargins frame = frameOf(*this);
    if (stored) {
        // A placement made on a screen that has gone, or a larger one, comes back whole onto the
        // screen it lies on most, or else the main one.
        const qsizetype area = AreaOf(*stored, frame, areas).value_or(primary);
        setGeometry(FitIntoArea(*stored, frame, minimumSize(), areas.at(area)));
        return;
    }
    // The first time, a window opens in the middle of the window it belongs to, or of its screen,
    // as large as its design but no larger than the screen.
    const QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    const QPoint centre = owner && owner->isVisible() ? owner->geometry().center()
                          : screen()                  ? screen()->availableGeometry().center()
                                                      : areas.at(primary).center();
    const qsizetype area = AreaOf(QRect(centre, QSize(1, 1)), QMargins(), areas).value_or(primary);
    setGeometry(CentreInArea(size(), centre, frame, minimumSize(), areas.at(area)));
}

void TFormZub::keepOnScreen(const QPoint& centre) {
    if (!isVisible() || m_borderStyle == BorderStyle::None ||
        windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))
        return;
    settleLayout();
    QRect wanted = geometry();
    wanted.moveCenter(centre);
    placeOnScreen(wanted);
}

void TFormZub::settleLayout() {
    // The layout gives the window the smallest size its controls need. The panels' own layouts
    // tell the window's of a control shown or hidden in a later event: they do it now, so that
    // the smallest size is that of the controls shown.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (layout())
        layout()->activate();
}

void TFormZub::storePlacement() const {
    if (m_borderStyle == BorderStyle::None || !m_placementRestored)
        return;
    const auto registry = FormRegistry();
    registry->beginGroup(objectName());
    // A window never shown otherwise than maximised has no normal placement: the one it has now
    // is the size it comes back to.
    const QRect rect = normalGeometry().isValid() ? normalGeometry() : geometry();
    registry->setValue(kLeft, rect.x());
    registry->setValue(kTop, rect.y());
    registry->setValue(kWidth, rect.width());
    registry->setValue(kHeight, rect.height());
    registry->setValue(kState, isMaximized() ? 1 : 0);
}

void TFormZub::showEvent(QShowEvent* event) {
    // Spontaneous show events come from the system, as when a minimized window comes back.
    if (event->spontaneous()) {
        QDialog::showEvent(event);
        return;
    }
    // The placement comes back once, before the window first appears; later the user moves it.
    if (!m_placementRestored) {
        m_placementRestored = true;
        RunHandler([this] { restorePlacement(); });
    }
    QDialog::showEvent(event);
    RunHandler([this] { FormShow(); });
}

void TFormZub::hideEvent(QHideEvent* event) {
    if (!event->spontaneous())
        RunHandler([this] { storePlacement(); });
    QDialog::hideEvent(event);
}

void TFormZub::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        RunHandler([this] { FormActivate(); });
    QDialog::changeEvent(event);
}

void TFormZub::keyPressEvent(QKeyEvent* event) {
    // Keys reach the window when the control with the focus leaves them, as the program's editors
    // do with Esc and F12. The window decides alone what Esc does: the dialog's own Esc would
    // close the main window, which must stay open.
    event->ignore();
    RunHandler([this, event] { FormKeyDown(*event); });
    if (!event->isAccepted() && event->key() != Qt::Key_Escape)
        QDialog::keyPressEvent(event);
}

void CopyScreenRect(const QRect& rect) {
    QScreen* screen = QGuiApplication::screenAt(rect.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QPoint origin = rect.topLeft() - screen->geometry().topLeft();
    const QPixmap picture =
        screen->grabWindow(0, origin.x(), origin.y(), rect.width(), rect.height());
    if (!picture.isNull())
        QGuiApplication::clipboard()->setPixmap(picture);
}
