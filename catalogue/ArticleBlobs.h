#pragma once

#include "catalogue/ReaderHost.h"
#include "data/FbClient.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <memory>

class CentralDatabase;

// The notes and the picture of one article.
struct ArticleNotesAndPicture {
    QString note;
    QByteArray picture;
};

// The notes and picture of the current row of `rows`, which ArticleQuery::ArticleBlobsStatement
// returned.
ArticleNotesAndPicture NotesAndPictureOf(const DataSet& rows);

// The notes and pictures of the articles a grid shows. A page is opened without them: over the
// Internet every blob of a page costs two exchanges with the server, two hundred for a page of a
// hundred articles, while a window shows a dozen rows. A cell asks for its article when it is
// first shown; the requests of one paint go to the server together, in one statement that brings
// them with its rows, on a connection of its own in a thread of its own, so that the window never
// waits for it and shows an empty cell meanwhile.
//
// They are read by the article's key, not by the blob keys the page's rows carry: a blob key
// stays readable after its statement's transaction has ended only until the row's picture or note
// is replaced and the old version collected ("BLOB not found"). What arrives is what the server
// holds at the time of the read.
class ArticleBlobs : public QObject {
    Q_OBJECT

public:
    // Reads with the connection settings of `database`, as they are at each read.
    explicit ArticleBlobs(const CentralDatabase& database, QObject* parent = nullptr);
    // Closes the connection, after the read under way if it ends soon; one that does not (a
    // connect to a host that never answers) is left to end on its own.
    ~ArticleBlobs() override;

    // The article's notes and picture once they have been read, null before. An article the
    // server no longer has, or whose read failed, has them empty.
    const ArticleNotesAndPicture* find(qint64 id) const;
    // Connects the reading side in the background, if it is not: a search about to run then finds
    // it ready for the notes and pictures of its first page.
    void connectAhead();
    // Asks for the article's notes and picture, unless they are read or asked for already.
    void request(qint64 id);
    // Forgets what was read and asked for: the next page shows what the server holds then.
    void forget();
    // Takes the notes and pictures of `articles`, read elsewhere for the page shown now, as if
    // they had been read here.
    void keep(const QHash<qint64, ArticleNotesAndPicture>& articles);
    // True while requests wait or a read runs.
    bool busy() const noexcept { return m_reading || m_dispatchDue || !m_pending.isEmpty(); }

    // Articles read by one statement at most.
    static constexpr int kBatch = 50;

Q_SIGNALS:
    // The notes and pictures of `ids` are there to be found (empty for the failed ones).
    void arrived(const QList<qint64>& ids);

private:
    struct Result {
        QHash<qint64, ArticleNotesAndPicture> found;
        QString error; // empty when the read succeeded
    };
    class Reader;

    void dispatch();
    void finished(quint64 generation, const QList<qint64>& ids, const Result& result);

    const CentralDatabase& m_database;
    QHash<qint64, ArticleNotesAndPicture> m_read;
    QList<qint64> m_pending;
    QSet<qint64> m_asked; // pending or being read
    quint64 m_generation = 0;
    bool m_reading = false;
    bool m_dispatchDue = false;
    // Last, so that it ends first: no read tells this object once its members go.
    ReaderHost<Reader> m_host;
};
