#include "data/CentralDatabase.h"

#include "data/DbErrors.h"
#include "data/Waiting.h"

QCoro::Task<void> CentralDatabase::connectAsync() {
    if (connected())
        co_return;
    try {
        co_await m_attachment.attachAsync(m_params);
    } catch (const StoppedError&) {
        throw;
    } catch (const DatabaseError& e) {
        throw IscError(e.message(), e.code());
    }
}

void CentralDatabase::disconnect() noexcept {
    // Neither the ends of the transactions nor the goodbye are waited for: the connection's thread
    // sends them in this order, and a connection made after them waits for them there.
    dropPreparedRead();
    rollbackHeld();
    m_reading.handCommit();
    m_attachment.detach();
}

void CentralDatabase::dropLost() noexcept {
    ++m_prepareGeneration;
    m_preparedRead.abandon();
    m_held.abandon();
    m_reading.abandon();
    m_attachment.detach();
}

QCoro::Task<void> CentralDatabase::begin(fb::Transaction& transaction, fb::Isolation isolation) {
    try {
        co_await transaction.startAsync(m_attachment, isolation);
        co_return;
    } catch (const DatabaseError& e) {
        if (!e.connectionLost() || dynamic_cast<const StoppedError*>(&e))
            throw;
    }
    // The connection died since the last statement, and nothing of this one has reached the
    // server yet: connecting again cannot run anything twice.
    dropLost();
    co_await connectAsync();
    co_await transaction.startAsync(m_attachment, isolation);
}

namespace {

[[noreturn]] void raiseStatementError(const DatabaseError& e, const QString& charSet) {
    if (dynamic_cast<const StoppedError*>(&e))
        throw;
    throw DataSetIscError(e.message(), e.code(), e.connectionLost(), charSet);
}

} // namespace

QCoro::Task<void> CentralDatabase::runAsync(QString sql, DataSet& result) {
    const Step step = [&](fb::Transaction& transaction) {
        return fb::executeAsync(m_attachment, transaction, sql, result);
    };
    co_await inTransactionOfItsOwn(step);
}

QCoro::Task<void> CentralDatabase::executeAsync(QString sql) {
    const Step step = [&](fb::Transaction& transaction) {
        return fb::executeImmediateAsync(m_attachment, transaction, sql);
    };
    co_await inTransactionOfItsOwn(step);
}

QCoro::Task<void> CentralDatabase::inTransactionOfItsOwn(const Step& step) {
    co_await connectAsync();
    fb::Transaction transaction;
    co_await lostDropped(inTransaction(transaction, step), &transaction);
}

QCoro::Task<void> CentralDatabase::inTransaction(fb::Transaction& transaction, const Step& step) {
    co_await begin(transaction, fb::Isolation::ReadCommitted);
    co_await step(transaction);
    co_await transaction.commitAsync();
}

QCoro::Task<void> CentralDatabase::lostDropped(QCoro::Task<void> step, fb::Transaction* own) {
    try {
        co_await step;
    } catch (const DatabaseError& e) {
        // A dead connection is dropped, so that the next statement connects again.
        if (e.connectionLost()) {
            if (own)
                own->abandon();
            dropLost();
        }
        raiseStatementError(e, m_params.charSet);
    }
}

QCoro::Task<void> CentralDatabase::readAsync(QString sql, DataSet& result) {
    co_await connectAsync();
    co_await lostDropped(readInReading(sql, result));
}

QCoro::Task<void> CentralDatabase::readInReading(const QString& sql, DataSet& result) {
    if (!m_reading.isActive())
        co_await begin(m_reading, fb::Isolation::ReadOnlyCommitted);
    if (m_preparedRead.isPrepared() && m_preparedRead.text() == sql) {
        co_await readPrepared(sql, result);
        co_return;
    }
    const std::function<QCoro::Task<void>()> again = [this] { return reconnect(); };
    co_await fb::readAgainIfLost(m_attachment, m_reading, sql, result, again);
}

QCoro::Task<void> CentralDatabase::reconnect() {
    dropLost();
    co_await connectAsync();
}

QCoro::Task<void> CentralDatabase::startHeldAsync() {
    co_await connectAsync();
    if (!m_held.isActive())
        co_await lostDropped(begin(m_held, fb::Isolation::ReadCommitted));
}

QCoro::Task<void> CentralDatabase::runHeldAsync(QString sql, DataSet& result) {
    co_await lostDropped(fb::executeAsync(m_attachment, m_held, sql, result));
}

QCoro::Task<void> CentralDatabase::executeHeldAsync(QString sql) {
    co_await lostDropped(fb::executeImmediateAsync(m_attachment, m_held, sql));
}

QCoro::Task<void> CentralDatabase::commitHeldAsync() {
    co_await lostDropped(m_held.commitAsync());
}

void CentralDatabase::rollbackHeld() noexcept {
    m_held.handRollback();
}

QCoro::Task<void> CentralDatabase::rollbackHeldAsync() {
    if (!m_held.isActive())
        co_return;
    try {
        co_await m_held.rollbackAsync();
    } catch (const DatabaseError&) {
        // The connection is gone, and the server has rolled the transaction back with it.
        m_held.abandon();
    }
}

QCoro::Task<void> CentralDatabase::readPrepared(const QString& sql, DataSet& result) {
    try {
        co_await fb::runAheadAsync(m_preparedRead, m_reading, result);
        co_return;
    } catch (const DatabaseError& e) {
        if (!fb::readAgainAfter(e, sql))
            throw;
    }
    co_await reconnect();
    co_await m_reading.startAsync(m_attachment, fb::Isolation::ReadOnlyCommitted);
    co_await fb::executeAsync(m_attachment, m_reading, sql, result);
}

QCoro::Task<void> CentralDatabase::prepareReadAsync(QString sql) {
    const quint64 generation = ++m_prepareGeneration;
    m_preparedRead.free();
    // Connecting, or starting the reading transaction, here could cross the same step of a
    // statement that runs beside the prepare: the read prepares its statement itself then.
    if (!connected() || !m_reading.isActive())
        co_return;
    const quint64 epoch = m_attachment.epoch();
    try {
        fb::StatementAhead statement =
            co_await fb::prepareAheadAsync(m_attachment, m_reading, std::move(sql));
        // A statement that a later prepare or a drop has made nobody's is freed as it goes.
        if (generation == m_prepareGeneration)
            m_preparedRead = std::move(statement);
    } catch (const DatabaseError& e) {
        if (e.connectionLost() && m_attachment.epoch() == epoch)
            dropLost();
        raiseStatementError(e, m_params.charSet);
    }
}

void CentralDatabase::dropPreparedRead() noexcept {
    ++m_prepareGeneration;
    m_preparedRead.free();
}
