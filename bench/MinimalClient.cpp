/*
 * Measures the cheapest page load on the Firebird object interface. One attachment and one
 * read-only read-committed transaction last the object's whole life. The notes-and-pictures
 * statement is prepared once, with its input metadata built once as nullable BIGINT keys. run
 * prepares, fetches and frees one statement, keeping the first IDs asked for; readNotesAndPictures
 * fills the kept keys and counts the bytes of text and blobs read. Both go through fetch, which
 * walks the output metadata over a reused message buffer row by row, releasing handles when
 * something throws.
 */
#include "MinimalClient.h"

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

// Transaction parameter block: read-only, read committed with record versions, and no waiting on
// lock conflicts.
constexpr unsigned char kReadOnlyCommitted[] = {
    isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed, isc_tpb_rec_version, isc_tpb_nowait};

// Where one output column sits in the fetched message, taken once from the metadata; id marks a
// column aliased "ID".
struct OutColumn {
    unsigned type;
    unsigned offset;
    unsigned nullOffset;
    unsigned length;
    bool id;
};

} // namespace

MinimalClient::MinimalClient(const QString& database, const QString& user, const QString& password,
                             const QString& charSet, const QByteArray& notesStatement,
                             int notesKeys)
    : m_master(Firebird::fb_get_master_interface()),
      m_attachment(bare::attach(m_master, database, user, password, QString(), charSet)) {
    Status status(m_master);
    Firebird::IMetadataBuilder* builder = nullptr;
    try {
        m_transaction =
            m_attachment->startTransaction(&status, sizeof kReadOnlyCommitted, kReadOnlyCommitted);
        // 3 is the SQL dialect; the flag asks for the statement's metadata together with the
        // prepare.
        m_notes = m_attachment->prepare(
            &status, m_transaction, static_cast<unsigned>(notesStatement.size()),
            notesStatement.constData(), 3, Firebird::IStatement::PREPARE_PREFETCH_METADATA);
        // Every key a nullable BIGINT, as the program's reader sends them.
        const auto keys = static_cast<unsigned>(notesKeys);
        builder = m_master->getMetadataBuilder(&status, keys);
        for (unsigned i = 0; i < keys; ++i) {
            // In Firebird's type codes an odd value marks a nullable column, so SQL_INT64 + 1 is a
            // nullable BIGINT.
            builder->setType(&status, i, SQL_INT64 + 1);
            builder->setLength(&status, i, sizeof(ISC_INT64));
            builder->setScale(&status, i, 0);
        }
        m_notesKeys = builder->getMetadata(&status);
        // The builder is only needed to make the metadata; it is cleared after release so the
        // catch block does not release it again.
        builder->release();
        builder = nullptr;
    } catch (const FbException& e) {
        if (builder)
            builder->release();
        // Handles already made are dropped before the error is handed to fail.
        release();
        fail(m_master, e);
    }
}

MinimalClient::~MinimalClient() {
    Status status(m_master);
    try {
        // Closes in reverse order of creation, clearing each pointer, so release() after a failure
        // skips what has already gone.
        m_notesKeys->release();
        m_notesKeys = nullptr;
        m_notes->free(&status);
        m_notes = nullptr;
        m_transaction->commit(&status);
        m_transaction = nullptr;
        m_attachment->detach(&status);
        m_attachment = nullptr;
    } catch (const FbException&) {
        release();
    }
}

// Drops what is left without another call to the server.
void MinimalClient::release() noexcept {
    if (m_notesKeys)
        m_notesKeys->release();
    if (m_notes)
        m_notes->release();
    if (m_transaction)
        m_transaction->release();
    if (m_attachment)
        m_attachment->release();
}

MinimalClient::Result MinimalClient::run(const QByteArray& sql, int keepIds) {
    Status status(m_master);
    Firebird::IStatement* statement = nullptr;
    Result result;
    try {
        // A statement that fails to prepare has no handle to drop, so only the error is reported.
        statement = m_attachment->prepare(&status, m_transaction, static_cast<unsigned>(sql.size()),
                                          sql.constData(), 3,
                                          Firebird::IStatement::PREPARE_PREFETCH_METADATA);
    } catch (const FbException& e) {
        fail(m_master, e);
    }
    try {
        // Any exception while fetching releases the statement handle and is then rethrown
        // unchanged.
        result = fetch(statement, nullptr, nullptr, keepIds, nullptr);
    } catch (...) {
        statement->release();
        throw;
    }
    try {
        // If freeing the statement fails, the local handle is still released before the error is
        // reported.
        statement->free(&status);
    } catch (const FbException& e) {
        statement->release();
        fail(m_master, e);
    }
    return result;
}

