#include "data/CentralDatabase.h"

#include "data/DbErrors.h"
#include "data/Waiting.h"

void CentralDatabase::connect() {
    if (connected())
        return;
    try {
        m_attachment.attach(m_params);
    } catch (const StoppedError&) {
        throw;
    } catch (const DatabaseError& e) {
        throw IscError(e.message(), e.code());
    }
}

void CentralDatabase::disconnect() noexcept {
    m_attachment.detach();
}

void CentralDatabase::begin(fb::Transaction& transaction) {
    try {
        transaction.start(m_attachment, fb::Isolation::ReadCommitted);
    } catch (const DatabaseError& e) {
        if (!e.connectionLost() || dynamic_cast<const StoppedError*>(&e))
            throw;
        // The connection died since the last statement, and nothing of this one has reached the
        // server yet: connecting again cannot run anything twice.
        m_attachment.detach();
        connect();
        transaction.start(m_attachment, fb::Isolation::ReadCommitted);
    }
}

void CentralDatabase::run(const QString& sql, DataSet& result) {
    connect();
    fb::Transaction transaction;
    try {
        begin(transaction);
        fb::execute(m_attachment, transaction, sql, result);
        transaction.commit();
    } catch (const DatabaseError& e) {
        // A dead connection is dropped, so that the next statement connects again.
        if (e.connectionLost()) {
            transaction.abandon();
            m_attachment.detach();
        }
        if (dynamic_cast<const StoppedError*>(&e))
            throw;
        throw DataSetIscError(e.message(), e.code(), e.connectionLost());
    }
}
