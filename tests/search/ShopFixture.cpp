/*
 * Sets up a Firebird server holding the kit's central and depot databases plus an FTP server,
 * writes the settings file the main window reads, then opens that window and waits until its own
 * sign-in settles. The database helpers block on each async call through Await, so tests read and
 * write synchronously. Other helpers seed and read the cart of customer 5001 and drive grid cells
 * by mouse or key. Search-dialog answers must be armed before the action that opens the dialog: a
 * polling timer finds the modal FSelArtGen dialog, then fills, confirms or cancels it.
 */
#include "ShopFixture.h"

#include "forms/ArticleGrid.h"
#include "shop/ArticleTableModel.h"
#include "support/Await.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// The settings file sits beside the executable and is named after the application with ".Ini";
// start writes it and the destructor removes it.
QString settingsPath() {
    return QCoreApplication::applicationDirPath() + u'/' + QCoreApplication::applicationName() +
           u".Ini"_s;
}

} // namespace

// Test mode and the redirected registry path are set before anything reads QSettings, and the
// server must exist before the kit databases are created on it.
ShopFixture::ShopFixture(int articles) {
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_registry.path());
    m_server = std::make_unique<FirebirdServer>();
    m_kit = KitDatabases::createOnServer(*m_server, articles);
    m_central.setParams({m_kit.central, u"SYSDBA"_s, m_server->password(), {}, u"ISO8859_1"_s, 3});
    m_depot.setParams(
        {m_kit.depot, u"SYSDBA"_s, m_server->password(), u"UTENTE"_s, u"ISO8859_1"_s, 3});
    m_ftp = std::make_unique<FtpServer>();
    const QDir root(m_ftp->rootDir());
    // Failing to make either folder throws, so a test stops before any window starts.
    if (!root.mkpath(u"Programma"_s) || !root.mkpath(u"DbTravilo/ArtImmagini_2293"_s))
        throw std::runtime_error("cannot make the FTP folders");
}

// The window is closed before the settings file it was started from is removed.
ShopFixture::~ShopFixture() {
    closeWindow();
    QFile::remove(settingsPath());
}

// Also used by fillCart for DELETE and INSERT statements, not only for queries.
DataSet ShopFixture::centralRows(const QString& sql) {
    DataSet rows;
    Await(m_central.runAsync(sql, rows));
    return rows;
}

DataSet ShopFixture::depotRows(const QString& sql) {
    DataSet rows;
    Await(m_depot.openAsync(sql, rows));
    return rows;
}

// The commit follows the execute, so the change is committed before this returns.
void ShopFixture::depotWrite(const QString& sql) {
    Await(m_depot.executeAsync(sql));
    Await(m_depot.commitAsync());
}

void ShopFixture::setCentralOnline(bool online) {
    m_server->setOnline(m_kit.central, online);
}

// Builds a map from article id to quantity; if an id repeats, the later row's quantity wins.
ShopFixture::Cart ShopFixture::storedCart() {
    const DataSet rows =
        centralRows(u"SELECT IdArtDep, Quantita FROM CliLib_CarrelloArt WHERE IdCliLib=5001"_s);
    Cart stored;
    for (qsizetype r = 0; r < rows.recordCount(); ++r)
        stored[rows.row(r).at(0).toLongLong()] = rows.row(r).at(1).toLongLong();
    return stored;
}

// Loops over the quantities' count, so articles needs at least that many entries.
void ShopFixture::fillCart(const QList<qint64>& articles, const QList<qint64>& quantities) {
    centralRows(u"DELETE FROM CliLib_CarrelloArt WHERE IdCliLib=5001"_s);
    for (qsizetype i = 0; i < quantities.size(); ++i)
        centralRows(u"INSERT INTO CliLib_CarrelloArt VALUES(5001, %1, %2)"_s.arg(articles[i])
                        .arg(quantities[i]));
}

