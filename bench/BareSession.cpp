/*
 * Runs benchmark statements over one attachment, with an explicit transaction kept in
 * `m_transaction`. `start` opens either snapshot-with-wait or read-committed-no-wait, `run`
 * prepares and executes or fetches in that transaction, and `commit` ends it. `runAlone` wraps one
 * statement in its own read-committed transaction. Only the first column of the first row is
 * decoded, and only for 16-, 32- and 64-bit integers. Every Firebird exception is rethrown as text
 * through `fail`.
 */
#include "BareSession.h"

#include "BareStatus.h"

#include <firebird/Interface.h>

#include <cstring>
#include <stdexcept>
#include <vector>

using bare::fail;
using bare::Status;
using Firebird::FbException;
using Firebird::IStatus;

namespace {

// Read committed with record versions and no wait, the same as the fetch yardstick.
constexpr unsigned char kReadCommitted[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed,
                                            isc_tpb_rec_version, isc_tpb_nowait};
// Concurrency, meaning snapshot, and waiting on locks instead of failing at once.
constexpr unsigned char kSnapshotWait[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_concurrency,
                                           isc_tpb_wait};

} // namespace

BareSession::BareSession(const QString& database, const QString& user, const QString& password,
                         const QString& role, const QString& charSet)
    : m_master(Firebird::fb_get_master_interface()),
      m_attachment(bare::attach(m_master, database, user, password, role, charSet)) {}

BareSession::~BareSession() {
    Status status(m_master);
    try {
        if (m_transaction)
            m_transaction->rollback(&status);
        m_attachment->detach(&status);
    } catch (const FbException&) {
        m_attachment->release();
    }
}

void BareSession::start(bool snapshotWait) {
    Status status(m_master);
    try {
        m_transaction =
            snapshotWait
                ? m_attachment->startTransaction(&status, sizeof kSnapshotWait, kSnapshotWait)
                : m_attachment->startTransaction(&status, sizeof kReadCommitted, kReadCommitted);
    } catch (const FbException& e) {
        fail(m_master, e);
    }
}

void BareSession::commit() {
    Status status(m_master);
    try {
        m_transaction->commit(&status);
        // Cleared so the destructor does not try to roll back a committed transaction.
        m_transaction = nullptr;
    } catch (const FbException& e) {
        fail(m_master, e);
    }
}

BareSession::Result BareSession::runAlone(const QByteArray& sql) {
    // If `run` throws, `commit` is not reached; the transaction stays in `m_transaction`, and the
    // destructor rolls it back.
    start(false);
    const Result result = run(sql);
    commit();
    return result;
}

BareSession::Result BareSession::run(const QByteArray& sql) {
    Status status(m_master);
    Result result;
    Firebird::IStatement* statement = nullptr;
    Firebird::IMessageMetadata* meta = nullptr;
    Firebird::IResultSet* cursor = nullptr;
    try {
        // Runs in whatever transaction `start` opened; `run` expects `start` to have been called.
        statement = m_attachment->prepare(&status, m_transaction, static_cast<unsigned>(sql.size()),
                                          sql.constData(), 3,
                                          Firebird::IStatement::PREPARE_PREFETCH_METADATA);
        meta = statement->getOutputMetadata(&status);
        const unsigned columns = meta->getCount(&status);
        std::vector<unsigned char> message(meta->getMessageLength(&status));
        // A statement with no output columns, such as an insert or update, is executed without a
        // cursor.
        if (columns == 0) {
            statement->execute(&status, m_transaction, nullptr, nullptr, nullptr, nullptr);
        } else {
            // Type and offsets of the first column only, with the nullable bit cleared.
            const unsigned type = meta->getType(&status, 0) & ~1u;
            const unsigned offset = meta->getOffset(&status, 0);
            const unsigned nullOffset = meta->getNullOffset(&status, 0);
            cursor = statement->openCursor(&status, m_transaction, nullptr, nullptr, meta, 0);
            while (cursor->fetchNext(&status, message.data()) == IStatus::RESULT_OK) {
                // Every row is counted, but only the first is decoded: three rows give `rows` 3
                // and `first` taken from row one.
                if (result.rows++ != 0)
                    continue;
                short null = 0;
                std::memcpy(&null, message.data() + nullOffset, sizeof null);
                // A NULL first value leaves `first` at 0.
                if (null != 0)
                    continue;
                const unsigned char* at = message.data() + offset;
                if (type == SQL_SHORT) {
                    qint16 value = 0;
                    std::memcpy(&value, at, sizeof value);
                    result.first = value;
                } else if (type == SQL_LONG) {
                    qint32 value = 0;
                    std::memcpy(&value, at, sizeof value);
                    result.first = value;
                } else if (type == SQL_INT64) {
                    // The scale is not read, so a NUMERIC(18,2) holding 12.34 gives 1234. Any
                    // other type, such as text, leaves `first` at 0.
                    std::memcpy(&result.first, at, sizeof result.first);
                }
            }
            cursor->close(&status);
            cursor = nullptr;
        }
        meta->release();
        meta = nullptr;
        // `free` releases the statement on the server and on the client.
        statement->free(&status);
        statement = nullptr;
    } catch (const FbException& e) {
        if (cursor)
            cursor->release();
        if (meta)
            meta->release();
        if (statement)
            statement->release();
        fail(m_master, e);
    }
    return result;
}
