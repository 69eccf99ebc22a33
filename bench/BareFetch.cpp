/*
 * Measures a bare fetch. A connection attaches once; then, for each statement, it opens a
 * read-committed transaction, prepares, opens a cursor, counts rows and reads every non-null blob
 * column to its end, counting the bytes. On success the handles are closed in reverse order of
 * opening. On a Firebird exception they are released without server calls, and the error is
 * rethrown as text through `fail`.
 */
#include "BareFetch.h"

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

// The transaction parameters of the central connection: read committed, record versions, no wait.
constexpr unsigned char kTpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed,
                                  isc_tpb_rec_version, isc_tpb_nowait};

// Offsets into the output message buffer of a blob column's id and of its null indicator.
struct BlobColumn {
    unsigned offset;
    unsigned nullOffset;
};

} // namespace

BareConnection::BareConnection(const QString& database, const QString& user,
                               const QString& password, const QString& charSet)
    : m_master(Firebird::fb_get_master_interface()),
      m_attachment(bare::attach(m_master, database, user, password, QString(), charSet)) {}

BareConnection::~BareConnection() {
    Status status(m_master);
    try {
        m_attachment->detach(&status);
    } catch (const FbException&) {
        // When the detach itself fails, `release` drops the attachment on the client side only.
        m_attachment->release();
    }
}

BareConnection::Fetched BareConnection::fetch(const QByteArray& sql) {
    Status status(m_master);
    Fetched fetched;
    Firebird::ITransaction* transaction = nullptr;
    Firebird::IStatement* statement = nullptr;
    Firebird::IMessageMetadata* meta = nullptr;
    Firebird::IResultSet* cursor = nullptr;
    Firebird::IBlob* blob = nullptr;
    try {
        transaction = m_attachment->startTransaction(&status, sizeof kTpb, kTpb);
        statement = m_attachment->prepare(&status, transaction, static_cast<unsigned>(sql.size()),
                                          sql.constData(), 3,
                                          Firebird::IStatement::PREPARE_PREFETCH_METADATA);
        meta = statement->getOutputMetadata(&status);

        std::vector<BlobColumn> blobs;
        const unsigned count = meta->getCount(&status);
        for (unsigned i = 0; i < count; ++i) {
            // Clearing the low bit, Firebird's nullable flag, lets both 520 and 521 match
            // `SQL_BLOB`.
            if ((meta->getType(&status, i) & ~1u) == SQL_BLOB)
                blobs.push_back({meta->getOffset(&status, i), meta->getNullOffset(&status, i)});
        }
        // One buffer, sized from the metadata, receives every row in turn.
        std::vector<unsigned char> message(meta->getMessageLength(&status));
        // Shared by all blobs. A segment longer than 32768 bytes comes back as `RESULT_SEGMENT`
        // with the buffer full, and the rest comes on the next call.
        std::vector<char> segment(32768);

        cursor = statement->openCursor(&status, transaction, nullptr, nullptr, meta, 0);
        while (cursor->fetchNext(&status, message.data()) == IStatus::RESULT_OK) {
            ++fetched.rows;
            for (const BlobColumn& column : blobs) {
                short null = 0;
                // The indicator is a `short`, where non-zero means NULL; `memcpy` avoids reading
                // it through a misaligned pointer.
                std::memcpy(&null, message.data() + column.nullOffset, sizeof null);
                if (null != 0)
                    continue;
                ISC_QUAD id;
                std::memcpy(&id, message.data() + column.offset, sizeof id);
                blob = m_attachment->openBlob(&status, transaction, &id, 0, nullptr);
                for (;;) {
                    unsigned got = 0;
                    const int result = blob->getSegment(
                        &status, static_cast<unsigned>(segment.size()), segment.data(), &got);
                    // `RESULT_SEGMENT` is a partial segment and is still counted; `RESULT_NO_DATA`
                    // at the blob's end, or any other result, ends the loop.
                    if (result != IStatus::RESULT_OK && result != IStatus::RESULT_SEGMENT)
                        break;
                    fetched.blobBytes += got;
                }
                blob->close(&status);
                // Cleared so that a later exception does not release a blob already closed.
                blob = nullptr;
            }
        }
        cursor->close(&status);
        // Each handle is nulled after it closes, for the same reason as the blob.
        cursor = nullptr;
        meta->release();
        meta = nullptr;
        statement->free(&status);
        statement = nullptr;
        transaction->commit(&status);
        transaction = nullptr;
    } catch (const FbException& e) {
        // Releasing drops the handles without another call to the server.
        if (blob)
            blob->release();
        if (cursor)
            cursor->release();
        if (meta)
            meta->release();
        if (statement)
            statement->release();
        if (transaction)
            transaction->release();
        // `fail` always throws, so the return below is reached only on success.
        fail(m_master, e);
    }
    return fetched;
}
