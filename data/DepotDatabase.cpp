#include "data/DepotDatabase.h"

#include "data/DbErrors.h"
#include "data/Waiting.h"

template <typename Step>
void DepotDatabase::guarded(Step step) {
    try {
        step();
    } catch (const DatabaseError& e) {
        if (e.connectionLost())
            close();
        throw;
    }
}

void DepotDatabase::begin(fb::Transaction& transaction, fb::Isolation isolation) {
    connect();
    try {
        transaction.start(m_attachment, isolation);
    } catch (const DatabaseError& e) {
        if (!e.connectionLost() || inTransaction() || dynamic_cast<const StoppedError*>(&e))
            throw;
        // The connection died since the last statement, no transaction of ours went with it and
        // nothing of this statement has reached the server: connecting again runs nothing twice.
        m_attachment.detach();
        connect();
        transaction.start(m_attachment, isolation);
    }
}

void DepotDatabase::connect() {
    if (!connected())
        m_attachment.attach(m_params);
}

void DepotDatabase::close() noexcept {
    for (fb::Transaction* transaction : {&m_transaction, &m_reading}) {
        if (!transaction->isActive())
            continue;
        try {
            transaction->rollback();
        } catch (const DatabaseError&) {
            // The connection is gone and the server has dropped the transaction with it.
            transaction->abandon();
        }
    }
    m_attachment.detach();
}

void DepotDatabase::startTransaction() {
    guarded([this] { begin(m_transaction, fb::Isolation::SnapshotWait); });
}

void DepotDatabase::commit() {
    guarded([this] { m_transaction.commit(); });
}

void DepotDatabase::rollback() {
    guarded([this] { m_transaction.rollback(); });
}

void DepotDatabase::open(const QString& sql, DataSet& result) {
    connect();
    if (inTransaction()) {
        guarded([&] { fb::execute(m_attachment, m_transaction, sql, result); });
        return;
    }
    guarded([&] {
        if (!m_reading.isActive())
            begin(m_reading, fb::Isolation::ReadOnlyCommitted);
        fb::readAgainIfLost(m_attachment, m_reading, sql, result, [this] {
            m_reading.abandon();
            m_attachment.detach();
            connect();
        });
    });
}

void DepotDatabase::openWaitingForWriters(const QString& sql, DataSet& result) {
    guarded([&] {
        fb::Transaction reading;
        begin(reading, fb::Isolation::ReadOnlyCommittedWaiting);
        fb::execute(m_attachment, reading, sql, result);
        reading.commit();
    });
}

void DepotDatabase::execute(const QString& sql) {
    connect();
    if (!inTransaction())
        startTransaction();
    guarded([&] { fb::executeImmediate(m_attachment, m_transaction, sql); });
}
