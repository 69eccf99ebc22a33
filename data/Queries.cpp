#include "data/Queries.h"

#include "data/CentralDatabase.h"
#include "data/DepotDatabase.h"
#include "data/Waiting.h"

void CentralQuery::Open() {
    Waiting::RefuseOnUserInterfaceThread("CentralQuery::Open");
    Waiting::Wait(OpenAsync());
}

QCoro::Task<void> CentralQuery::OpenAsync() {
    close();
    co_await m_database.readAsync(SQL, *this);
}

void CentralQuery::ExecSQL() {
    Waiting::RefuseOnUserInterfaceThread("CentralQuery::ExecSQL");
    Waiting::Wait(ExecSQLAsync());
}

QCoro::Task<void> CentralQuery::ExecSQLAsync() {
    close();
    co_await m_database.executeAsync(SQL);
}

void DepotQuery::Open() {
    Waiting::RefuseOnUserInterfaceThread("DepotQuery::Open");
    Waiting::Wait(OpenAsync());
}

QCoro::Task<void> DepotQuery::OpenAsync() {
    close();
    co_await m_database.openAsync(SQL, *this);
}

void DepotQuery::OpenWaitingForWriters() {
    Waiting::RefuseOnUserInterfaceThread("DepotQuery::OpenWaitingForWriters");
    Waiting::Wait(OpenWaitingForWritersAsync());
}

QCoro::Task<void> DepotQuery::OpenWaitingForWritersAsync() {
    close();
    co_await m_database.openWaitingForWritersAsync(SQL, *this);
}

void DepotCommand::ExecQuery() {
    Waiting::RefuseOnUserInterfaceThread("DepotCommand::ExecQuery");
    Waiting::Wait(ExecQueryAsync());
}

QCoro::Task<void> DepotCommand::ExecQueryAsync() {
    co_await m_database.executeAsync(SQL);
}
