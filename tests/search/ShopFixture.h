#pragma once

#include "app/TFMain.h"
#include "support/FirebirdServer.h"
#include "support/FtpServer.h"
#include "support/KitDatabases.h"
#include "support/MainWindowParts.h"

#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <map>
#include <memory>

// The main window on the kit's databases on a real server, as a user starts it: the settings
// file beside the program names the servers and, when given, the stored credentials.
class ShopFixture {
public:
    explicit ShopFixture(int articles);
    ~ShopFixture();

    // The port the settings name for both databases from the next start on, in place of the
    // server's own: a proxy's in front of it. 0 for the server's own.
    void setDatabasePort(quint16 port) { m_databasePort = port; }
    // The port the settings name for the update check from the next start on, in place of the
    // FTP service's own. 0 for the service's own.
    void setUpdatePort(quint16 port) { m_updatePort = port; }
    // How long the sessions started from now on show a page read ahead.
    void setPageCopyLife(std::chrono::milliseconds life) { m_pageCopyLife = life; }
    // Writes the settings file, then shows a fresh main window and lets it start.
    TFMain& start(const QString& storedId = {}, const QString& storedPassword = {});
    TFMain& window() { return *m_window; }
    // What the window shows: the session it was started with.
    ShopSession& session() { return *m_session; }

    // Shows a fresh window and signs in the way a user does: customer `customer` with the demo
    // password, or agent `agent` for it with the agent's, the rows per page set unless 0, Conferma
    // pressed, and the search dialog that follows answered with the box `box` set to `text`.
    TFMain& startAndSearch(const QString& box, const QString& text,
                           const QString& customer = QStringLiteral("1001"),
                           const QString& agent = {}, int rowsPerPage = 0);
    void closeWindow();

    // The central database, for preparing rows and checking what the program wrote.
    CentralDatabase& central() { return m_central; }
    // The depot database, the same way.
    DepotDatabase& depot() { return m_depot; }
    // A statement's rows on the central or the depot database; a depot statement executed and
    // committed.
    DataSet centralRows(const QString& sql);
    DataSet depotRows(const QString& sql);
    void depotWrite(const QString& sql);
    // The cart of customer 1001 in the kit as the central database holds it: IdArtDep → quantity.
    using Cart = std::map<qint64, qint64>;
    Cart storedCart();
    // Makes that cart hold `quantities[i]` of `articles[i]`, and nothing else.
    void fillCart(const QList<qint64>& articles, const QList<qint64>& quantities);
    // Shuts the central database down on the server, ending its connections, or brings it back;
    // the depot stays online.
    void setCentralOnline(bool online);
    // The server of both databases, for stopping and starting it under the window.
    FirebirdServer& server() { return *m_server; }
    // The FTP service of pictures and installers: folders "Programma" (empty) and
    // "DbTravilo/ArtImmagini_2293" below its root, both ports of the settings on it.
    FtpServer& ftp() { return *m_ftp; }

    // Answers the next search dialog, whenever it opens: `fill` sets its boxes, then Conferma.
    static void answerSearch(const std::function<void(QWidget& dialog)>& fill);
    // Answers the next search dialog like answerSearch, and closes it with Annulla when it refuses
    // the criteria with a warning and stays open.
    static void answerOrCancelSearch(const std::function<void(QWidget& dialog)>& fill);
    // Closes the next search dialog with Annulla; `opened` tells that it was shown.
    static void cancelSearch(bool* opened = nullptr);
    static void setBox(QWidget& dialog, const QString& name, const QString& text);
    // Clicks the grid's cell of `row` and `column` (Qt::Key_unknown), or presses `key` on it.
    static void useCell(TFMain& w, int row, ArticleColumn column, Qt::Key key);

private:
    QTemporaryDir m_registry;
    std::unique_ptr<FirebirdServer> m_server;
    std::unique_ptr<FtpServer> m_ftp;
    KitDatabases m_kit;
    CentralDatabase m_central;
    DepotDatabase m_depot;
    std::unique_ptr<ShopSession> m_session;
    std::unique_ptr<TFMain> m_window;
    quint16 m_databasePort = 0;
    quint16 m_updatePort = 0;
    std::chrono::milliseconds m_pageCopyLife = kPageCopyLife;
};
