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
    rollbackHeld();
    if (m_reading.isActive()) {
        try {
            m_reading.commit();
        } catch (const DatabaseError&) {
            m_reading.abandon();
        }
    }
    m_attachment.detach();
}

void CentralDatabase::dropLost() noexcept {
    m_held.abandon();
    m_reading.abandon();
    m_attachment.detach();
}

void CentralDatabase::begin(fb::Transaction& transaction, fb::Isolation isolation) {
    try {
        transaction.start(m_attachment, isolation);
    } catch (const DatabaseError& e) {
        if (!e.connectionLost() || dynamic_cast<const StoppedError*>(&e))
            throw;
        // The connection died since the last statement, and nothing of this one has reached the
        // server yet: connecting again cannot run anything twice.
        dropLost();
        connect();
        transaction.start(m_attachment, isolation);
    }
}

namespace {

[[noreturn]] void raiseStatementError(const DatabaseError& e) {
    if (dynamic_cast<const StoppedError*>(&e))
        throw;
    throw DataSetIscError(e.message(), e.code(), e.connectionLost());
}

} // namespace

void CentralDatabase::run(const QString& sql, DataSet& result) {
    inTransactionOfItsOwn(
        [&](fb::Transaction& transaction) { fb::execute(m_attachment, transaction, sql, result); });
}

void CentralDatabase::execute(const QString& sql) {
    inTransactionOfItsOwn([&](fb::Transaction& transaction) {
        fb::executeImmediate(m_attachment, transaction, sql);
    });
}

void CentralDatabase::inTransactionOfItsOwn(const std::function<void(fb::Transaction&)>& step) {
    connect();
    fb::Transaction transaction;
    try {
        begin(transaction, fb::Isolation::ReadCommitted);
        step(transaction);
        transaction.commit();
    } catch (const DatabaseError& e) {
        // A dead connection is dropped, so that the next statement connects again.
        if (e.connectionLost()) {
            transaction.abandon();
            dropLost();
        }
        raiseStatementError(e);
    }
}

void CentralDatabase::read(const QString& sql, DataSet& result) {
    connect();
    try {
        if (!m_reading.isActive())
            begin(m_reading, fb::Isolation::ReadOnlyCommitted);
        fb::readAgainIfLost(m_attachment, m_reading, sql, result, [this] {
            dropLost();
            connect();
        });
    } catch (const DatabaseError& e) {
        if (e.connectionLost())
            dropLost();
        raiseStatementError(e);
    }
}

void CentralDatabase::startHeld() {
    connect();
    try {
        if (!m_held.isActive())
            begin(m_held, fb::Isolation::ReadCommitted);
    } catch (const DatabaseError& e) {
        if (e.connectionLost())
            dropLost();
        raiseStatementError(e);
    }
}

void CentralDatabase::runHeld(const QString& sql, DataSet& result) {
    try {
        fb::execute(m_attachment, m_held, sql, result);
    } catch (const DatabaseError& e) {
        if (e.connectionLost())
            dropLost();
        raiseStatementError(e);
    }
}

void CentralDatabase::commitHeld() {
    try {
        m_held.commit();
    } catch (const DatabaseError& e) {
        if (e.connectionLost())
            dropLost();
        raiseStatementError(e);
    }
}

void CentralDatabase::rollbackHeld() noexcept {
    if (!m_held.isActive())
        return;
    try {
        m_held.rollback();
    } catch (const DatabaseError&) {
        // The connection is gone, and the server has rolled the transaction back with it.
        m_held.abandon();
    }
}
