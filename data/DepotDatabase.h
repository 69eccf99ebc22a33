#pragma once

#include "data/DataSet.h"
#include "data/FbClient.h"
#include "data/Notices.h"

#include <functional>

// The depot database (customers, brands, order documents) with its transaction. The transaction
// is started on demand by a write and ended only by the callers that say so; it is a snapshot
// with wait, so two order submissions that update the same numbering row conflict instead of
// both taking the same number. Reads outside that transaction run in a read-only read-committed
// one kept open as long as the connection, so they see what other clients have committed without
// the start and commit of a transaction each; a read that finds the connection lost runs again
// on a new one (not one that takes a generator value). Every failure raises
// DatabaseError with the server's code. A failure that says the connection is lost drops it, with
// its transaction, and the next statement connects again; a connection found lost when no
// transaction is open is made anew for the statement that found it.
class DepotDatabase {
public:
    void setParams(const fb::ConnectionParams& params) { m_params = params; }
    const fb::ConnectionParams& params() const noexcept { return m_params; }
    // Who is told of the connection's waits that last (Waiting::Observer).
    void setWaitObserver(Waiting::Observer* observer) noexcept {
        m_attachment.setWaitObserver(observer);
    }
    // Where the statement functions tell what failed on this connection: the sink the session gives
    // when it makes the connections; the log until then.
    void tellThrough(NoticeSink& notices) noexcept { m_notices = &notices; }
    NoticeSink& notices() const noexcept { return *m_notices; }

    QCoro::Task<void> connectAsync();
    // Drops the connection, rolling back an open transaction first, without waiting for the
    // server (see fb::Attachment::detach).
    void close() noexcept;
    bool connected() const noexcept { return m_attachment.isAttached(); }

    bool inTransaction() const noexcept { return m_transaction.isActive(); }
    QCoro::Task<void> startTransactionAsync();
    QCoro::Task<void> commitAsync();
    QCoro::Task<void> rollbackAsync();

    // A statement that returns rows, in the open transaction when there is one. A `row` that
    // declares the columns of a statement returning at most one row reads it in one exchange
    // (fb::executeRowAsync).
    QCoro::Task<void> openAsync(QString sql, DataSet& result, QList<Field> row = {});
    // A read of its own that waits for the end of another client's transaction holding a row it
    // reads, so that what it finds is what that transaction's end decided.
    QCoro::Task<void> openWaitingForWritersAsync(QString sql, DataSet& result);
    // A statement that changes data, always in the transaction, started when needed.
    QCoro::Task<void> executeAsync(QString sql);

private:
    // Awaits `step`; when it fails because the connection is lost, closes the connection first.
    QCoro::Task<void> guarded(QCoro::Task<void> step);
    // Connects when needed and starts `transaction`, connecting again when the connection was
    // lost while no transaction was open.
    QCoro::Task<void> begin(fb::Transaction& transaction, fb::Isolation isolation);
    QCoro::Task<void> readInReading(const QString& sql, DataSet& result, const QList<Field>& row);
    QCoro::Task<void> reconnect();
    QCoro::Task<void> readWaitingForWriters(const QString& sql, DataSet& result);

    fb::ConnectionParams m_params;
    fb::Attachment m_attachment;
    fb::Transaction m_transaction;
    fb::Transaction m_reading;
    NoticeSink* m_notices = &LogNotices();
};
