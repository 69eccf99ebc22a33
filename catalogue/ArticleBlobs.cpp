/*
 * Reads article notes and pictures in batches on a thread of their own. request queues an id and
 * posts at most one pending dispatch; dispatch hands up to kBatch ids to the reader and lets only
 * one read run at a time. The reader posts its result back to finished unless the link says the
 * owner has gone, and finished stores it, emits arrived and dispatches the next batch.
 * m_generation lets forget drop the result of a read already started.
 */
#include "catalogue/ArticleBlobs.h"

#include "catalogue/ReaderThread.h"
#include "data/CentralDatabase.h"
#include "data/DbErrors.h"
#include "data/ErrorLog.h"
#include "data/ErrorTranslation.h"

#include <memory>
#include <mutex>

using namespace Qt::StringLiterals;

ArticleNotesAndPicture NotesAndPictureOf(const DataSet& rows) {
    ArticleNotesAndPicture article;
    // The text and picture fields win; the blob fields are read only when those are null.
    article.note =
        rows.isNull(u"NoteText"_s) ? rows.asString(u"NoteBlob"_s) : rows.asString(u"NoteText"_s);
    article.picture =
        rows.isNull(u"Picture"_s) ? rows.asBytes(u"PictureBlob"_s) : rows.asBytes(u"Picture"_s);
    return article;
}

// The reading side, used in the reading thread alone.
class ArticleBlobs::Reader : public QObject, public ReaderConnection {
public:
    Result read(const QList<qint64>& ids) {
        Result result;
        try {
            result.found = readAgainAfterLoss([this, &ids] { return notesAndPictures(ids); });
        } catch (const std::exception& e) {
            // The exception is caught so that it goes back to the window's thread as text in the
            // Result and does not leave the reading thread.
            close();
            result.error = ErrorMessageOf(e);
        }
        return result;
    }
};

ArticleBlobs::ArticleBlobs(const CentralDatabase& database, QObject* parent)
    : QObject(parent), m_database(database) {}

void ArticleBlobs::connectAhead() {
    m_host.readyAhead(m_database.params());
}

ArticleBlobs::~ArticleBlobs() = default;

const ArticleNotesAndPicture* ArticleBlobs::find(qint64 id) const {
    const auto found = m_read.constFind(id);
    return found == m_read.constEnd() ? nullptr : &*found;
}

void ArticleBlobs::request(qint64 id) {
    if (m_read.contains(id) || m_asked.contains(id))
        return;
    m_asked.insert(id);
    m_pending.append(id);
    // A queued dispatch, or the finished call of the read under way, picks this id up from
    // m_pending.
    if (m_dispatchDue || m_reading)
        return;
    // Every cell of a paint asks before the window's thread comes back to its events: they all
    // go in one statement.
    m_dispatchDue = true;
    QMetaObject::invokeMethod(this, &ArticleBlobs::dispatch, Qt::QueuedConnection);
}

void ArticleBlobs::forget() {
    // A read already running keeps m_reading set; finished then sees the old generation and
    // discards its rows.
    ++m_generation;
    m_read.clear();
    m_pending.clear();
    m_asked.clear();
}

void ArticleBlobs::keep(const QHash<qint64, ArticleNotesAndPicture>& articles) {
    QList<qint64> ids;
    for (auto article = articles.cbegin(); article != articles.cend(); ++article) {
        m_read.insert(article.key(), article.value());
        m_pending.removeOne(article.key());
        m_asked.remove(article.key());
        ids << article.key();
    }
    if (!ids.isEmpty())
        Q_EMIT arrived(ids);
}

void ArticleBlobs::dispatch() {
    m_dispatchDue = false;
    if (m_reading || m_pending.isEmpty())
        return;
    // With 120 ids pending, three reads follow one another: 50, 50, then 20.
    const QList<qint64> ids = m_pending.mid(0, kBatch);
    m_pending.remove(0, ids.size());
    m_reading = true;
    QMetaObject::invokeMethod(m_host.reader(), [this, reader = m_host.reader(),
                                                link = m_host.link(), params = m_database.params(),
                                                ids, generation = m_generation] {
        reader->use(params);
        const Result result = reader->read(ids);
        // Checking link->gone and posting back both happen under the link's mutex.
        const std::lock_guard lock(link->mutex);
        if (!link->gone)
            QMetaObject::invokeMethod(
                this, [this, generation, ids, result] { finished(generation, ids, result); },
                Qt::QueuedConnection);
    });
}

void ArticleBlobs::finished(quint64 generation, const QList<qint64>& ids, const Result& result) {
    m_reading = false;
    if (generation == m_generation) {
        for (const qint64 id : ids) {
            m_asked.remove(id);
            // An id the server did not return is stored empty, so find no longer gives null for it
            // and it is not asked for again.
            m_read.insert(id, result.found.value(id));
        }
        // The cells stay empty; the next page asks again. Nothing else of the window waits for
        // these reads, so the failure is not put in front of the user: the next statement that
        // fails the same way is.
        if (!result.error.isEmpty())
            WriteErrorLog(u"Lettura delle note e delle immagini non riuscita\r\n"_s + result.error);
        Q_EMIT arrived(ids);
    }
    // Runs in every case, a discarded result included, so the ids queued meanwhile are read.
    dispatch();
}
