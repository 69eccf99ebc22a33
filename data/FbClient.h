#pragma once

#include "data/DataSet.h"
#include "data/Waiting.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

// A thin RAII layer over the Firebird client's object interface. Every failure is raised as a
// DatabaseError carrying the server's first status code and its formatted message; the
// connection classes above decide which kind of error the user finally sees.
//
// Each attachment makes its calls to the server on a thread of its own (the client allows one
// thread at a time per attachment), and the user-interface thread waits for them without
// freezing; a wait can be stopped and has a limit (see Waiting). A stopped call raises
// StoppedError; when its connection had to be given up, the attachment is detached from then on
// and what the stuck call held is left to it.

namespace Firebird {
class IAttachment;
class IStatement;
class ITransaction;
} // namespace Firebird

namespace fb {

struct ConnectionParams {
    QString database; // "host/port:path" for a server, a bare path for the embedded engine
    QString user;
    QString password;
    QString role;
    QString charSet;
    int dialect = 3;

    bool operator==(const ConnectionParams&) const = default;
};

// The transaction kinds the program uses.
enum class Isolation {
    ReadCommitted, // record versions, no wait: every statement of the central connection
    SnapshotWait,  // the depot's order transaction: concurrent writers of one row conflict
    // Reads only and sees every commit at once: the server keeps no old versions for it, so it
    // can stay open as long as its connection.
    ReadOnlyCommitted,
    // Reads only what is committed, and waits for the end of a transaction that holds a row it
    // reads instead of passing over that row: it tells whether another transaction's writes
    // stand, once that transaction has ended.
    ReadOnlyCommittedWaiting,
};

class Attachment {
public:
    Attachment() = default;
    ~Attachment();
    Attachment(const Attachment&) = delete;
    Attachment& operator=(const Attachment&) = delete;

    // Who is told of this attachment's calls that keep the user-interface thread waiting long.
    void setWaitObserver(Waiting::Observer* observer) noexcept { m_thread.setObserver(observer); }

    void attach(const ConnectionParams& params);
    QCoro::Task<void> attachAsync(ConnectionParams params);
    // Detaches without waiting for the server's answer: the goodbye goes to the attachment's
    // thread, where a later attach waits for it to end. A connection the server has already
    // dropped is released without complaint, since the goal, being disconnected, is reached
    // either way.
    void detach() noexcept;
    bool isAttached() const noexcept { return m_handle != nullptr; }
    Firebird::IAttachment* handle() const noexcept { return m_handle; }
    const QString& charSet() const noexcept { return m_charSet; }
    // Changes whenever the attachment is replaced or given up: what was started on an earlier
    // one is gone with it.
    quint64 epoch() const noexcept { return m_epoch; }

    // Runs `work` on the attachment's thread, stoppable and let finish at the closing as
    // Waiting::CallThread says. `work` must hold what it works on by value: a call given up
    // outlives its caller.
    QCoro::Task<void> call(std::function<void()> work, bool stoppable = true,
                           int closingGraceMs = 0);
    // The same, waited for with Waiting::Wait: off the user-interface thread only.
    void run(const std::function<void()>& work, bool stoppable = true, int closingGraceMs = 0);
    // Hands `work` to the attachment's thread without waiting for it, ahead of the calls made
    // after it (see Waiting::CallThread::hand): for what is ended on the server without an
    // answer anyone waits for. `work` holds what it works on by value and deals with its own
    // failures; when no thread can take it, it is not done, and the server ends what it would have
    // ended when the connection goes.
    void hand(std::function<void()> work) noexcept;
    // From any thread: cuts the connection on the client's side, so that a call under way on it
    // ends at once as on a lost connection. For a thread that must end now.
    void cut() noexcept;

private:
    void setHandle(Firebird::IAttachment* handle) noexcept;

    Firebird::IAttachment* m_handle = nullptr;
    // The same, for cut() from another thread.
    std::atomic<Firebird::IAttachment*> m_cuttable{nullptr};
    QString m_charSet;
    quint64 m_epoch = 0;
    Waiting::CallThread m_thread;
};

class Transaction {
public:
    // How long closing the program lets a commit under way bring its answer before cutting it.
    static constexpr int kCommitClosingGraceMs = 10'000;

    Transaction() = default;
    // Rolls an active transaction back without waiting (handRollback).
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // Refuses (std::logic_error) while this transaction is active.
    void start(Attachment& attachment, Isolation isolation);
    QCoro::Task<void> startAsync(Attachment& attachment, Isolation isolation);
    void commit();
    QCoro::Task<void> commitAsync();
    void rollback();
    QCoro::Task<void> rollbackAsync();
    // End the transaction without waiting for the server: the rollback or the commit goes to the
    // connection's thread, ahead of the calls made after it, and the transaction is no longer
    // active from now on. One the server refuses to end is let go: its connection is gone, and
    // the transaction with it.
    void handRollback() noexcept;
    void handCommit() noexcept;
    // Drops the transaction without talking to the server (its connection is gone).
    void abandon() noexcept;
    // False also once the attachment it was started on has gone.
    bool isActive() const noexcept { return m_handle != nullptr && current(); }
    Firebird::ITransaction* handle() const noexcept { return m_handle; }

private:
    // Whether the attachment it was started on is still the one it belongs to.
    bool current() const noexcept;
    void handEnd(bool commit) noexcept;

