#pragma once

#include "catalogue/ArticleBlobs.h"
#include "catalogue/ReaderHost.h"
#include "data/DataSet.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>

class CentralDatabase;

// How long a copy of a page may stand for the page: other sessions change prices, availabilities
// and the catalogue itself, so a copy read longer ago than this is read again rather than shown.
inline constexpr std::chrono::milliseconds kPageCopyLife{30'000};

// A page of articles as its page statement returned it, kept to be shown again without sending
// the statement: the columns and rows of the result (no calculated fields), the notes and
// pictures of its first rows, those a window shows, and when the statement was sent.
struct PageCopy {
    using Clock = std::chrono::steady_clock;
    QList<Field> fields;
    QList<DataSet::Row> rows;
    QHash<qint64, ArticleNotesAndPicture> notesAndPictures;
    Clock::time_point readAt;
};

// The page query's result as a copy: its columns and rows, without the calculated fields, read by
// a statement sent at `readAt`.
PageCopy CopyOfPage(const DataSet& page, PageCopy::Clock::time_point readAt);

// The pages around the one shown, read before the user asks for them, so that a page button
// shows its page at once. A page is read with the statement the page query would send for it,
// then the notes and pictures of its first rows, on a connection of its own in a thread of its
// own, in a read-only transaction kept open as the central connection's reads are: the user's
// waits and their stop button know nothing of it, and the session's connections never see it.
//
// The same connection counts the articles of a listing while the session reads its first page on
// the central connection: the count goes out beside the page, and the session awaits it under its
// wait window (see ShopSession::countArrives).
//
// The copies are known by their statement text, which names the search, the sort, the customer,
// the cart, the rows per page and the page. A read that fails is given up: the page is read as
// usual when the user asks for it, and tells its failure then.
//
// A copy stands for its page for its life alone (kPageCopyLife): an older one is found no more.
// So that a page button still shows its page at once after the user has looked at a page for
// longer than that, the copies kept are read again once two thirds of their life have gone, at
// the first key or mouse event from then on: while the user works, a copy is renewed before it
// ends; a program left alone sends nothing, and its copies end, until the user comes back.
class PageReadAhead : public QObject {
    Q_OBJECT

public:
    // Reads with the connection settings of `database`, as they are at each read; a copy stands
    // for its page for `life` after its statement was sent.
    explicit PageReadAhead(const CentralDatabase& database,
                           std::chrono::milliseconds life = kPageCopyLife,
                           QObject* parent = nullptr);
    // Closes the connection as the notes and pictures reader closes its own (EndReaderThread).
    ~PageReadAhead() override;
    PageReadAhead(const PageReadAhead&) = delete;
    PageReadAhead& operator=(const PageReadAhead&) = delete;

    // Reads the page that `sql` opens in the background, unless a read of it is under way or its
    // copy is kept and not yet due to be read again. If `sql` is still among those wanted, its
    // rows are kept as its copy as soon as they arrive, and the copy with the notes and pictures
    // once those have arrived too.
    void read(const QString& sql);
    // True while the page that `sql` opens is being read, until its copy is kept whole or its read
    // has failed.
    bool reading(const QString& sql) const { return m_reading.contains(sql); }
    // The copy of the page that `sql` opens; null when none is kept, or the one kept has outlived
    // its life. While the page is still being read, a copy is its rows alone.
    const PageCopy* find(const QString& sql) const;
    // Keeps `copy` as the page that `sql` opens.
    void keep(const QString& sql, PageCopy copy);
    // The copies kept and the reads wanted from now on are those of `sqls` alone.
    void keepOnly(const QStringList& sqls);
    // Drops every copy, and whatever the reads under way bring.
    void forget();
    // Drops what a cart write of the depot article `idArtDep` may have changed: a page shows the
    // cart's quantity and the price for it on the rows of that article alone, so the copies that
    // list it go, and whatever the reads under way bring, which may have read it before the write.
    void forgetArticle(qint64 idArtDep);

    // Connects the reading side in the background, if it is not: a listing about to be counted
    // then finds it ready.
    void connectAhead();

    // What a count brought: the number its statement returned, or what it failed with.
    struct Count {
        qint64 value = 0;
        std::exception_ptr failure;
    };
    // Sends the count statement `sql` (one row, one number) on the reading connection, after the
    // reads handed to it before. Whatever a count handed earlier brings is dropped.
    void count(const QString& sql);
    // The count asked for last, once it has arrived; none while it runs, and after dropCount.
    const std::optional<Count>& counted() const noexcept { return m_counted; }
    // True from count until its answer has arrived or it was dropped.
    bool counting() const noexcept { return m_counting; }
    // Nobody waits for the count under way any more (the user stopped the wait, the program
    // closes): the call is cut at once, its answer dropped, and the connection made anew by the
    // next read.
    void dropCount();

Q_SIGNALS:
    // What reading() or counting() says may have changed: rows kept, a read or a count ended or
    // dropped. What awaits either looks again then.
    void changed();

protected:
    // A key or mouse event while copies wait to be read again: they are read now.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Result {
        PageCopy copy;
        QString error; // empty when the read succeeded
    };
    class Reader;

    void rowsArrived(quint64 generation, const QString& sql, const PageCopy& rows);
    void finished(quint64 generation, const QString& sql, const Result& result);
    void countFinished(quint64 generation, const Count& count);
    // Sends the read of `sql`, whose copy replaces the one kept when it arrives.
    void startRead(const QString& sql);
    // True once two thirds of the copy's life have gone by: it is read again at the next chance.
    bool due(const PageCopy& copy, PageCopy::Clock::time_point now) const;
    // The renewal timer set for the copy kept and wanted that comes due first, if no read of it
    // is under way.
    void planRenewal();
    // The copies come due: they are read again at the user's next key or mouse event.
    void renewalDue();
    void renewDue();

    const CentralDatabase& m_database;
    const std::chrono::milliseconds m_life;
    QHash<QString, PageCopy> m_copies;
    QStringList m_wanted;
    QSet<QString> m_reading;
    quint64 m_generation = 0;
    // The count asked for last: its number, its answer, and whether it runs.
    quint64 m_countGeneration = 0;
    std::optional<Count> m_counted;
    bool m_counting = false;
    // Set for the count under way once it was dropped: the read cut is not made again.
    std::shared_ptr<std::atomic<bool>> m_countDropped;
    QTimer m_renewal;
    // Set while the copies come due wait for the user's next key or mouse event.
    bool m_awaitingUser = false;
    // Last, so that it ends first: no read tells this object once its members go.
    ReaderHost<Reader> m_host;
};
