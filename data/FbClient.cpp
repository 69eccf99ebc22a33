#include "data/FbClient.h"

#include "data/DbErrors.h"

#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTime>

#include <firebird/Interface.h>

#include <cstring>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace fb {
namespace {

using Firebird::FbException;
using Firebird::IMaster;
using Firebird::IMessageMetadata;
using Firebird::IStatus;
using Firebird::ThrowStatusWrapper;

// The character set of bytes that are no text.
constexpr unsigned kOctetsCharSet = 1;

// Server status code of a failed transliteration; the server uses it for the same failure.
constexpr int kTransliterationFailed = 335544321;

IMaster* master() {
    static IMaster* const instance = Firebird::fb_get_master_interface();
    return instance;
}

// A status object for one call sequence, disposed of on every path.
class Status : public ThrowStatusWrapper {
public:
    Status() : ThrowStatusWrapper(master()->getStatus()) {}
    ~Status() { dispose(); }
    Status(const Status&) = delete;
    Status& operator=(const Status&) = delete;
};

// A connect to a host that accepts the connection and never answers gives up after this long;
// without it the client waits for the configuration's ConnectionTimeout, three minutes.
constexpr int kConnectTimeoutSeconds = 15;

// The codes that say the attachment is dead: the network failed, or the server or the database
// was shut down. Any of them anywhere in the status vector counts, as the network code often
// comes first and the cause after it.
bool isConnectionLostCode(intptr_t code) {
    switch (code) {
    case isc_bad_db_handle:
    case isc_shutdown:
    case isc_conn_lost:
    case isc_network_error:
    case isc_net_read_err:
    case isc_net_write_err:
    case isc_lost_db_connection:
    case isc_att_shutdown:
    case isc_net_server_shutdown:
        return true;
    default:
        return false;
    }
}

bool connectionLost(const intptr_t* vector) {
    while (*vector != isc_arg_end) {
        const intptr_t kind = *vector++;
        if (kind == isc_arg_cstring) {
            vector += 2; // length and text
            continue;
        }
        if (kind == isc_arg_gds && isConnectionLostCode(*vector))
            return true;
        ++vector;
    }
    return false;
}

// Copies the failed call's status into a DatabaseError at once: the status object is reused.
[[noreturn]] void raise(const FbException& e) {
    IStatus* status = e.getStatus();
    const intptr_t* errors = status->getErrors();
    const int code = (errors[0] == isc_arg_gds) ? static_cast<int>(errors[1]) : 0;
    char buffer[2048];
    const unsigned length =
        master()->getUtilInterface()->formatStatus(buffer, sizeof buffer, status);
    throw DatabaseError(QString::fromLocal8Bit(buffer, static_cast<qsizetype>(length)).trimmed(),
                        code, connectionLost(errors));
}

template <typename T>
struct Releaser {
    void operator()(T* p) const noexcept { p->release(); }
};
template <typename T>
using Ref = std::unique_ptr<T, Releaser<T>>;

struct BuilderDisposer {
    void operator()(Firebird::IXpbBuilder* b) const noexcept { b->dispose(); }
};

// An open cursor or statement is freed on the server when we are done, released on failure.
struct StatementDeleter {
    void operator()(Firebird::IStatement* s) const noexcept {
        Status status;
        try {
            s->free(&status);
        } catch (const FbException&) {
            s->release();
        }
    }
};
struct ResultSetDeleter {
    void operator()(Firebird::IResultSet* r) const noexcept {
        Status status;
        try {
            r->close(&status);
        } catch (const FbException&) {
            r->release();
        }
    }
};
struct BlobDeleter {
    void operator()(Firebird::IBlob* b) const noexcept {
        Status status;
        try {
            b->close(&status);
        } catch (const FbException&) {
            b->release();
        }
    }
};

struct Column {
    Field field;
    bool wanted = true;  // false: a blob left on the server
    bool octets = false; // a text column of bytes (CHARACTER SET OCTETS): read as bytes
    unsigned type = 0;
    int scale = 0;
    unsigned offset = 0;
    unsigned nullOffset = 0;
    unsigned length = 0;
};

FieldType fieldTypeOf(unsigned type, int subType, int scale) {
    switch (type) {
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
        return scale < 0 ? FieldType::Float : FieldType::Integer;
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        return FieldType::Float;
    case SQL_TYPE_DATE:
        return FieldType::Date;
    case SQL_TYPE_TIME:
        return FieldType::Time;
    case SQL_TIMESTAMP:
        return FieldType::DateTime;
    case SQL_BOOLEAN:
        return FieldType::Boolean;
    case SQL_BLOB:
        return subType == 1 ? FieldType::Memo : FieldType::Blob;
    default:
        return FieldType::Text;
    }
}

double scaled(qint64 value, int scale) {
    double result = static_cast<double>(value);
    for (int i = 0; i < -scale; ++i)
        result /= 10.0;
    return result;
}

QTime timeOf(ISC_TIME time) {
    unsigned h = 0, m = 0, s = 0, fractions = 0;
    master()->getUtilInterface()->decodeTime(time, &h, &m, &s, &fractions);
    return QTime(static_cast<int>(h), static_cast<int>(m), static_cast<int>(s),
                 static_cast<int>(fractions / 10));
}

QDate dateOf(ISC_DATE date) {
    unsigned y = 0, m = 0, d = 0;
    master()->getUtilInterface()->decodeDate(date, &y, &m, &d);
    return QDate(static_cast<int>(y), static_cast<int>(m), static_cast<int>(d));
}

template <typename T>
T read(const unsigned char* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

class Reader {
public:
    Reader(Attachment& attachment, Transaction& transaction)
        : m_attachment(attachment), m_transaction(transaction) {}

    QByteArray blob(ISC_QUAD id) {
        Status status;
        std::unique_ptr<Firebird::IBlob, BlobDeleter> blob(
            m_attachment.handle()->openBlob(&status, m_transaction.handle(), &id, 0, nullptr));
        QByteArray bytes;
        char segment[32768];
        for (;;) {
            unsigned got = 0;
            const int result = blob->getSegment(&status, sizeof segment, segment, &got);
            if (result != IStatus::RESULT_OK && result != IStatus::RESULT_SEGMENT)
                break;
            bytes.append(segment, static_cast<qsizetype>(got));
        }
        return bytes;
    }

    QVariant cell(const Column& c, const unsigned char* buffer) {
        if (!c.wanted || read<short>(buffer + c.nullOffset) != 0)
            return {};
        const unsigned char* at = buffer + c.offset;
        const QString& charSet = m_attachment.charSet();
        switch (c.type) {
        case SQL_TEXT:
            return text(c, QByteArrayView(at, c.length));
        case SQL_VARYING: {
            const auto length = read<unsigned short>(at);
            return text(c, QByteArrayView(at + sizeof(unsigned short), length));
        }
        case SQL_SHORT:
            return integer(read<short>(at), c.scale);
        case SQL_LONG:
            return integer(read<ISC_LONG>(at), c.scale);
        case SQL_INT64:
            return integer(read<ISC_INT64>(at), c.scale);
        case SQL_FLOAT:
            return static_cast<double>(read<float>(at));
        case SQL_DOUBLE:
        case SQL_D_FLOAT:
            return read<double>(at);
        case SQL_BOOLEAN:
            return read<FB_BOOLEAN>(at) != 0;
        case SQL_TYPE_DATE:
            return dateOf(read<ISC_DATE>(at));
        case SQL_TYPE_TIME:
            return timeOf(read<ISC_TIME>(at));
        case SQL_TIMESTAMP: {
            const auto stamp = read<ISC_TIMESTAMP>(at);
            return QDateTime(dateOf(stamp.timestamp_date), timeOf(stamp.timestamp_time));
        }
        case SQL_BLOB: {
            QByteArray bytes = blob(read<ISC_QUAD>(at));
            if (c.field.type == FieldType::Memo)
                return decodeText(bytes, charSet);
            return bytes;
        }
        default:
            throw DatabaseError(
                u"Unsupported column type %1 of column %2"_s.arg(c.type).arg(c.field.name));
        }
    }

private:
    QVariant text(const Column& c, QByteArrayView bytes) const {
        if (c.octets)
            return bytes.toByteArray();
        return decodeText(bytes, m_attachment.charSet());
    }

    static QVariant integer(qint64 value, int scale) {
        if (scale < 0)
            return scaled(value, scale);
        return value;
    }

    Attachment& m_attachment;
    Transaction& m_transaction;
};

QList<Column> columnsOf(IMessageMetadata* meta) {
    Status status;
    QList<Column> columns;
    const unsigned count = meta->getCount(&status);
    for (unsigned i = 0; i < count; ++i) {
        Column c;
        c.type = meta->getType(&status, i) & ~1u;
        c.scale = meta->getScale(&status, i);
        c.offset = meta->getOffset(&status, i);
        c.nullOffset = meta->getNullOffset(&status, i);
        c.length = meta->getLength(&status, i);
        c.field.name = QString::fromUtf8(meta->getAlias(&status, i));
        c.field.type = fieldTypeOf(c.type, meta->getSubType(&status, i), c.scale);
        c.octets = (c.type == SQL_TEXT || c.type == SQL_VARYING) &&
                   meta->getCharSet(&status, i) == kOctetsCharSet;
        if (c.octets)
            c.field.type = FieldType::Blob;
        if (c.field.type == FieldType::Text)
            c.field.size = static_cast<int>(c.length);
        columns.append(c);
    }
    return columns;
}

QList<Field> fieldsOf(const QList<Column>& columns) {
    QList<Field> fields;
    fields.reserve(columns.size());
    for (const Column& c : columns)
        fields.append(c.field);
    return fields;
}

QByteArray tpbFor(Isolation isolation) {
    QByteArray tpb;
    tpb.append(static_cast<char>(isc_tpb_version3));
    tpb.append(static_cast<char>(isc_tpb_write));
    switch (isolation) {
    case Isolation::ReadCommitted:
        tpb.append(static_cast<char>(isc_tpb_read_committed));
        tpb.append(static_cast<char>(isc_tpb_rec_version));
        tpb.append(static_cast<char>(isc_tpb_nowait));
        break;
    case Isolation::SnapshotWait:
        tpb.append(static_cast<char>(isc_tpb_concurrency));
        tpb.append(static_cast<char>(isc_tpb_wait));
        break;
    case Isolation::ReadOnlyCommitted:
        tpb[1] = static_cast<char>(isc_tpb_read);
        tpb.append(static_cast<char>(isc_tpb_read_committed));
        tpb.append(static_cast<char>(isc_tpb_rec_version));
        tpb.append(static_cast<char>(isc_tpb_nowait));
        break;
    }
    return tpb;
}

} // namespace

QByteArray encodeText(const QString& text, const QString& charSet) {
    if (charSet.compare(u"UTF8"_s, Qt::CaseInsensitive) == 0)
        return text.toUtf8();
    QByteArray bytes;
    bytes.reserve(text.size());
    for (const QChar ch : text) {
        if (ch.unicode() > 0xFF) {
            throw DatabaseError(u"arithmetic exception, numeric overflow, or string truncation\n"
                                u"-Cannot transliterate character between character sets\n"
                                u"-The character '%1' cannot be written in %2"_s.arg(ch)
                                    .arg(charSet),
                                kTransliterationFailed);
        }
        bytes.append(static_cast<char>(ch.unicode()));
    }
    return bytes;
}

QString decodeText(QByteArrayView bytes, const QString& charSet) {
    if (charSet.compare(u"UTF8"_s, Qt::CaseInsensitive) == 0)
        return QString::fromUtf8(bytes);
    return QString::fromLatin1(bytes);
}

Attachment::~Attachment() {
    detach();
}

void Attachment::attach(const ConnectionParams& params) {
    detach();
    Status status;
    QElapsedTimer clock;
    try {
        Firebird::IUtil* util = master()->getUtilInterface();
        std::unique_ptr<Firebird::IXpbBuilder, BuilderDisposer> dpb(
            util->getXpbBuilder(&status, Firebird::IXpbBuilder::DPB, nullptr, 0));
        dpb->insertString(&status, isc_dpb_user_name, params.user.toUtf8().constData());
        if (!params.password.isEmpty())
            dpb->insertString(&status, isc_dpb_password, params.password.toUtf8().constData());
        if (!params.role.isEmpty())
            dpb->insertString(&status, isc_dpb_sql_role_name, params.role.toUtf8().constData());
        if (!params.charSet.isEmpty())
            dpb->insertString(&status, isc_dpb_lc_ctype, params.charSet.toUtf8().constData());
        dpb->insertInt(&status, isc_dpb_sql_dialect, params.dialect);
        dpb->insertInt(&status, isc_dpb_connect_timeout, kConnectTimeoutSeconds);
        Ref<Firebird::IProvider> provider(master()->getDispatcher());
        clock.start();
        m_handle = provider->attachDatabase(&status, params.database.toLocal8Bit().constData(),
                                            dpb->getBufferLength(&status), dpb->getBuffer(&status));
        m_charSet = params.charSet;
    } catch (const FbException& e) {
        try {
            raise(e);
        } catch (const DatabaseError& error) {
            // The client reports a host that accepted the connection and never answered as a
            // rejection; for the user it is a server that cannot be reached, like any other.
            if (error.code() != isc_connect_reject || !clock.isValid() ||
                clock.elapsed() < (kConnectTimeoutSeconds - 1) * 1000)
                throw;
            throw DatabaseError(
                u"Unable to complete network request: no answer within %1 seconds\n-"_s.arg(
                    kConnectTimeoutSeconds) +
                    error.message(),
                isc_network_error, true);
        }
    }
}

void Attachment::detach() noexcept {
    if (!m_handle)
        return;
    Status status;
    try {
        m_handle->detach(&status);
    } catch (const FbException&) {
        m_handle->release();
    }
    m_handle = nullptr;
}

Transaction::~Transaction() {
    if (!m_handle)
        return;
    Status status;
    try {
        m_handle->rollback(&status);
    } catch (const FbException&) {
        m_handle->release();
    }
}

void Transaction::start(Attachment& attachment, Isolation isolation) {
    // Starting over a running transaction would lose it, and its locks with it, unended.
    if (isActive())
        throw std::logic_error("a transaction is already active on this connection");
    Status status;
    const QByteArray tpb = tpbFor(isolation);
    try {
        m_handle = attachment.handle()->startTransaction(
            &status, static_cast<unsigned>(tpb.size()),
            reinterpret_cast<const unsigned char*>(tpb.constData()));
    } catch (const FbException& e) {
        raise(e);
    }
}

void Transaction::commit() {
    Status status;
    try {
        m_handle->commit(&status);
        m_handle = nullptr;
    } catch (const FbException& e) {
        raise(e);
    }
}

void Transaction::rollback() {
    Status status;
    try {
        m_handle->rollback(&status);
        m_handle = nullptr;
    } catch (const FbException& e) {
        raise(e);
    }
}

void Transaction::abandon() noexcept {
    if (m_handle)
        m_handle->release();
    m_handle = nullptr;
}

namespace {

Firebird::IStatement* prepared(Attachment& attachment, Transaction& transaction,
                               const QString& sql) {
    const QByteArray text = encodeText(sql, attachment.charSet());
    Status status;
    return attachment.handle()->prepare(&status, transaction.handle(),
                                        static_cast<unsigned>(text.size()), text.constData(), 3,
                                        Firebird::IStatement::PREPARE_PREFETCH_METADATA);
}

// Runs a prepared statement with its input message (none when `inMeta` is null) and reads what
// it returns into `result`.
void runPrepared(Attachment& attachment, Transaction& transaction, Firebird::IStatement* statement,
                 IMessageMetadata* inMeta, void* inData, DataSet& result) {
    Status status;
    Ref<IMessageMetadata> meta(statement->getOutputMetadata(&status));
    QList<Column> columns = columnsOf(meta.get());
    for (Column& c : columns)
        c.wanted = c.type != SQL_BLOB || result.readsBlobs();
    QByteArray buffer(static_cast<qsizetype>(meta->getMessageLength(&status)), '\0');
    auto* data = reinterpret_cast<unsigned char*>(buffer.data());
    Reader reader(attachment, transaction);
    QList<DataSet::Row> rows;
    auto take = [&] {
        DataSet::Row row;
        row.reserve(columns.size());
        for (const Column& c : columns)
            row.append(reader.cell(c, data));
        rows.append(std::move(row));
    };

    const unsigned type = statement->getType(&status);
    if (type == isc_info_sql_stmt_select || type == isc_info_sql_stmt_select_for_upd) {
        std::unique_ptr<Firebird::IResultSet, ResultSetDeleter> cursor(
            statement->openCursor(&status, transaction.handle(), inMeta, inData, meta.get(), 0));
        while (cursor->fetchNext(&status, data) == IStatus::RESULT_OK)
            take();
    } else if (columns.isEmpty()) {
        statement->execute(&status, transaction.handle(), inMeta, inData, nullptr, nullptr);
    } else {
        statement->execute(&status, transaction.handle(), inMeta, inData, meta.get(), data);
        take();
    }
    if (columns.isEmpty())
        result.close();
    else
        result.open(fieldsOf(columns), std::move(rows));
}

} // namespace

void execute(Attachment& attachment, Transaction& transaction, const QString& sql,
             DataSet& result) {
    try {
        std::unique_ptr<Firebird::IStatement, StatementDeleter> statement(
            prepared(attachment, transaction, sql));
        runPrepared(attachment, transaction, statement.get(), nullptr, nullptr, result);
    } catch (const FbException& e) {
        raise(e);
    }
}

PreparedStatement::~PreparedStatement() {
    free();
}

void PreparedStatement::prepare(Attachment& attachment, Transaction& transaction,
                                const QString& sql) {
    free();
    try {
        m_handle = prepared(attachment, transaction, sql);
        m_attachment = &attachment;
    } catch (const FbException& e) {
        raise(e);
    }
}

void PreparedStatement::run(Transaction& transaction,
                            const QList<std::optional<qint64>>& parameters, DataSet& result) {
    Status status;
    try {
        // Every parameter a nullable BIGINT, whatever the statement compares it with.
        Ref<Firebird::IMetadataBuilder> builder(
            master()->getMetadataBuilder(&status, static_cast<unsigned>(parameters.size())));
        for (unsigned i = 0; i < static_cast<unsigned>(parameters.size()); ++i) {
            builder->setType(&status, i, SQL_INT64 + 1);
            builder->setLength(&status, i, sizeof(ISC_INT64));
            builder->setScale(&status, i, 0);
        }
        Ref<IMessageMetadata> inMeta(builder->getMetadata(&status));
        QByteArray input(static_cast<qsizetype>(inMeta->getMessageLength(&status)), '\0');
        auto* data = reinterpret_cast<unsigned char*>(input.data());
        for (unsigned i = 0; i < static_cast<unsigned>(parameters.size()); ++i) {
            const std::optional<qint64>& value = parameters.at(i);
            const short isNull = value ? 0 : -1;
            std::memcpy(data + inMeta->getNullOffset(&status, i), &isNull, sizeof isNull);
            const ISC_INT64 number = value.value_or(0);
            std::memcpy(data + inMeta->getOffset(&status, i), &number, sizeof number);
        }
        runPrepared(*m_attachment, transaction, m_handle, inMeta.get(), data, result);
    } catch (const FbException& e) {
        raise(e);
    }
}

void PreparedStatement::free() noexcept {
    if (!m_handle)
        return;
    StatementDeleter()(m_handle);
    m_handle = nullptr;
    m_attachment = nullptr;
}

} // namespace fb