    Firebird::ITransaction* m_handle = nullptr;
    Attachment* m_attachment = nullptr;
    quint64 m_epoch = 0;
};

// Prepares and runs one statement in `transaction`. A statement that returns rows has its whole
// result read into `result`, blobs included unless `result` leaves them on the server (readsBlobs);
// any other statement leaves `result` empty.
void execute(Attachment& attachment, Transaction& transaction, const QString& sql, DataSet& result);
QCoro::Task<void> executeAsync(Attachment& attachment, Transaction& transaction, QString sql,
                               DataSet& result);

// Runs `sql`, a statement that returns at most one row, in `transaction` in a single exchange:
// the server prepares and runs it and sends its row with the answer, where execute() waits for
// the prepare first. `row` declares its columns in order (name and type: whole number, fraction,
// date or text), into which the server converts what it returns. No row leaves `result` open and
// empty; a statement that returns more rows is read again as execute() reads it. With no `row`
// declared it reads as executeAsync() does.
QCoro::Task<void> executeRowAsync(Attachment& attachment, Transaction& transaction, QString sql,
                                  QList<Field> row, DataSet& result);

// Runs one statement that returns nothing in `transaction`, prepared and run by the server in a
// single exchange.
void executeImmediate(Attachment& attachment, Transaction& transaction, const QString& sql);
QCoro::Task<void> executeImmediateAsync(Attachment& attachment, Transaction& transaction,
                                        QString sql);

// Runs the read `sql` like execute() in `reading`, a read-only transaction kept open with the
// connection. When the connection died since the last statement, `reconnect` makes a new one and
// the read runs once more in a new such transaction: a read changes nothing, so nothing runs
// twice. A stopped read is never run again, nor one that takes a generator value. The read runs
// as executeRowAsync() runs it with `row`.
QCoro::Task<void> readAgainIfLost(Attachment& attachment, Transaction& reading, QString sql,
                                  DataSet& result, std::function<QCoro::Task<void>()> reconnect,
                                  QList<Field> row = {});

// Whether the read `sql` that failed with `failure` is sent once more on a new connection, as
// readAgainIfLost sends it: its connection was lost, it was not stopped, and it takes no generator
// value.
bool readAgainAfter(const DatabaseError& failure, const QString& sql);

// A statement prepared once and run many times with whole-number parameters, each run reading
// its whole result as execute() does.
class PreparedStatement {
public:
    PreparedStatement() = default;
    // Frees the statement on the server.
    ~PreparedStatement();
    PreparedStatement(const PreparedStatement&) = delete;
    PreparedStatement& operator=(const PreparedStatement&) = delete;

    void prepare(Attachment& attachment, Transaction& transaction, const QString& sql);
    bool isPrepared() const noexcept { return m_handle != nullptr; }
    // Runs with one value for each parameter of the statement, null where it has none.
    void run(Transaction& transaction, const QList<std::optional<qint64>>& parameters,
             DataSet& result);
    // Frees the statement on the server, without waiting; one whose connection is gone is only
    // dropped.
    void free() noexcept;

private:
    Attachment* m_attachment = nullptr;
    Firebird::IStatement* m_handle = nullptr;
};

// A statement prepared before it is needed, to be run once later: its prepare reaches the server
// while nobody waits for it, and its run then costs one exchange (run and rows) where
// executeAsync costs two (prepare, then run and rows). It belongs to the attachment it was
// prepared on: once that is replaced or given up it is no longer prepared, and it is dropped
// without a word to any server, never run nor freed on the connection that replaced it.
class StatementAhead {
public:
    StatementAhead() = default;
    StatementAhead(StatementAhead&& other) noexcept;
    StatementAhead& operator=(StatementAhead&& other) noexcept;
    // free()
    ~StatementAhead();
    StatementAhead(const StatementAhead&) = delete;
    StatementAhead& operator=(const StatementAhead&) = delete;

    // Prepared, on the attachment as it is now.
    bool isPrepared() const noexcept;
    // The text it was prepared from.
    const QString& text() const noexcept { return m_text; }
    // Frees the statement without waiting: the free goes to the attachment's thread, and from
    // there to the server with its next request. One whose attachment has gone is only dropped.
    void free() noexcept;
    // Lets the statement go without a word to the server, for a connection found lost: the server
    // has freed it with the connection.
    void abandon() noexcept;

private:
    friend QCoro::Task<StatementAhead> prepareAheadAsync(Attachment& attachment,
                                                         Transaction& transaction, QString sql);
    friend QCoro::Task<void> runAheadAsync(StatementAhead& statement, Transaction& transaction,
                                           DataSet& result);

    Attachment* m_attachment = nullptr;
    quint64 m_epoch = 0;
    Firebird::IStatement* m_handle = nullptr;
    QString m_text;
};

// Prepares `sql` on `attachment` in `transaction`, the transaction it is to run in.
QCoro::Task<StatementAhead> prepareAheadAsync(Attachment& attachment, Transaction& transaction,
                                              QString sql);
// Runs `statement`, which must be prepared, in `transaction` of its attachment and reads what it
// returns into `result` as executeAsync would have for its text; the statement is freed after its
// run as executeAsync frees its own, and `statement` is left empty, whatever the outcome.
QCoro::Task<void> runAheadAsync(StatementAhead& statement, Transaction& transaction,
                                DataSet& result);

// Statement text in the connection's character set. A character the set cannot hold is refused
// with the server's transliteration error instead of being sent as '?'.
QByteArray encodeText(const QString& text, const QString& charSet);
QString decodeText(QByteArrayView bytes, const QString& charSet);

} // namespace fb
