#include "catalogue/PageReadAhead.h"

#include "catalogue/ReaderThread.h"
#include "data/CentralDatabase.h"
#include "data/ErrorLog.h"
#include "data/ErrorTranslation.h"

#include <algorithm>
#include <mutex>

using namespace Qt::StringLiterals;

PageCopy CopyOfPage(const DataSet& page) {
    PageCopy copy;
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
        execute(sql, page);
        return CopyOfPage(page);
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

PageReadAhead::PageReadAhead(const CentralDatabase& database, QObject* parent)
    : QObject(parent), m_database(database) {}

PageReadAhead::~PageReadAhead() = default;

void PageReadAhead::read(const QString& sql) {
    if (m_copies.contains(sql) || m_reading.contains(sql))
        return;
    if (!m_wanted.contains(sql))
        m_wanted << sql;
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
}

void PageReadAhead::countFinished(quint64 generation, const Count& count) {
    if (generation != m_countGeneration)
        return;
    m_counting = false;
    m_counted = count;
}

const PageCopy* PageReadAhead::find(const QString& sql) const {
    const auto found = m_copies.constFind(sql);
    return found == m_copies.constEnd() ? nullptr : &*found;
}

void PageReadAhead::keep(const QString& sql, PageCopy copy) {
    m_copies.insert(sql, std::move(copy));
}

void PageReadAhead::keepOnly(const QStringList& sqls) {
    m_wanted = sqls;
    m_copies.removeIf([&sqls](const auto& copy) { return !sqls.contains(copy.key()); });
}

void PageReadAhead::forget() {
    ++m_generation;
    m_copies.clear();
    m_wanted.clear();
    m_reading.clear();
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
}

void PageReadAhead::rowsArrived(quint64 generation, const QString& sql, const PageCopy& rows) {
    if (generation != m_generation || !m_wanted.contains(sql) || m_copies.contains(sql))
        return;
    m_copies.insert(sql, rows);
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
        return;
    }
    if (m_wanted.contains(sql))
        m_copies.insert(sql, result.copy);
}
