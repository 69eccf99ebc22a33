#include "catalogue/PageReadAhead.h"

#include "catalogue/ReaderThread.h"
#include "data/CentralDatabase.h"
#include "data/ErrorLog.h"
#include "data/ErrorTranslation.h"

#include <QCoreApplication>
#include <QEvent>

#include <algorithm>
#include <mutex>

using namespace Qt::StringLiterals;

PageCopy CopyOfPage(const DataSet& page, PageCopy::Clock::time_point readAt) {
    PageCopy copy;
    copy.readAt = readAt;
    QList<qsizetype> columns;
    for (qsizetype column = 0; column < page.fields().size(); ++column) {
        if (page.fields().at(column).calculated)
            continue;
        copy.fields << page.fields().at(column);
        columns << column;
    }
    for (qsizetype index = 0; index < page.recordCount(); ++index) {
        const DataSet::Row& row = page.row(index);
        DataSet::Row values;
        for (const qsizetype column : columns)
            values << row.value(column);
        copy.rows << values;
    }
    return copy;
}

namespace {

// The column of `copy` named `name`, in any case; none: the number of its columns.
qsizetype columnOf(const PageCopy& copy, const QString& name) {
    return std::ranges::find_if(copy.fields,
                                [&name](const Field& field) {
                                    return field.name.compare(name, Qt::CaseInsensitive) == 0;
                                }) -
           copy.fields.cbegin();
}

} // namespace

// The reading side, used in the reading thread alone: the page, then the notes and pictures of
// its first rows, on the reader's own connection.
class PageReadAhead::Reader : public QObject, public ReaderConnection {
public:
    // The page's rows go to `rowsRead` as soon as they are read, before the notes and pictures.
    Result read(const QString& sql, const std::function<void(const PageCopy&)>& rowsRead) {
        Result result;
        try {
            result.copy = readAgainAfterLoss([this, &sql] { return readRows(sql); });
            rowsRead(result.copy);
            const QList<qint64> ids = shownIds(result.copy);
            if (!ids.isEmpty())
                result.copy.notesAndPictures =
                    readAgainAfterLoss([this, &ids] { return notesAndPictures(ids); });
        } catch (const std::exception& e) {
            close();
            result.error = ErrorMessageOf(e);
        }
        return result;
    }

    // The number that the count `sql` returns. A count cut because nobody waits for it any more
    // (`dropped`) is not sent again on a new connection, as a lost one's would be.
    Count count(const QString& sql, const std::atomic<bool>& dropped) {
        Count result;
        // Nobody waits for a count dropped before its turn: it is not sent.
        if (dropped)
            return result;
        try {
            try {
                ready();
                result.value = countOnce(sql);
            } catch (const DatabaseError& e) {
                if (!e.connectionLost() || dropped)
                    throw;
                close();
                ready();
                result.value = countOnce(sql);
            }
        } catch (...) {
            close();
            result.failure = std::current_exception();
        }
        return result;
    }

private:
    qint64 countOnce(const QString& sql) {
        DataSet rows;
        execute(sql, rows);
        rows.first();
        return rows.asInteger(u"COUNT"_s);
    }

    PageCopy readRows(const QString& sql) {
        DataSet page;
        page.setReadsBlobs(false);
        const PageCopy::Clock::time_point sent = PageCopy::Clock::now();
        execute(sql, page);
        return CopyOfPage(page, sent);
    }

    // The articles of the first rows, those a window shows.
    static QList<qint64> shownIds(const PageCopy& copy) {
        const qsizetype idColumn = columnOf(copy, u"ID"_s);
        QList<qint64> ids;
        const qsizetype shown = std::min<qsizetype>(copy.rows.size(), ArticleBlobs::kBatch);
        for (qsizetype row = 0; row < shown; ++row)
            ids << copy.rows.at(row).at(idColumn).toLongLong();
        return ids;
    }
};

PageReadAhead::PageReadAhead(const CentralDatabase& database, std::chrono::milliseconds life,
                             QObject* parent)
    : QObject(parent), m_database(database), m_life(life) {
    m_renewal.setSingleShot(true);
    connect(&m_renewal, &QTimer::timeout, this, &PageReadAhead::renewalDue);
}

PageReadAhead::~PageReadAhead() = default;

void PageReadAhead::read(const QString& sql) {
    const auto kept = m_copies.constFind(sql);
    if (m_reading.contains(sql) ||
        (kept != m_copies.constEnd() && !due(*kept, PageCopy::Clock::now())))
        return;
    if (!m_wanted.contains(sql))
        m_wanted << sql;
    startRead(sql);
}

void PageReadAhead::startRead(const QString& sql) {
    m_reading.insert(sql);
    QMetaObject::invokeMethod(m_host.reader(), [this, reader = m_host.reader(),
                                                link = m_host.link(), params = m_database.params(),
                                                sql, generation = m_generation] {
        reader->use(params);
        const auto tell = [this, &link](std::function<void()> told) {
            const std::lock_guard lock(link->mutex);
            if (!link->gone)
                QMetaObject::invokeMethod(this, std::move(told), Qt::QueuedConnection);
        };
        const std::function<void(const PageCopy&)> rowsRead = [&](const PageCopy& rows) {
            tell([this, generation, sql, rows] { rowsArrived(generation, sql, rows); });
        };
        const Result result = reader->read(sql, rowsRead);
        tell([this, generation, sql, result] { finished(generation, sql, result); });
    });
}

void PageReadAhead::connectAhead() {
    m_host.readyAhead(m_database.params());
}

