#include "MinimalClient.h"

#include "BareStatus.h"

#include <firebird/Interface.h>

#include <cstring>
#include <vector>

using bare::fail;
using bare::Status;
using Firebird::FbException;
using Firebird::IStatus;

namespace {

constexpr unsigned char kReadOnlyCommitted[] = {
    isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed, isc_tpb_rec_version, isc_tpb_nowait};

struct OutColumn {
    unsigned type;
    unsigned offset;
    unsigned nullOffset;
    unsigned length;
    bool id;
};

} // namespace

MinimalClient::MinimalClient(const QString& database, const QString& user, const QString& password,
                             const QString& charSet)
    : m_master(Firebird::fb_get_master_interface()),
      m_attachment(bare::attach(m_master, database, user, password, QString(), charSet)) {
    Status status(m_master);
    try {
        m_transaction =
            m_attachment->startTransaction(&status, sizeof kReadOnlyCommitted, kReadOnlyCommitted);
    } catch (const FbException& e) {
        fail(m_master, e);
    }
}

MinimalClient::~MinimalClient() {
    Status status(m_master);
    try {
        m_transaction->commit(&status);
        m_attachment->detach(&status);
    } catch (const FbException&) {
        m_attachment->release();
    }
}

MinimalClient::Result MinimalClient::run(const QByteArray& sql, int keepIds) {
    return fetch(sql, {}, keepIds, nullptr);
}

qint64 MinimalClient::readNotesAndPictures(const QByteArray& sql, const QList<qint64>& ids) {
    qint64 bytes = 0;
    fetch(sql, ids, 0, &bytes);
    return bytes;
}

MinimalClient::Result MinimalClient::fetch(const QByteArray& sql, const QList<qint64>& parameters,
                                           int keepIds, qint64* bytes) {
    Status status(m_master);
    Result result;
    Firebird::IStatement* statement = nullptr;
    Firebird::IMessageMetadata* meta = nullptr;
    Firebird::IMetadataBuilder* builder = nullptr;
    Firebird::IMessageMetadata* inMeta = nullptr;
    Firebird::IResultSet* cursor = nullptr;
    Firebird::IBlob* blob = nullptr;
    try {
        statement = m_attachment->prepare(&status, m_transaction, static_cast<unsigned>(sql.size()),
                                          sql.constData(), 3,
                                          Firebird::IStatement::PREPARE_PREFETCH_METADATA);
        meta = statement->getOutputMetadata(&status);
        std::vector<OutColumn> columns;
        const unsigned count = meta->getCount(&status);
        for (unsigned i = 0; i < count; ++i) {
            columns.push_back({meta->getType(&status, i) & ~1u, meta->getOffset(&status, i),
                               meta->getNullOffset(&status, i), meta->getLength(&status, i),
                               std::strcmp(meta->getAlias(&status, i), "ID") == 0});
        }
        std::vector<unsigned char> message(meta->getMessageLength(&status));

        // Every parameter a BIGINT key.
        std::vector<unsigned char> input;
        if (!parameters.isEmpty()) {
            const auto keys = static_cast<unsigned>(parameters.size());
            builder = m_master->getMetadataBuilder(&status, keys);
            for (unsigned i = 0; i < keys; ++i) {
                builder->setType(&status, i, SQL_INT64);
                builder->setLength(&status, i, sizeof(ISC_INT64));
                builder->setScale(&status, i, 0);
            }
            inMeta = builder->getMetadata(&status);
            input.assign(inMeta->getMessageLength(&status), 0);
            for (unsigned i = 0; i < keys; ++i) {
                const ISC_INT64 key = parameters[static_cast<qsizetype>(i)];
                std::memcpy(input.data() + inMeta->getOffset(&status, i), &key, sizeof key);
            }
        }

        std::vector<char> segment(32768);
        cursor = statement->openCursor(&status, m_transaction, inMeta,
                                       input.empty() ? nullptr : input.data(), meta, 0);
        while (cursor->fetchNext(&status, message.data()) == IStatus::RESULT_OK) {
            const bool keep = result.rows < keepIds;
            ++result.rows;
            for (const OutColumn& column : columns) {
                short null = 0;
                std::memcpy(&null, message.data() + column.nullOffset, sizeof null);
                if (null != 0)
                    continue;
                const unsigned char* at = message.data() + column.offset;
                if (keep && column.id) {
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
                        if (read != IStatus::RESULT_OK && read != IStatus::RESULT_SEGMENT)
                            break;
                        *bytes += got;
                    }
                    blob->close(&status);
                    blob = nullptr;
                }
            }
        }
        cursor->close(&status);
        cursor = nullptr;
        if (inMeta)
            inMeta->release();
        inMeta = nullptr;
        if (builder)
            builder->release();
        builder = nullptr;
        meta->release();
        meta = nullptr;
        statement->free(&status);
        statement = nullptr;
    } catch (const FbException& e) {
        // Releasing drops the handles without another call to the server.
        if (blob)
            blob->release();
        if (cursor)
            cursor->release();
        if (inMeta)
            inMeta->release();
        if (builder)
            builder->release();
        if (meta)
            meta->release();
        if (statement)
            statement->release();
        fail(m_master, e);
    }
    return result;
}
