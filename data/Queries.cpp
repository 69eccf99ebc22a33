#include "data/Queries.h"

#include "data/CentralDatabase.h"
#include "data/DepotDatabase.h"

void CentralQuery::Open() {
    close();
    m_database.read(SQL, *this);
}

void CentralQuery::ExecSQL() {
    close();
    m_database.execute(SQL);
}

void DepotQuery::Open() {
    close();
    m_database.open(SQL, *this);
}

void DepotQuery::OpenWaitingForWriters() {
    close();
    m_database.openWaitingForWriters(SQL, *this);
}

void DepotCommand::ExecQuery() {
    m_database.execute(SQL);
}
