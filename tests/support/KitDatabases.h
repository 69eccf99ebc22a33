#pragma once

#include <QString>
#include <QStringList>

class FirebirdServer;

// A fresh pair of shop databases made by the server kit's create-databases: the schema, the fixed
// rows and, with articles > 0, that many demo articles with the demo customers, agents and past
// orders (seed 1, so the same every time). Throws std::runtime_error with the script's output
// when it fails.
struct KitDatabases {
    // What the program's settings name them by: a file path for the embedded engine,
    // "host/port:path" for a server.
    QString central;
    QString depot;

    // central.fdb and depot.fdb in the folder, which must not hold them yet.
    static KitDatabases createEmbedded(const QString& dir, int articles);
    // Two databases in a new folder under the server's data folder; `options` go to
    // create-databases as they are.
    static KitDatabases createOnServer(const FirebirdServer& server, int articles,
                                       const QStringList& options = {});
};