// Each call closes any previous window and rewrites the whole settings file.
TFMain& ShopFixture::start(const QString& storedId, const QString& storedPassword) {
    closeWindow();
    QFile file(settingsPath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write the settings file");
    const QString password = m_server->password();
    // "host/port:path" with the other port.
    auto viaPort = [this](const QString& database) {
        // A nonzero m_databasePort rewrites the connection string, keeping everything after its
        // first colon: "srv:/db/c.fdb" with port 3051 becomes "<host>/3051:/db/c.fdb".
        return m_databasePort == 0 ? database
                                   : u"%1/%2:%3"_s.arg(m_server->host())
                                         .arg(m_databasePort)
                                         .arg(database.section(u':', 1));
    };
    // FtpUpdatePort falls back to the FTP port when m_updatePort is zero.
    file.write(
        (u"[FMain]\r\nIdCliente="_s + storedId + u"\r\nPassword="_s + storedPassword +
         u"\r\n\r\n[Server]\r\nCentralDatabase="_s + viaPort(m_kit.central) +
         u"\r\nCentralPassword="_s + password + u"\r\nDepotDatabase="_s + viaPort(m_kit.depot) +
         u"\r\nDepotPassword="_s + password + u"\r\nFtpHost="_s + m_ftp->host() +
         u"\r\nFtpPort="_s + QString::number(m_ftp->port()) + u"\r\nFtpUpdatePort="_s +
         QString::number(m_updatePort == 0 ? m_ftp->port() : m_updatePort) + u"\r\nFtpUser="_s +
         m_ftp->user() + u"\r\nFtpPassword="_s + m_ftp->password() + u"\r\n"_s)
            .toUtf8());
    file.close();
    // The old window goes before its session is replaced, because a window is built on a reference
    // to the session.
    m_window.reset();
    m_session = std::make_unique<ShopSession>(TFMain::ProgramPlaces(), m_pageCopyLife);
    m_window = std::make_unique<TFMain>(*m_session);
    bool started = false;
    // The connection is made before show so the Started signal cannot be missed.
    const QMetaObject::Connection starting =
        QObject::connect(m_window.get(), &TFMain::Started, [&started] { started = true; });
    m_window->show();
    // The window signs in by itself shortly after it shows; the test goes on after that.
    TFMain& window = *m_window;
    // Waits up to 30 seconds. The connection is dropped before the local flag it writes goes out
    // of scope.
    const bool running = QTest::qWaitFor(
        [&] { return started && !UserActionRunning(window) && !TimerStart(window)->isActive(); },
        30'000);
    QObject::disconnect(starting);
    if (!running)
        throw std::runtime_error("the main window did not start");
    return window;
}

TFMain& ShopFixture::startAndSearch(const QString& box, const QString& text,
                                    const QString& customer, const QString& agent,
                                    int rowsPerPage) {
    TFMain& w = start();
    EditIDCliente(w)->setText(customer);
    EditIdAgente(w)->setText(agent);
    // The password is "demo" when no agent is given and "agente" otherwise. A rowsPerPage of zero
    // or less keeps the spin box's current value.
    EditPassword(w)->setText(agent.isEmpty() ? u"demo"_s : u"agente"_s);
    if (rowsPerPage > 0)
        EditRighePerPagina(w)->setValue(rowsPerPage);
    // The answer is armed before the click, because the dialog opens while the sign-in and search
    // run.
    answerSearch([box, text](QWidget& dialog) { setBox(dialog, box, text); });
    BtnConferma(w)->click();
    if (!OperationEnds(w))
        throw std::runtime_error("the sign-in and the search did not end");
    return w;
}

// Scrolling first keeps visualRect inside the viewport. Qt::Key_unknown means a mouse click at the
// cell's centre; any other key selects the cell and presses that key on the focused grid.
void ShopFixture::useCell(TFMain& w, int row, ArticleColumn column, Qt::Key key) {
    const QModelIndex index = DsArtGen(w)->index(row, ArticleTableModel::indexOf(column));
    DbGrid(w)->scrollTo(index);
    if (key == Qt::Key_unknown) {
        QTest::mouseClick(DbGrid(w)->viewport(), Qt::LeftButton, {},
                          DbGrid(w)->visualRect(index).center());
    } else {
        DbGrid(w)->setFocus();
        DbGrid(w)->setCurrentIndex(index);
        QTest::keyClick(DbGrid(w), key);
    }
}

void ShopFixture::closeWindow() {
    if (m_window)
        m_window->close();
    m_window.reset();
}

namespace {

// The answer waiting for the next dialog; a new one replaces an answer that no dialog took.
QPointer<QTimer> pendingAnswer;

void onNextSearchDialog(const std::function<void(QWidget& dialog)>& answer) {
    // A QPointer becomes null once its timer is deleted, so this is a no-op when the last answer
    // was already taken.
    delete pendingAnswer.data();
    // Polls rather than waits: the dialog may open inside whatever the test waits on next.
    auto* poll = new QTimer();
    pendingAnswer = poll;
    poll->setInterval(20);
    // Other modal widgets are skipped. Stopping before the answer runs keeps the timer from firing
    // again while clicks inside the answer spin the event loop.
    QObject::connect(poll, &QTimer::timeout, [poll, answer] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog || dialog->objectName() != u"FSelArtGen"_s)
            return;
        poll->stop();
        poll->deleteLater();
        answer(*dialog);
    });
    poll->start();
}

// The dialog shows the last search's criteria: a search of new ones empties them first, as a user
// does with "Cancella selezione".
void clearCriteria(QWidget& dialog) {
    auto* clear = dialog.findChild<QPushButton*>(u"BtnCancellaSelezione"_s);
    // The click is skipped when the button is disabled.
    if (clear->isEnabled())
        clear->click();
}

} // namespace

void ShopFixture::answerSearch(const std::function<void(QWidget& dialog)>& fill) {
    onNextSearchDialog([fill](QWidget& dialog) {
        clearCriteria(dialog);
        fill(dialog);
        dialog.findChild<QPushButton*>(u"BtnOK"_s)->click();
    });
}

void ShopFixture::answerOrCancelSearch(const std::function<void(QWidget& dialog)>& fill) {
    onNextSearchDialog([fill](QWidget& dialog) {
        clearCriteria(dialog);
        fill(dialog);
        dialog.findChild<QPushButton*>(u"BtnOK"_s)->click();
        // If OK leaves the dialog open, Cancel closes it so the test is not left blocked.
        if (dialog.isVisible())
            dialog.findChild<QPushButton*>(u"BtnCancel"_s)->click();
    });
}

void ShopFixture::cancelSearch(bool* opened) {
    onNextSearchDialog([opened](QWidget& dialog) {
        // The opened flag is optional and is set only when the dialog actually appears.
        if (opened)
            *opened = true;
        dialog.findChild<QPushButton*>(u"BtnCancel"_s)->click();
    });
}

void ShopFixture::setBox(QWidget& dialog, const QString& name, const QString& text) {
    // A line edit receives the text as keystrokes after taking focus; a combo box has the text set
    // directly; a name matching neither does nothing.
    if (auto* edit = dialog.findChild<QLineEdit*>(name)) {
        edit->setFocus();
        QTest::keyClicks(edit, text);
    } else if (auto* combo = dialog.findChild<QComboBox*>(name)) {
        combo->setCurrentText(text);
    }
}
