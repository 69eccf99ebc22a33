#pragma once

#include "data/DataSet.h"

#include <QCoroTask>
#include <QString>

class CentralDatabase;
class DepotDatabase;

// The statement holders of the two connections: each keeps its last statement text and, for
// queries, the rows that statement returned.

// A query of the central database (`QSrv`, `QArtGen`).
class CentralQuery : public DataSet {
public:
    explicit CentralQuery(CentralDatabase& database) : m_database(database) {}

    CentralDatabase& database() const noexcept { return m_database; }
    QString SQL;

    QCoro::Task<void> OpenAsync();
    void Close() { close(); }
    // Runs SQL as a command; the query stays closed.
    QCoro::Task<void> ExecSQLAsync();

private:
    CentralDatabase& m_database;
};

// The read query of the depot database (`QDep`).
class DepotQuery : public DataSet {
public:
    explicit DepotQuery(DepotDatabase& database) : m_database(database) {}

    DepotDatabase& database() const noexcept { return m_database; }
    QString SQL;

    QCoro::Task<void> OpenAsync();
    // Opens SQL, a statement that returns at most one row with the columns `row`, in one exchange
    // (DepotDatabase::openAsync).
    QCoro::Task<void> OpenRowAsync(QList<Field> row);
    // Opens SQL waiting for other clients' transactions that hold its rows to end.
    QCoro::Task<void> OpenWaitingForWritersAsync();
    void Close() { close(); }

private:
    DepotDatabase& m_database;
};

// The command of the depot database (`SqlDep`): its statement runs in the depot transaction.
class DepotCommand {
public:
    explicit DepotCommand(DepotDatabase& database) : m_database(database) {}

    DepotDatabase& database() const noexcept { return m_database; }
    QString SQL;

    QCoro::Task<void> ExecQueryAsync();

private:
    DepotDatabase& m_database;
};
