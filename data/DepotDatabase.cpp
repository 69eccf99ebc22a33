#include "data/DepotDatabase.h"

#include "data/DbErrors.h"

void DepotDatabase::connect() {
    if (!connected())
        m_attachment.attach(m_params);
}

void DepotDatabase::close() noexcept {
    if (inTransaction()) {
        try {
            m_transaction.rollback();
        } catch (const DatabaseError&) {
            // The connection is gone and the server has dropped the transaction with it.
            m_transaction.abandon();
        }
    }
    m_attachment.detach();
}

void DepotDatabase::startTransaction() {
    connect();
    m_transaction.start(m_attachment, fb::Isolation::SnapshotWait);
}

void DepotDatabase::commit() {
    m_transaction.commit();
}

void DepotDatabase::rollback() {
    m_transaction.rollback();
}

void DepotDatabase::open(const QString& sql, DataSet& result) {
    connect();
    if (inTransaction()) {
        fb::execute(m_attachment, m_transaction, sql, result);
        return;
    }
    fb::Transaction reading;
    reading.start(m_attachment, fb::Isolation::ReadCommitted);
    fb::execute(m_attachment, reading, sql, result);
    reading.commit();
}

void DepotDatabase::execute(const QString& sql) {
    connect();
    if (!inTransaction())
        startTransaction();
    DataSet none;
    fb::execute(m_attachment, m_transaction, sql, none);
}