qint64 MinimalClient::readNotesAndPictures(const QList<qint64>& ids) {
    Status status(m_master);
    std::vector<unsigned char> input;
    try {
        const unsigned keys = m_notesKeys->getCount(&status);
        // More ids than keys cannot be sent; fewer ids are padded with NULLs.
        if (ids.size() > static_cast<qsizetype>(keys))
            throw std::runtime_error("more articles than the notes statement has keys");
        // The buffer starts zeroed, so the value slots of NULL keys hold zeros.
        input.assign(m_notesKeys->getMessageLength(&status), 0);
        for (unsigned i = 0; i < keys; ++i) {
            // With 3 ids and 5 keys, keys 0 to 2 carry the ids, and keys 3 and 4 get the null
            // indicator -1 and no value.
            const short null = i < ids.size() ? 0 : -1;
            std::memcpy(input.data() + m_notesKeys->getNullOffset(&status, i), &null, sizeof null);
            if (null != 0)
                continue;
            const ISC_INT64 key = ids[static_cast<qsizetype>(i)];
            std::memcpy(input.data() + m_notesKeys->getOffset(&status, i), &key, sizeof key);
        }
    } catch (const FbException& e) {
        fail(m_master, e);
    }
    qint64 bytes = 0;
    // keepIds 0 keeps no IDs; bytes collects the sizes of the text and blob values.
    fetch(m_notes, m_notesKeys, input.data(), 0, &bytes);
    return bytes;
}

MinimalClient::Result MinimalClient::fetch(Firebird::IStatement* statement,
                                           Firebird::IMessageMetadata* inMeta, unsigned char* input,
                                           int keepIds, qint64* bytes) {
    Status status(m_master);
    Result result;
    Firebird::IMessageMetadata* meta = nullptr;
    Firebird::IResultSet* cursor = nullptr;
    Firebird::IBlob* blob = nullptr;
    try {
        meta = statement->getOutputMetadata(&status);
        std::vector<OutColumn> columns;
        const unsigned count = meta->getCount(&status);
        for (unsigned i = 0; i < count; ++i) {
            // Clearing the low bit folds nullable and non-nullable codes together, so the
            // comparisons below match either.
            columns.push_back({meta->getType(&status, i) & ~1u, meta->getOffset(&status, i),
                               meta->getNullOffset(&status, i), meta->getLength(&status, i),
                               std::strcmp(meta->getAlias(&status, i), "ID") == 0});
        }
        std::vector<unsigned char> message(meta->getMessageLength(&status));

        // One 32 KiB segment buffer serves every blob of the fetch.
        std::vector<char> segment(32768);
        cursor = statement->openCursor(&status, m_transaction, inMeta, input, meta, 0);
        while (cursor->fetchNext(&status, message.data()) == IStatus::RESULT_OK) {
            // The row index is read before incrementing, so keepIds 2 keeps the IDs of the first
            // two rows only.
            const bool keep = result.rows < keepIds;
            ++result.rows;
            for (const OutColumn& column : columns) {
                short null = 0;
                std::memcpy(&null, message.data() + column.nullOffset, sizeof null);
                // A NULL column adds neither an ID nor bytes.
                if (null != 0)
                    continue;
                const unsigned char* at = message.data() + column.offset;
                if (keep && column.id) {
                    // Only 32-bit and 64-bit integer IDs are collected; other types in an ID
                    // column are passed over.
                    if (column.type == SQL_LONG) {
                        qint32 id = 0;
                        std::memcpy(&id, at, sizeof id);
                        result.ids << id;
                    } else if (column.type == SQL_INT64) {
                        qint64 id = 0;
                        std::memcpy(&id, at, sizeof id);
                        result.ids << id;
                    }
                }
                if (!bytes)
                    continue;
                // A VARCHAR value starts with its 2-byte actual length, which is what gets counted
                // rather than the declared length.
                if (column.type == SQL_VARYING) {
                    unsigned short length = 0;
                    std::memcpy(&length, at, sizeof length);
                    *bytes += length;
                } else if (column.type == SQL_BLOB) {
                    ISC_QUAD id;
                    std::memcpy(&id, at, sizeof id);
                    blob = m_attachment->openBlob(&status, m_transaction, &id, 0, nullptr);
                    for (;;) {
                        unsigned got = 0;
                        const int read = blob->getSegment(
                            &status, static_cast<unsigned>(segment.size()), segment.data(), &got);
                        // The loop ends at the first result that is neither a full nor a partial
                        // segment, which marks the end of the blob.
                        if (read != IStatus::RESULT_OK && read != IStatus::RESULT_SEGMENT)
                            break;
                        *bytes += got;
                    }
                    blob->close(&status);
                    blob = nullptr;
                }
            }
        }
        // The cursor and metadata are cleared after closing so the catch block does not release
        // them again.
        cursor->close(&status);
        cursor = nullptr;
        meta->release();
        meta = nullptr;
    } catch (const FbException& e) {
        // Releasing drops the handles without another call to the server.
        if (blob)
            blob->release();
        if (cursor)
            cursor->release();
        if (meta)
            meta->release();
        fail(m_master, e);
    }
    return result;
}
