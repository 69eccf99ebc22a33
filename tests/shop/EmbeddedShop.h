#pragma once

#include "data/CentralDatabase.h"
#include "data/DataSet.h"
#include "data/TIni.h"
#include "support/Await.h"
#include "support/KitDatabases.h"

#include <QFile>
#include <QString>

#include <memory>
#include <stdexcept>

// The kit's databases on the embedded engine, as the shop session's tests reach them.

// The settings file `path`, naming the two databases of `kit` as the only servers, and the
// settings on it.
inline std::unique_ptr<TIni> EmbeddedShopSettings(const KitDatabases& kit, const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("the settings file cannot be written");
    file.write((QStringLiteral("[Server]\r\nCentralDatabase=") + kit.central +
                QStringLiteral("\r\nDepotDatabase=") + kit.depot + QStringLiteral("\r\n"))
                   .toUtf8());
    file.close();
    return std::make_unique<TIni>(path);
}

// Runs `sql` on the central database of `kit` on a connection of its own, committed at once, and
// returns its rows.
inline DataSet EmbeddedCentralRows(const KitDatabases& kit, const QString& sql) {
    CentralDatabase database;
    database.setParams(
        {kit.central, QStringLiteral("SYSDBA"), {}, {}, QStringLiteral("ISO8859_1"), 3});
    DataSet rows;
    Await(database.runAsync(sql, rows));
    database.disconnect();
    return rows;
}