void PageReadAhead::count(const QString& sql) {
    const quint64 generation = ++m_countGeneration;
    m_counted.reset();
    m_counting = true;
    m_countDropped = std::make_shared<std::atomic<bool>>(false);
    QMetaObject::invokeMethod(m_host.reader(), [this, reader = m_host.reader(),
                                                link = m_host.link(), params = m_database.params(),
                                                sql, generation, dropped = m_countDropped] {
        reader->use(params);
        const Count count = reader->count(sql, *dropped);
        const std::lock_guard lock(link->mutex);
        if (!link->gone)
            QMetaObject::invokeMethod(
                this, [this, generation, count] { countFinished(generation, count); },
                Qt::QueuedConnection);
    });
}

void PageReadAhead::dropCount() {
    if (!m_counting)
        return;
    ++m_countGeneration;
    m_counting = false;
    m_counted.reset();
    m_countDropped->store(true);
    m_host.reader()->cut();
    Q_EMIT changed();
}

void PageReadAhead::countFinished(quint64 generation, const Count& count) {
    if (generation != m_countGeneration)
        return;
    m_counting = false;
    m_counted = count;
    Q_EMIT changed();
}

const PageCopy* PageReadAhead::find(const QString& sql) const {
    const auto found = m_copies.constFind(sql);
    if (found == m_copies.constEnd() || PageCopy::Clock::now() - found->readAt >= m_life)
        return nullptr;
    return &*found;
}

void PageReadAhead::keep(const QString& sql, PageCopy copy) {
    m_copies.insert(sql, std::move(copy));
    planRenewal();
}

void PageReadAhead::keepOnly(const QStringList& sqls) {
    m_wanted = sqls;
    m_copies.removeIf([&sqls](const auto& copy) { return !sqls.contains(copy.key()); });
    planRenewal();
}

void PageReadAhead::forget() {
    ++m_generation;
    m_copies.clear();
    m_wanted.clear();
    m_reading.clear();
    planRenewal();
    Q_EMIT changed();
}

bool PageReadAhead::due(const PageCopy& copy, PageCopy::Clock::time_point now) const {
    return now - copy.readAt >= m_life * 2 / 3;
}

void PageReadAhead::planRenewal() {
    std::optional<PageCopy::Clock::time_point> first;
    for (auto copy = m_copies.cbegin(); copy != m_copies.cend(); ++copy) {
        if (!m_wanted.contains(copy.key()) || m_reading.contains(copy.key()))
            continue;
        const PageCopy::Clock::time_point dueAt = copy->readAt + m_life * 2 / 3;
        if (!first || dueAt < *first)
            first = dueAt;
    }
    if (!first) {
        m_renewal.stop();
        if (m_awaitingUser) {
            m_awaitingUser = false;
            QCoreApplication::instance()->removeEventFilter(this);
        }
        return;
    }
    // Rounded up, so that the copy is due when the timer fires.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(
        std::max(*first - PageCopy::Clock::now(), PageCopy::Clock::duration::zero()));
    m_renewal.start(wait);
}

void PageReadAhead::renewalDue() {
    if (m_awaitingUser)
        return;
    m_awaitingUser = true;
    QCoreApplication::instance()->installEventFilter(this);
}

bool PageReadAhead::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
        if (m_awaitingUser) {
            m_awaitingUser = false;
            QCoreApplication::instance()->removeEventFilter(this);
            renewDue();
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void PageReadAhead::renewDue() {
    const PageCopy::Clock::time_point now = PageCopy::Clock::now();
    QStringList renewed;
    for (auto copy = m_copies.cbegin(); copy != m_copies.cend(); ++copy) {
        if (m_wanted.contains(copy.key()) && !m_reading.contains(copy.key()) && due(*copy, now))
            renewed << copy.key();
    }
    for (const QString& sql : renewed)
        startRead(sql);
    planRenewal();
}

void PageReadAhead::forgetArticle(qint64 idArtDep) {
    ++m_generation;
    m_reading.clear();
    m_copies.removeIf([idArtDep](const auto& page) {
        const PageCopy& copy = page.value();
        const qsizetype column = columnOf(copy, u"IDARTDEP"_s);
        // A copy whose rows cannot be told apart by article goes as well.
        if (column == copy.fields.size())
            return true;
        return std::ranges::any_of(copy.rows, [column, idArtDep](const DataSet::Row& row) {
            return row.at(column).toLongLong() == idArtDep;
        });
    });
    planRenewal();
    Q_EMIT changed();
}

void PageReadAhead::rowsArrived(quint64 generation, const QString& sql, const PageCopy& rows) {
    if (generation != m_generation || !m_wanted.contains(sql))
        return;
    // A copy read no earlier than these rows, kept meanwhile, stays.
    const auto kept = m_copies.constFind(sql);
    if (kept != m_copies.constEnd() && kept->readAt >= rows.readAt)
        return;
    m_copies.insert(sql, rows);
    Q_EMIT changed();
}

void PageReadAhead::finished(quint64 generation, const QString& sql, const Result& result) {
    if (generation != m_generation)
        return;
    m_reading.remove(sql);
    // Nothing waits for the read: the page is read as usual when it is asked for, and a failure
    // is told then; rows that came before the notes and pictures failed stay, and the grid reads
    // those as for any page. Only the log keeps this one.
    if (!result.error.isEmpty()) {
        WriteErrorLog(u"Lettura anticipata della pagina non riuscita\r\n"_s + result.error);
        // A copy this read was to renew is not read again at every event of the user while the
        // server fails: it goes, and the page is read as usual.
        const auto kept = m_copies.constFind(sql);
        if (kept != m_copies.constEnd() && due(*kept, PageCopy::Clock::now()))
            m_copies.remove(sql);
    } else if (m_wanted.contains(sql)) {
        m_copies.insert(sql, result.copy);
    }
    planRenewal();
    Q_EMIT changed();
}
