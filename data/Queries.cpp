/*
 * Forwards each holder's SQL to its database's coroutine; the queries close first, so old rows are
 * gone even when the new run fails.
 */
#include "data/Queries.h"

#include "data/CentralDatabase.h"
#include "data/DepotDatabase.h"

QCoro::Task<void> CentralQuery::OpenAsync() {
    close();
    co_await m_database.readAsync(SQL, *this);
}

QCoro::Task<void> CentralQuery::ExecSQLAsync() {
    close();
    co_await m_database.executeAsync(SQL);
}

QCoro::Task<void> DepotQuery::OpenAsync() {
    close();
    co_await m_database.openAsync(SQL, *this);
}

QCoro::Task<void> DepotQuery::OpenRowAsync(QList<Field> row) {
    close();
    co_await m_database.openAsync(SQL, *this, std::move(row));
}

QCoro::Task<void> DepotQuery::OpenWaitingForWritersAsync() {
    close();
    co_await m_database.openWaitingForWritersAsync(SQL, *this);
}

// DepotCommand holds no rows, so nothing is closed before the statement runs.
QCoro::Task<void> DepotCommand::ExecQueryAsync() {
    co_await m_database.executeAsync(SQL);
}
