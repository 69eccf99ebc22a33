#pragma once

#include "data/DataSet.h"

#include <QString>

#include <memory>
#include <optional>

// A thin RAII layer over the Firebird client's object interface. Every failure is raised as a
// DatabaseError carrying the server's first status code and its formatted message; the
// connection classes above decide which kind of error the user finally sees.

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
};

class Attachment {
public:
    Attachment() = default;
    ~Attachment();
    Attachment(const Attachment&) = delete;
    Attachment& operator=(const Attachment&) = delete;

    void attach(const ConnectionParams& params);
    // Detaches; a connection the server has already dropped is released without complaint,
    // since the goal, being disconnected, is reached either way.
    void detach() noexcept;
    bool isAttached() const noexcept { return m_handle != nullptr; }
    Firebird::IAttachment* handle() const noexcept { return m_handle; }
    const QString& charSet() const noexcept { return m_charSet; }

private:
    Firebird::IAttachment* m_handle = nullptr;
    QString m_charSet;
};

class Transaction {
public:
    Transaction() = default;
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // Refuses (std::logic_error) while this transaction is active.
    void start(Attachment& attachment, Isolation isolation);
    void commit();
    void rollback();
    // Drops the transaction without talking to the server (its connection is gone).
    void abandon() noexcept;
    bool isActive() const noexcept { return m_handle != nullptr; }
    Firebird::ITransaction* handle() const noexcept { return m_handle; }

private:
    Firebird::ITransaction* m_handle = nullptr;
};

// Prepares and runs one statement in `transaction`. A statement that returns rows has its whole
// result read into `result`, blobs included unless `result` leaves them on the server (readsBlobs);
// any other statement leaves `result` empty.
void execute(Attachment& attachment, Transaction& transaction, const QString& sql, DataSet& result);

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
    // Frees the statement on the server; one whose connection is gone is only dropped.
    void free() noexcept;

private:
    Attachment* m_attachment = nullptr;
    Firebird::IStatement* m_handle = nullptr;
};

// Statement text in the connection's character set. A character the set cannot hold is refused
// with the server's transliteration error instead of being sent as '?'.
QByteArray encodeText(const QString& text, const QString& charSet);
QString decodeText(QByteArrayView bytes, const QString& charSet);

} // namespace fb
