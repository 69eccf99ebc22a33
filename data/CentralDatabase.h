#pragma once

#include "data/DataSet.h"
#include "data/FbClient.h"
#include "data/Notices.h"

#include <functional>

// The central database (catalogue, carts, prices). It connects itself on the first statement.
// Reads run in a read-only read-committed transaction kept open as long as the connection: it
// sees every commit at once and holds back no garbage collection, and it spares each read the
// start and the commit of a transaction of its own. Every other statement runs in a
// read-committed transaction of its own that is committed at once. A failure to connect raises
// IscError; a failed statement raises DataSetIscError. A statement that fails because the
// connection is lost drops it, and the next statement connects again; a connection found lost
// before a write begins is made anew for it, and a read that finds it lost is run again on a new
// one (a read can run twice without harm).
class CentralDatabase {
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
    // Drops the connection, ending its transactions first, without waiting for the server (see
    // fb::Attachment::detach).
    void disconnect() noexcept;
    bool connected() const noexcept { return m_attachment.isAttached(); }

    // Runs `sql` in a transaction of its own and puts what it returns into `result`.
    QCoro::Task<void> runAsync(QString sql, DataSet& result);
    // Runs the query `sql` in the reading transaction and puts its rows into `result`.
    QCoro::Task<void> readAsync(QString sql, DataSet& result);
    // Runs `sql`, which returns nothing, in a transaction of its own, sent in one exchange.
    QCoro::Task<void> executeAsync(QString sql);

    // A write transaction kept open across statements, for a change that must stand or fall with
    // a commit elsewhere: started here, used by runHeld, ended by the caller. Read committed and
    // without wait, so that rows another client's open transaction holds are a conflict at once.
    // A disconnection rolls it back. rollbackHeld does not wait for the server: the rollback
    // goes ahead of the connection's next statement.
    QCoro::Task<void> startHeldAsync();
    QCoro::Task<void> runHeldAsync(QString sql, DataSet& result);
    // Runs `sql`, which returns nothing, in the held transaction, sent in one exchange.
    QCoro::Task<void> executeHeldAsync(QString sql);
    QCoro::Task<void> commitHeldAsync();
    void rollbackHeld() noexcept;
    // Never fails: a transaction whose connection is gone was rolled back by the server.
    QCoro::Task<void> rollbackHeldAsync();
    bool holding() const noexcept { return m_held.isActive(); }

    // The read `sql` prepared now, in the reading transaction, so that the readAsync of the same
    // text that follows runs it in one exchange with the server instead of two; it replaces the
    // read prepared before. A prepare never connects: it runs only on a connection that is made
    // and has its reading transaction, and otherwise does nothing. A failure is raised as a
    // statement's; a connection it finds lost is dropped, unless another statement has replaced
    // that connection meanwhile. A read that does not come, or comes with another text, leaves
    // the statement until dropPreparedRead.
    QCoro::Task<void> prepareReadAsync(QString sql);
    // Frees the read prepared and not run, without waiting: the free reaches the server with the
    // connection's next request. A prepare under way frees what it makes once it has ended.
    void dropPreparedRead() noexcept;

private:
    // Starts `transaction` with `isolation`, connecting again when the connection was lost.
    QCoro::Task<void> begin(fb::Transaction& transaction, fb::Isolation isolation);
    // A statement run in the transaction it is given.
    using Step = std::function<QCoro::Task<void>(fb::Transaction&)>;
    // Runs `step` in a read-committed transaction of its own, committed once it is done.
    QCoro::Task<void> inTransactionOfItsOwn(const Step& step);
    QCoro::Task<void> inTransaction(fb::Transaction& transaction, const Step& step);
    // Awaits `step`, raising its failure as a statement's; a connection found lost is dropped,
    // with the transaction `own` of the step.
    QCoro::Task<void> lostDropped(QCoro::Task<void> step, fb::Transaction* own = nullptr);
    QCoro::Task<void> readInReading(const QString& sql, DataSet& result);
    // The read prepared ahead, run in the reading transaction as readAgainIfLost runs a read: a
    // connection found lost is made anew and the read sent once more, prepared there.
    QCoro::Task<void> readPrepared(const QString& sql, DataSet& result);
    QCoro::Task<void> reconnect();
    // Drops the connection after it was found lost, with the reading transaction.
    void dropLost() noexcept;

    fb::ConnectionParams m_params;
    fb::Attachment m_attachment;
    fb::Transaction m_reading;
    fb::Transaction m_held;
    // The read prepared ahead, and the prepare that may keep what it makes: a later prepare or a
    // drop makes an earlier one's statement nobody's.
    fb::StatementAhead m_preparedRead;
    quint64 m_prepareGeneration = 0;
    NoticeSink* m_notices = &LogNotices();
};
