#include "data/FbClient.h"

#include "data/DbErrors.h"
#include "data/Statements.h"

#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTime>

#include <firebird/Interface.h>

#include <cstring>
#include <mutex>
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

// What one call on the server gives: its handles, and the text of its connection.
struct Call {
    Firebird::IAttachment* attachment = nullptr;
    Firebird::ITransaction* transaction = nullptr;
    QString charSet;
};

class Reader {
public:
    explicit Reader(const Call& call) : m_call(call) {}

    QByteArray blob(ISC_QUAD id) {
        Status status;
        std::unique_ptr<Firebird::IBlob, BlobDeleter> blob(
            m_call.attachment->openBlob(&status, m_call.transaction, &id, 0, nullptr));
        QByteArray bytes;
        char segment[32768];
        for (;;) {
            unsigned got = 0;
            const int result = blob->getSegment(&status, sizeof segment, segment, &got);
            Waiting::NoteActivity();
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
        const QString& charSet = m_call.charSet;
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
        return decodeText(bytes, m_call.charSet);
    }

    static QVariant integer(qint64 value, int scale) {
        if (scale < 0)
            return scaled(value, scale);
        return value;
    }

    const Call m_call;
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
    case Isolation::ReadOnlyCommittedWaiting:
        tpb[1] = static_cast<char>(isc_tpb_read);
        tpb.append(static_cast<char>(isc_tpb_read_committed));
        tpb.append(static_cast<char>(isc_tpb_no_rec_version));
        tpb.append(static_cast<char>(isc_tpb_wait));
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

namespace {

// Raises the failed call's status as a DatabaseError; for the calls that run on a connection's
// thread.
template <typename Work>
auto raising(Work&& work) {
    try {
        return work();
    } catch (const FbException& e) {
        raise(e);
    }
}

// The result of a statement as its thread read it, handed to the caller's data set afterwards:
// a call given up must not write into what its caller has left.
struct Outcome {
    bool hasRows = false;
    QList<Field> fields;
    QList<DataSet::Row> rows;

    void into(DataSet& result) {
        if (hasRows)
            result.open(std::move(fields), std::move(rows));
        else
            result.close();
    }
};

Firebird::IStatement* prepared(const Call& call, const QString& sql) {
    const QByteArray text = encodeText(sql, call.charSet);
    Status status;
    Firebird::IStatement* statement = call.attachment->prepare(
        &status, call.transaction, static_cast<unsigned>(text.size()), text.constData(), 3,
        Firebird::IStatement::PREPARE_PREFETCH_METADATA);
    Waiting::NoteActivity();
    return statement;
}

// Runs a prepared statement with its input message (none when `inMeta` is null) and reads what
// it returns, blobs only when `readsBlobs`.
void runPrepared(const Call& call, Firebird::IStatement* statement, IMessageMetadata* inMeta,
                 void* inData, bool readsBlobs, Outcome& outcome) {
    Status status;
    Ref<IMessageMetadata> meta(statement->getOutputMetadata(&status));
    QList<Column> columns = columnsOf(meta.get());
    for (Column& c : columns)
        c.wanted = c.type != SQL_BLOB || readsBlobs;
    QByteArray buffer(static_cast<qsizetype>(meta->getMessageLength(&status)), '\0');
    auto* data = reinterpret_cast<unsigned char*>(buffer.data());
    Reader reader(call);
    auto take = [&] {
        DataSet::Row row;
        row.reserve(columns.size());
        for (const Column& c : columns)
            row.append(reader.cell(c, data));
        outcome.rows.append(std::move(row));
    };

    const unsigned type = statement->getType(&status);
    if (type == isc_info_sql_stmt_select || type == isc_info_sql_stmt_select_for_upd) {
        std::unique_ptr<Firebird::IResultSet, ResultSetDeleter> cursor(
            statement->openCursor(&status, call.transaction, inMeta, inData, meta.get(), 0));
        Waiting::NoteActivity();
        while (cursor->fetchNext(&status, data) == IStatus::RESULT_OK) {
            Waiting::NoteActivity();
            take();
        }
    } else if (columns.isEmpty()) {
        statement->execute(&status, call.transaction, inMeta, inData, nullptr, nullptr);
    } else {
        statement->execute(&status, call.transaction, inMeta, inData, meta.get(), data);
        take();
    }
    outcome.hasRows = !columns.isEmpty();
    if (outcome.hasRows)
        outcome.fields = fieldsOf(columns);
}

// The character set the server gives text in for a column declared with it: the connection's.
constexpr unsigned kConnectionCharSet = 127;

// The longest text a declared row's column holds, in characters: wide enough for any code or
// name a one-row read gives, and only the text's own bytes travel.
constexpr unsigned kRowTextLength = 1024;

// The output message of a statement whose columns `row` declares, each nullable: whole numbers
// as BIGINT, fractions as DOUBLE PRECISION, dates as DATE, everything else as text in the
// connection's character set. The server converts each column into it.
Ref<IMessageMetadata> rowMetadata(const QList<Field>& row) {
    Status status;
    Ref<Firebird::IMetadataBuilder> builder(
        master()->getMetadataBuilder(&status, static_cast<unsigned>(row.size())));
    for (unsigned i = 0; i < static_cast<unsigned>(row.size()); ++i) {
        switch (row.at(i).type) {
        case FieldType::Integer:
            builder->setType(&status, i, SQL_INT64 + 1);
            builder->setLength(&status, i, sizeof(ISC_INT64));
            builder->setScale(&status, i, 0);
            break;
        case FieldType::Float:
            builder->setType(&status, i, SQL_DOUBLE + 1);
            builder->setLength(&status, i, sizeof(double));
            break;
        case FieldType::Date:
            builder->setType(&status, i, SQL_TYPE_DATE + 1);
            builder->setLength(&status, i, sizeof(ISC_DATE));
            break;
        default:
            builder->setType(&status, i, SQL_VARYING + 1);
            builder->setCharSet(&status, i, kConnectionCharSet);
            builder->setLength(&status, i, kRowTextLength * 4);
            break;
        }
    }
    return Ref<IMessageMetadata>(builder->getMetadata(&status));
}

// Runs `sql`, which returns at most one row with the columns `row`, in a single exchange: the
// server prepares and runs it and sends its row with the answer. No row leaves the outcome empty;
// a statement that turns out to return more is read again the usual way, all of its rows.
void runRow(const Call& call, const QString& sql, const QList<Field>& row, Outcome& outcome) {
    Status status;
    Ref<IMessageMetadata> meta = rowMetadata(row);
    QList<Column> columns = columnsOf(meta.get());
    for (qsizetype i = 0; i < columns.size(); ++i) {
        columns[i].field.name = row.at(i).name;
        columns[i].field.type = row.at(i).type;
        columns[i].field.size = row.at(i).type == FieldType::Text ? int{kRowTextLength} : 0;
    }
    QByteArray buffer(static_cast<qsizetype>(meta->getMessageLength(&status)), '\0');
    auto* data = reinterpret_cast<unsigned char*>(buffer.data());
    const QByteArray text = encodeText(sql, call.charSet);
    try {
        call.attachment->execute(&status, call.transaction, static_cast<unsigned>(text.size()),
                                 text.constData(), 3, nullptr, nullptr, meta.get(), data);
    } catch (const FbException& e) {
        const intptr_t* errors = e.getStatus()->getErrors();
        const intptr_t code = errors[0] == isc_arg_gds ? errors[1] : 0;
        if (code == isc_stream_eof) {
            outcome.hasRows = true;
            outcome.fields = fieldsOf(columns);
            return;
        }
        if (code != isc_sing_select_err)
            throw;
        std::unique_ptr<Firebird::IStatement, StatementDeleter> statement(prepared(call, sql));
        runPrepared(call, statement.get(), nullptr, nullptr, false, outcome);
        return;
    }
    Waiting::NoteActivity();
    Reader reader(call);
    DataSet::Row values;
    values.reserve(columns.size());
    for (const Column& c : columns)
        values.append(reader.cell(c, data));
    outcome.rows.append(std::move(values));
    outcome.hasRows = true;
    outcome.fields = fieldsOf(columns);
}

} // namespace

Attachment::~Attachment() {
    detach();
}

void Attachment::setHandle(Firebird::IAttachment* handle) noexcept {
    m_handle = handle;
    m_cuttable = handle;
}

void Attachment::cut() noexcept {
    Firebird::IAttachment* const handle = m_cuttable.load();
    if (!handle)
        return;
    Status status;
    try {
        handle->cancelOperation(&status, fb_cancel_abort);
    } catch (const FbException&) {
        // Already gone: nothing is left to end.
    }
}

QCoro::Task<void> Attachment::call(std::function<void()> work, bool stoppable, int closingGraceMs) {
    Firebird::IAttachment* const handle = m_handle;
    // Asking the server to cancel may come from the waiting thread while the call runs: the one
    // call the client allows beside another on the same attachment.
    const Waiting::Cancel cancel = [handle](bool hard) {
        if (!handle)
            return false;
        Status status;
        try {
            handle->cancelOperation(&status, hard ? fb_cancel_abort : fb_cancel_raise);
        } catch (const FbException&) {
            // Nothing running to cancel, or the connection is gone already: the call ends anyway.
        }
        return true;
    };
    try {
        co_await m_thread.call(std::move(work), cancel, stoppable, closingGraceMs);
    } catch (const StoppedError&) {
        if (m_thread.givenUp()) {
            m_thread.resetGivenUp();
            setHandle(nullptr);
            ++m_epoch;
        }
        throw;
    }
}

void Attachment::run(const std::function<void()>& work, bool stoppable, int closingGraceMs) {
    Waiting::RefuseOnUserInterfaceThread("fb::Attachment::run");
    Waiting::Wait(call(work, stoppable, closingGraceMs));
}

void Attachment::hand(std::function<void()> work) noexcept {
    try {
        m_thread.hand(std::move(work));
    } catch (...) {
        // No thread can take it: it is left undone, as said where it is declared.
    }
}

namespace {

// Ends an attachment, or only lets go of it when its connection is gone already.
void detachOrRelease(Firebird::IAttachment* handle) noexcept {
    Status status;
    try {
        handle->detach(&status);
    } catch (const FbException&) {
        handle->release();
    }
}

// What a connect's thread and its caller share. A connect given up by its caller may still
// complete on its thread: the attachment it makes then belongs to nobody, and its thread ends it
// at once instead of leaving it open on the server until the program ends.
struct PendingAttach {
    std::mutex mutex;
    Firebird::IAttachment* handle = nullptr;
    bool givenUp = false;

    // On the connect's thread, once the server has answered.
    void completed(Firebird::IAttachment* made) {
        {
            const std::lock_guard lock(mutex);
            if (!givenUp) {
                handle = made;
                return;
            }
        }
        if (made)
            detachOrRelease(made);
    }

    // On the caller's side, once it has stopped waiting: what the connect made meanwhile, if
    // anything; from now on its thread ends what it makes.
    Firebird::IAttachment* giveUp() {
        const std::lock_guard lock(mutex);
        givenUp = true;
        return std::exchange(handle, nullptr);
    }
};

} // namespace

void Attachment::attach(const ConnectionParams& params) {
    Waiting::RefuseOnUserInterfaceThread("fb::Attachment::attach");
    Waiting::Wait(attachAsync(params));
}

QCoro::Task<void> Attachment::attachAsync(ConnectionParams params) {
    detach();
    auto pending = std::make_shared<PendingAttach>();
    const std::function<void()> connect = [params, pending] {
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
            pending->completed(
                provider->attachDatabase(&status, params.database.toLocal8Bit().constData(),
                                         dpb->getBufferLength(&status), dpb->getBuffer(&status)));
        } catch (const FbException& e) {
            try {
                raise(e);
            } catch (const DatabaseError& error) {
                // The client reports a host that accepted the connection and never answered as
                // a rejection; for the user it is a server that cannot be reached, like any
                // other.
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
    };
    try {
        co_await call(connect);
    } catch (const StoppedError&) {
        // A connect that completed just as it was given up is kept: it is no longer left alone.
        if (Firebird::IAttachment* const made = pending->giveUp()) {
            setHandle(made);
            m_charSet = params.charSet;
            ++m_epoch;
        }
        throw;
    }
    setHandle(pending->giveUp());
    m_charSet = params.charSet;
    ++m_epoch;
}

void Attachment::detach() noexcept {
    if (!m_handle)
        return;
    Firebird::IAttachment* const handle = m_handle;
    setHandle(nullptr);
    ++m_epoch;
    // The end of the program may leave the goodbye to its thread, or give it up: the server then
    // drops the connection by itself.
    hand([handle] { detachOrRelease(handle); });
}

bool Transaction::current() const noexcept {
    return m_attachment && m_attachment->epoch() == m_epoch;
}

Transaction::~Transaction() {
    handRollback();
}

void Transaction::handRollback() noexcept {
    handEnd(false);
}

void Transaction::handCommit() noexcept {
    handEnd(true);
}

void Transaction::handEnd(bool commit) noexcept {
    if (!m_handle || !current()) {
        m_handle = nullptr;
        return;
    }
    Firebird::ITransaction* const handle = std::exchange(m_handle, nullptr);
    m_attachment->hand([handle, commit] {
        Status status;
        try {
            if (commit)
                handle->commit(&status);
            else
                handle->rollback(&status);
        } catch (const FbException&) {
            handle->release();
        }
    });
}

void Transaction::start(Attachment& attachment, Isolation isolation) {
    Waiting::RefuseOnUserInterfaceThread("fb::Transaction::start");
    Waiting::Wait(startAsync(attachment, isolation));
}

QCoro::Task<void> Transaction::startAsync(Attachment& attachment, Isolation isolation) {
    // Starting over a running transaction would lose it, and its locks with it, unended.
    if (isActive())
        throw std::logic_error("a transaction is already active on this connection");
    const QByteArray tpb = tpbFor(isolation);
    Firebird::IAttachment* const handle = attachment.handle();
    auto started = std::make_shared<Firebird::ITransaction*>(nullptr);
    const std::function<void()> start = [handle, tpb, started] {
        raising([&] {
            Status status;
            *started =
                handle->startTransaction(&status, static_cast<unsigned>(tpb.size()),
                                         reinterpret_cast<const unsigned char*>(tpb.constData()));
        });
    };
    co_await attachment.call(start);
    m_handle = *started;
    m_attachment = &attachment;
    m_epoch = attachment.epoch();
}

namespace {

[[noreturn]] void raiseGone() {
    throw DatabaseError(u"connection lost to database"_s, isc_lost_db_connection, true);
}

} // namespace

void Transaction::commit() {
    Waiting::RefuseOnUserInterfaceThread("fb::Transaction::commit");
    Waiting::Wait(commitAsync());
}

QCoro::Task<void> Transaction::commitAsync() {
    if (!current())
        raiseGone();
    Firebird::ITransaction* const handle = m_handle;
    // Once a commit is asked for, the user may no longer stop it: what it wrote may be kept. Nor
    // does closing the program cut it before its answer had a fair chance to come.
    const std::function<void()> commit = [handle] {
        raising([&] {
            Status status;
            handle->commit(&status);
        });
    };
    co_await m_attachment->call(commit, false, kCommitClosingGraceMs);
    m_handle = nullptr;
}

void Transaction::rollback() {
    Waiting::RefuseOnUserInterfaceThread("fb::Transaction::rollback");
    Waiting::Wait(rollbackAsync());
}

QCoro::Task<void> Transaction::rollbackAsync() {
    if (!current())
        raiseGone();
    Firebird::ITransaction* const handle = m_handle;
    const std::function<void()> rollback = [handle] {
        raising([&] {
            Status status;
            handle->rollback(&status);
        });
    };
    co_await m_attachment->call(rollback);
    m_handle = nullptr;
}

void Transaction::abandon() noexcept {
    if (m_handle && current())
        m_handle->release();
    m_handle = nullptr;
}

void execute(Attachment& attachment, Transaction& transaction, const QString& sql,
             DataSet& result) {
    Waiting::RefuseOnUserInterfaceThread("fb::execute");
    Waiting::Wait(executeAsync(attachment, transaction, sql, result));
}

QCoro::Task<void> executeAsync(Attachment& attachment, Transaction& transaction, QString sql,
                               DataSet& result) {
    const Call call{attachment.handle(), transaction.handle(), attachment.charSet()};
    const bool readsBlobs = result.readsBlobs();
    auto outcome = std::make_shared<Outcome>();
    const std::function<void()> run = [call, sql, readsBlobs, outcome] {
        raising([&] {
            std::unique_ptr<Firebird::IStatement, StatementDeleter> statement(prepared(call, sql));
            runPrepared(call, statement.get(), nullptr, nullptr, readsBlobs, *outcome);
        });
    };
    co_await attachment.call(run);
    outcome->into(result);
}

QCoro::Task<void> executeRowAsync(Attachment& attachment, Transaction& transaction, QString sql,
                                  QList<Field> row, DataSet& result) {
    if (row.isEmpty()) {
        co_await executeAsync(attachment, transaction, sql, result);
        co_return;
    }
    const Call call{attachment.handle(), transaction.handle(), attachment.charSet()};
    auto outcome = std::make_shared<Outcome>();
    const std::function<void()> run = [call, sql, row, outcome] {
        raising([&] { runRow(call, sql, row, *outcome); });
    };
    co_await attachment.call(run);
    outcome->into(result);
}

bool readAgainAfter(const DatabaseError& failure, const QString& sql) {
    // A read that takes a generator value may have taken it before the connection went.
    return failure.connectionLost() && !dynamic_cast<const StoppedError*>(&failure) &&
           !TakesGeneratorValue(sql);
}

QCoro::Task<void> readAgainIfLost(Attachment& attachment, Transaction& reading, QString sql,
                                  DataSet& result, std::function<QCoro::Task<void>()> reconnect,
                                  QList<Field> row) {
    try {
        co_await executeRowAsync(attachment, reading, sql, row, result);
        co_return;
    } catch (const DatabaseError& e) {
        if (!readAgainAfter(e, sql))
            throw;
    }
    co_await reconnect();
    co_await reading.startAsync(attachment, Isolation::ReadOnlyCommitted);
    co_await executeRowAsync(attachment, reading, sql, row, result);
}

void executeImmediate(Attachment& attachment, Transaction& transaction, const QString& sql) {
    Waiting::RefuseOnUserInterfaceThread("fb::executeImmediate");
    Waiting::Wait(executeImmediateAsync(attachment, transaction, sql));
}

QCoro::Task<void> executeImmediateAsync(Attachment& attachment, Transaction& transaction,
                                        QString sql) {
    const Call call{attachment.handle(), transaction.handle(), attachment.charSet()};
    const std::function<void()> run = [call, sql] {
        raising([&] {
            const QByteArray text = encodeText(sql, call.charSet);
            Status status;
            call.attachment->execute(&status, call.transaction, static_cast<unsigned>(text.size()),
                                     text.constData(), 3, nullptr, nullptr, nullptr, nullptr);
            Waiting::NoteActivity();
        });
    };
    co_await attachment.call(run);
}

PreparedStatement::~PreparedStatement() {
    free();
}

void PreparedStatement::prepare(Attachment& attachment, Transaction& transaction,
                                const QString& sql) {
    free();
    const Call call{attachment.handle(), transaction.handle(), attachment.charSet()};
    auto statement = std::make_shared<Firebird::IStatement*>(nullptr);
    attachment.run([call, sql, statement] { raising([&] { *statement = prepared(call, sql); }); });
    m_handle = *statement;
    m_attachment = &attachment;
}

void PreparedStatement::run(Transaction& transaction,
                            const QList<std::optional<qint64>>& parameters, DataSet& result) {
    const Call call{m_attachment->handle(), transaction.handle(), m_attachment->charSet()};
    Firebird::IStatement* const statement = m_handle;
    const bool readsBlobs = result.readsBlobs();
    auto outcome = std::make_shared<Outcome>();
    m_attachment->run([call, statement, parameters, readsBlobs, outcome] {
        raising([&] {
            Status status;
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
            runPrepared(call, statement, inMeta.get(), data, readsBlobs, *outcome);
        });
    });
    outcome->into(result);
}

void PreparedStatement::free() noexcept {
    if (!m_handle)
        return;
    Firebird::IStatement* const statement = std::exchange(m_handle, nullptr);
    Attachment* const attachment = std::exchange(m_attachment, nullptr);
    attachment->hand([statement] { StatementDeleter()(statement); });
}

StatementAhead::StatementAhead(StatementAhead&& other) noexcept
    : m_attachment(std::exchange(other.m_attachment, nullptr)), m_epoch(other.m_epoch),
      m_handle(std::exchange(other.m_handle, nullptr)), m_text(std::move(other.m_text)) {}

StatementAhead& StatementAhead::operator=(StatementAhead&& other) noexcept {
    if (this != &other) {
        free();
        m_attachment = std::exchange(other.m_attachment, nullptr);
        m_epoch = other.m_epoch;
        m_handle = std::exchange(other.m_handle, nullptr);
        m_text = std::move(other.m_text);
    }
    return *this;
}

StatementAhead::~StatementAhead() {
    free();
}

bool StatementAhead::isPrepared() const noexcept {
    return m_handle && m_attachment->isAttached() && m_attachment->epoch() == m_epoch;
}

void StatementAhead::free() noexcept {
    Firebird::IStatement* const statement = std::exchange(m_handle, nullptr);
    Attachment* const attachment = std::exchange(m_attachment, nullptr);
    m_text.clear();
    // A statement of an attachment that has gone is left alone, as a transaction of one is
    // (Transaction::abandon): an attachment given up may still be held by a call stuck on it.
    if (!statement || !attachment->isAttached() || attachment->epoch() != m_epoch)
        return;
    attachment->hand([statement] { StatementDeleter()(statement); });
}

void StatementAhead::abandon() noexcept {
    m_handle = nullptr;
    m_attachment = nullptr;
    m_text.clear();
}

QCoro::Task<StatementAhead> prepareAheadAsync(Attachment& attachment, Transaction& transaction,
                                              QString sql) {
    if (!attachment.isAttached() || !transaction.isActive())
        raiseGone();
    const Call call{attachment.handle(), transaction.handle(), attachment.charSet()};
    const quint64 epoch = attachment.epoch();
    // Taken by the caller once the prepare has ended; a prepare whose caller gave it up frees what
    // it made itself.
    using Owned = std::unique_ptr<Firebird::IStatement, StatementDeleter>;
    auto made = std::make_shared<Owned>();
    const std::function<void()> prepare = [call, sql, made] {
        raising([&] { made->reset(prepared(call, sql)); });
    };
    co_await attachment.call(prepare);
    StatementAhead statement;
    statement.m_attachment = &attachment;
    statement.m_epoch = epoch;
    statement.m_handle = made->release();
    statement.m_text = std::move(sql);
    co_return statement;
}

QCoro::Task<void> runAheadAsync(StatementAhead& statement, Transaction& transaction,
                                DataSet& result) {
    if (!statement.isPrepared())
        throw std::logic_error("a statement prepared ahead is run on the attachment it was "
                               "prepared on, once");
    if (!transaction.isActive()) {
        statement.free();
        raiseGone();
    }
    Attachment& attachment = *statement.m_attachment;
    // The run owns the statement from now on, and frees it once it has read the rows, as
    // executeAsync frees the one it prepared.
    auto owned = std::make_shared<std::unique_ptr<Firebird::IStatement, StatementDeleter>>(
        std::exchange(statement.m_handle, nullptr));
    statement.free();
    const Call call{attachment.handle(), transaction.handle(), attachment.charSet()};
    const bool readsBlobs = result.readsBlobs();
    auto outcome = std::make_shared<Outcome>();
    const std::function<void()> run = [call, owned, readsBlobs, outcome] {
        raising([&] {
            std::unique_ptr<Firebird::IStatement, StatementDeleter> running(std::move(*owned));
            try {
                runPrepared(call, running.get(), nullptr, nullptr, readsBlobs, *outcome);
            } catch (const FbException& e) {
                // A statement of a connection that has gone is only dropped: a free would wait
                // behind the connection's end for an answer that never comes.
                if (connectionLost(e.getStatus()->getErrors()))
                    (void)running.release();
                throw;
            }
        });
    };
    co_await attachment.call(run);
    outcome->into(result);
}

} // namespace fb
