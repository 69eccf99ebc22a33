#include "ShopFixture.h"
#include "cart/CartEntry.h"
#include "catalogue/ArticleQuery.h"
#include "catalogue/PageReadAhead.h"
#include "catalogue/SearchCondition.h"
#include "forms/ArticleGrid.h"
#include "forms/InputQuantita.h"
#include "forms/WaitWindow.h"
#include "shop/ArticleTableModel.h"
#include "support/Await.h"
#include "support/SameRows.h"
#include "support/SavedArticle.h"
#include "support/ScriptedNotices.h"
#include "support/WhenOpen.h"
#include "support/WhenStopOffered.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

// The reads of the program's central connection, as the server counts them: every record its
// statements read. The grid's notes and pictures reader and the pages' read-ahead, connections
// of their own that keep their one statement (ArticleQuery::ArticleBlobsStatement) prepared, are
// left out, as the test's own connection is. The server takes its monitoring snapshot once per
// transaction: every count runs in a transaction of its own.
const QString kProgramReadsStatement = QStringLiteral(
    "SELECT COALESCE(SUM(R.MON$RECORD_SEQ_READS + R.MON$RECORD_IDX_READS), 0) "
    "FROM MON$ATTACHMENTS A JOIN MON$RECORD_STATS R ON R.MON$STAT_ID = A.MON$STAT_ID "
    "WHERE A.MON$SYSTEM_FLAG = 0 AND A.MON$ATTACHMENT_ID <> CURRENT_CONNECTION AND NOT EXISTS "
    "(SELECT 1 FROM MON$STATEMENTS S WHERE S.MON$ATTACHMENT_ID = A.MON$ATTACHMENT_ID AND "
    "S.MON$SQL_TEXT CONTAINING 'AS NoteBlob')");

constexpr qint64 kCartOwner = 5001; // the cart of customer 1001 in the kit
constexpr int kRows = 10;

// The life of a copy in the tests that let one age: short, so that they wait little.
constexpr std::chrono::milliseconds kShortLife{1000};
// Long enough for the renewal of a copy on a busy machine to be sent before it ends.
constexpr std::chrono::milliseconds kRenewedLife{3000};

// Types `quantity` into the next quantity dialog and confirms it.
void answerQuantity(qint64 quantity) {
    auto* poll = new QTimer();
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, quantity] {
        auto* dialog = OpenWindow<TFInputQuantita>(u"FInputQuantita"_s);
        if (!dialog)
            return;
        poll->stop();
        poll->deleteLater();
        auto* edit = dialog->findChild<QLineEdit*>(u"EditQuantita"_s);
        edit->selectAll();
        QTest::keyClicks(edit, QString::number(quantity));
        QTest::keyClick(edit, Qt::Key_Return);
    });
    poll->start();
}

} // namespace

// The pages beside the one shown, read ahead on a real server: a page button shows them without
// a statement on the program's connection, and shows what the server holds; whatever changes
// the pages drops them; a server that stops answering or goes while they are read costs nothing
// more than the page read as usual.
class tst_ReadAhead : public QObject {
    Q_OBJECT

    std::unique_ptr<ShopFixture> m_shop;

    TFMain& search(const QString& words) {
        return m_shop->startAndSearch(u"EditDescrizione"_s, words, u"1001"_s, {}, kRows);
    }

    qint64 programReads() {
        return m_shop->centralRows(kProgramReadsStatement).row(0).at(0).toLongLong();
    }

    // Page `page` of the articles described `words`, sorted by `order` (a sort key of the
    // search dialog), as the server returns it for customer 1001 and its cart.
    DataSet serverPage(const QString& words, int page, const QString& order = u"DESCRIZIONE"_s) {
        SearchCriteria criteria;
        criteria.descrizione = words;
        const QString where = u"WHERE "_s + BuildSearchCondition(criteria).where;
        DataSet rows;
        rows.setReadsBlobs(false);
        Await(m_shop->central().runAsync(
            ArticleQuery::SearchPageStatement(where, order, kCartOwner, 1001, kRows, page), rows));
        return rows;
    }

    // The page the grid shows holds the rows of `server`, column by column.
    static void showsRowsOf(const TFMain& w, const DataSet& server) {
        CompareRows(pageQuery(w), server);
    }

    // What the user was warned of or shown as an error, leaving out the credentials notice.
    static QStringList problems(const ScriptedNotices& notices) {
        QStringList texts;
        for (const auto& notice : notices.notices) {
            if (notice.kind != NoticeKind::Info)
                texts << notice.text;
        }
        return texts;
    }

    static QString pageLabel(const TFMain& w) { return LabelCountPag(w)->text(); }
    static int rows(const TFMain& w) { return DsArtGen(w)->rowCount(); }

    static void press(QAbstractButton* button) {
        button->click();
        QVERIFY(OperationEnds(*button->window()));
    }

    // The ID (the catalogue's key) of the first article of page 2 of ZZTRENTA.
    qint64 firstOfPageTwo() {
        const DataSet page = serverPage(u"ZZTRENTA"_s, 2);
        return page.row(0).at(page.fieldIndex(u"ID"_s)).toLongLong();
    }

    // Article `id` put back as it is now once the test is over.
    std::unique_ptr<SavedArticle> saved(qint64 id) {
        return std::make_unique<SavedArticle>(
            [this](const QString& sql) { return m_shop->centralRows(sql); }, id);
    }

    // The user moves the mouse over the grid now and then for `span`.
    static void keepUserActive(TFMain& w, std::chrono::milliseconds span) {
        QElapsedTimer clock;
        clock.start();
        int step = 0;
        while (clock.elapsed() < span.count()) {
            QTest::mouseMove(DbGrid(w)->viewport(), QPoint(20 + step % 40, 20 + step % 30));
            ++step;
            QTest::qWait(100);
        }
    }

    // Runs `act` once, as the grid first shows a page with rows from now on: before the session
    // reads ahead the pages beside it.
    static QMetaObject::Connection asPageShows(const TFMain& w, bool& done,
                                               std::function<void()> act) {
        return QObject::connect(DsArtGen(w), &QAbstractItemModel::modelReset, DsArtGen(w),
                                [&w, &done, act] {
                                    if (done || rows(w) == 0)
                                        return;
                                    done = true;
                                    act();
                                });
    }

private Q_SLOTS:
    void initTestCase() {
        m_shop = std::make_unique<ShopFixture>(60);
        m_shop->centralRows(u"UPDATE ArtGen SET Descrizione='ZZTRENTA' WHERE ID > 25 AND ID <= "
                            u"55"_s);
    }
    void cleanupTestCase() { m_shop.reset(); }
    void init() {
        m_shop->fillCart({}, {});
        m_shop->setPageCopyLife(kPageCopyLife);
    }

    // Next and back: the pages come from the copies, with no statement on the program's
    // connection, and hold what the server returns for them, with the labels of every page.
    void pagesFromTheCopies() {
        ScriptedNotices notices;
        TFMain& w = search(u"ZZTRENTA"_s);
        showsRowsOf(w, serverPage(u"ZZTRENTA"_s, 1));
        press(BtnNextPage(w));
        QCOMPARE(pageLabel(w), u"Pagina 2/3"_s);
        showsRowsOf(w, serverPage(u"ZZTRENTA"_s, 2));

        const qint64 reads = programReads();
        press(BtnNextPage(w));
        QCOMPARE(pageLabel(w), u"Pagina 3/3"_s);
        showsRowsOf(w, serverPage(u"ZZTRENTA"_s, 3));
        QCOMPARE(BtnNextPage(w)->isEnabled(), false);
        press(BtnPriorPage(w));
        QCOMPARE(pageLabel(w), u"Pagina 2/3"_s);
        showsRowsOf(w, serverPage(u"ZZTRENTA"_s, 2));
        QCOMPARE(programReads(), reads);
        QCOMPARE(problems(notices), QStringList());
    }

    // A quantity written through the cart cell drops the copies of the pages that list the
    // article: going back to its page reads it from the server, with the new quantity, while the
    // next page, which does not list it, still comes from its copy.
    void cartWriteDropsTheCopiesListingIt() {
        ScriptedNotices notices;
        TFMain& w = search(u"ZZTRENTA"_s);
        press(BtnNextPage(w));
        press(BtnPriorPage(w));
        const qint64 article =
            pageQuery(w).row(0).at(pageQuery(w).fieldIndex(u"IDARTDEP"_s)).toLongLong();
        const qint64 minimum =
            pageQuery(w).row(0).at(pageQuery(w).fieldIndex(u"QMINACQ"_s)).toLongLong();
        answerQuantity(std::max<qint64>(minimum, 1));
        ShopFixture::useCell(w, 0, ArticleColumn::Carrello, Qt::Key_unknown);
        QTRY_VERIFY(!OpenWindow<TFInputQuantita>(u"FInputQuantita"_s));
        QVERIFY(OperationEnds(w));
        QCOMPARE(problems(notices), QStringList());
        QVERIFY(m_shop->storedCart().contains(article));

        qint64 reads = programReads();
        press(BtnNextPage(w));
        QCOMPARE(programReads(), reads);
        showsRowsOf(w, serverPage(u"ZZTRENTA"_s, 2));
        press(BtnPriorPage(w));
        QVERIFY(programReads() > reads);
        showsRowsOf(w, serverPage(u"ZZTRENTA"_s, 1));
        QCOMPARE(pageQuery(w).row(0).at(pageQuery(w).fieldIndex(u"QUANTITA"_s)).toLongLong(),
                 m_shop->storedCart().at(article));
        QCOMPARE(problems(notices), QStringList());
    }

    // What another session changes on the server under a page read ahead: a price, an
    // availability, the article itself.
    void changeUnderTheCopy_data() {
        QTest::addColumn<QString>("change");
        QTest::newRow("price") << u"UPDATE ArtGen SET PrezzoListino=PrezzoListino+7 WHERE ID=%1"_s;
        QTest::newRow("availability")
            << u"UPDATE ArtGen SET QDisponibile=IIF(QDisponibile>0, 0, 25), QDisponibile48H=0 "
               u"WHERE ID=%1"_s;
        QTest::newRow("deleted") << u"DELETE FROM ArtGen WHERE ID=%1"_s;
    }

    // A copy that has outlived its life while the user did nothing is not shown: the press reads
    // the page from the server, with what another session changed there since the copy was read.
    void changeUnderTheCopy() {
        QFETCH(QString, change);
        ScriptedNotices notices;
        m_shop->setPageCopyLife(kShortLife);
        TFMain& w = search(u"ZZTRENTA"_s);
        // Page 2 shown and left: its copy is kept for the next press.
        press(BtnNextPage(w));
        press(BtnPriorPage(w));
        const DataSet before = serverPage(u"ZZTRENTA"_s, 2);
        const qint64 article = firstOfPageTwo();
        const auto putBack = saved(article);
        m_shop->centralRows(change.arg(article));
        QTest::qWait(static_cast<int>(kShortLife.count() * 3 / 2));

        const qint64 reads = programReads();
        press(BtnNextPage(w));
        const DataSet after = serverPage(u"ZZTRENTA"_s, 2);
        QVERIFY(before.row(0) != after.row(0));
        QVERIFY(programReads() > reads);
        showsRowsOf(w, after);
        QCOMPARE(problems(notices), QStringList());
    }

    // While the user works on a page longer than a copy's life, the copies are read again before
    // they end: the press still shows its page without a statement on the program's connection,
    // and the page shows what the server holds, here without an article deleted meanwhile.
    void copyRenewedWhileTheUserWorks() {
        ScriptedNotices notices;
        m_shop->setPageCopyLife(kRenewedLife);
        TFMain& w = search(u"ZZTRENTA"_s);
        press(BtnNextPage(w));
        press(BtnPriorPage(w));
        const qint64 article = firstOfPageTwo();
        const auto putBack = saved(article);
        m_shop->centralRows(u"DELETE FROM ArtGen WHERE ID="_s + QString::number(article));
        keepUserActive(w, kRenewedLife + std::chrono::milliseconds(500));

        const qint64 reads = programReads();
        press(BtnNextPage(w));
        const qint64 readsAfter = programReads();
        const DataSet after = serverPage(u"ZZTRENTA"_s, 2);
        QCOMPARE(readsAfter, reads);
        showsRowsOf(w, after);
        const qsizetype id = pageQuery(w).fieldIndex(u"ID"_s);
        for (qsizetype row = 0; row < pageQuery(w).recordCount(); ++row)
            QVERIFY(pageQuery(w).row(row).at(id).toLongLong() != article);
        QCOMPARE(problems(notices), QStringList());
    }

    // A quantity put in for an article that another session deleted after the page was read,
    // through the cart cell or typed into the grid, writes no cart row: the user is told, and the
    // page is read again, without it.
    void quantityForADeletedArticle_data() {
        QTest::addColumn<bool>("typed");
        QTest::newRow("cart cell") << false;
        QTest::newRow("typed") << true;
    }
    void quantityForADeletedArticle() {
        QFETCH(bool, typed);
        ScriptedNotices notices;
        TFMain& w = search(u"ZZTRENTA"_s);
        const DataSet& page = pageQuery(w);
        const qint64 id = page.row(0).at(page.fieldIndex(u"ID"_s)).toLongLong();
        const qint64 article = page.row(0).at(page.fieldIndex(u"IDARTDEP"_s)).toLongLong();
        const qint64 quantity =
            std::max<qint64>(page.row(0).at(page.fieldIndex(u"QMINACQ"_s)).toLongLong(), 1);
        const auto putBack = saved(id);
        m_shop->centralRows(u"DELETE FROM ArtGen WHERE ID="_s + QString::number(id));

        if (typed) {
            const QString text = QString::number(quantity);
            DbGrid(w)->setFocus();
            DbGrid(w)->setCurrentIndex(
                DsArtGen(w)->index(0, ArticleTableModel::indexOf(ArticleColumn::Quantita)));
            QTest::keyClick(DbGrid(w), text.at(0).toLatin1());
            QLineEdit* editor = nullptr;
            QTRY_VERIFY((editor = CellEditor(*DbGrid(w))) != nullptr);
            QTest::keyClicks(editor, text.mid(1));
            QTest::keyClick(editor, Qt::Key_Return);
            QTest::keyClick(DbGrid(w), Qt::Key_Down);
        } else {
            answerQuantity(quantity);
            ShopFixture::useCell(w, 0, ArticleColumn::Carrello, Qt::Key_unknown);
            QTRY_VERIFY(!OpenWindow<TFInputQuantita>(u"FInputQuantita"_s));
        }
        QVERIFY(OperationEnds(w));
        QVERIFY(m_shop->storedCart().empty());
        QCOMPARE(problems(notices), QStringList{ArticleGoneWarning(article)});
        showsRowsOf(w, serverPage(u"ZZTRENTA"_s, 1));
    }

    // A sort drops the copies: the next page is the server's in the new order.
    void sortDropsTheCopies() {
        ScriptedNotices notices;
        TFMain& w = search(u"ZZTRENTA"_s);
        press(BtnNextPage(w));
        Await(m_shop->session().sortBy(ArticleColumn::IdArtDep));
        QCOMPARE(pageLabel(w), u"Pagina 1/3"_s);
        showsRowsOf(w, serverPage(u"ZZTRENTA"_s, 1, u"IDARTDEP"_s));
        press(BtnNextPage(w));
        showsRowsOf(w, serverPage(u"ZZTRENTA"_s, 2, u"IDARTDEP"_s));
        QCOMPARE(problems(notices), QStringList());
    }

    // The server stops answering as page 2 shows, while the next page is read ahead. A press
    // that awaits that read offers the stop after a while; the stop ends the user's wait alone,
    // as a page statement's stop ends: its warning, the page where it was. The read goes on,
    // and once the server answers again the next press shows its page without a statement.
    void stopDuringTheOverlappedWait() {
        ScriptedNotices notices;
        TFMain& w = search(u"ZZTRENTA"_s);
        bool frozen = false;
        const QMetaObject::Connection freezing =
            asPageShows(w, frozen, [this] { m_shop->server().freeze(true); });
        press(BtnNextPage(w));
        disconnect(freezing);
        QVERIFY(frozen);
        QCOMPARE(pageLabel(w), u"Pagina 2/3"_s);
        {
            const WhenStopOffered stop([] { FAttendere->BtnInterrompi->click(); });
            press(BtnNextPage(w));
            QVERIFY(stop.offered);
        }
        m_shop->server().freeze(false);
        QCOMPARE(notices.texts(NoticeKind::Warning),
                 QStringList{u"Operazione interrotta dall'utente."_s});
        QCOMPARE(pageLabel(w), u"Pagina 2/3"_s);
        showsRowsOf(w, serverPage(u"ZZTRENTA"_s, 2));

        const qint64 reads = programReads();
        press(BtnNextPage(w));
        QCOMPARE(pageLabel(w), u"Pagina 3/3"_s);
        showsRowsOf(w, serverPage(u"ZZTRENTA"_s, 3));
        QCOMPARE(programReads(), reads);
        QCOMPARE(problems(notices), QStringList{u"Operazione interrotta dall'utente."_s});
    }

    // The count of a listing on the readers' connection brings its number. One dropped while the
    // server does not answer (the user stopped its wait) is nobody's: what it brings later
    // changes nothing, and the next count brings its own number once the server answers again.
    void droppedCountChangesNothing() {
        PageReadAhead ahead(m_shop->central());
        SearchCriteria criteria;
        criteria.descrizione = u"ZZTRENTA"_s;
        const QString thirty =
            ArticleQuery::CountStatement(u"WHERE "_s + BuildSearchCondition(criteria).where, false);
        const QString all = ArticleQuery::CountStatement(QString(), false);
        ahead.count(thirty);
        QVERIFY(ahead.counting());
        QTRY_VERIFY(!ahead.counting());
        QVERIFY(ahead.counted() && !ahead.counted()->failure);
        QCOMPARE(ahead.counted()->value, 30);

        m_shop->server().freeze(true);
        ahead.count(all);
        ahead.dropCount();
        QVERIFY(!ahead.counting());
        QVERIFY(!ahead.counted());
        ahead.count(thirty);
        m_shop->server().freeze(false);
        QTRY_VERIFY(!ahead.counting());
        QVERIFY(ahead.counted() && !ahead.counted()->failure);
        QCOMPARE(ahead.counted()->value, 30);
    }

    // The server goes while the next page is read ahead: nothing is said, nothing of that read is
    // shown, and the next press reads the page from the server that came back.
    void serverLostWhileReadingAhead() {
        ScriptedNotices notices;
        TFMain& w = search(u"ZZTRENTA"_s);
        bool frozen = false;
        const QMetaObject::Connection freezing =
            asPageShows(w, frozen, [this] { m_shop->server().freeze(true); });
        press(BtnNextPage(w));
        disconnect(freezing);
        QVERIFY(frozen);
        m_shop->server().kill();
        m_shop->server().restart();
        QCOMPARE(problems(notices), QStringList());
        QCOMPARE(pageLabel(w), u"Pagina 2/3"_s);

        press(BtnNextPage(w));
        QCOMPARE(pageLabel(w), u"Pagina 3/3"_s);
        showsRowsOf(w, serverPage(u"ZZTRENTA"_s, 3));
        QCOMPARE(problems(notices), QStringList());
    }
};

QTEST_MAIN(tst_ReadAhead)
#include "tst_readahead.moc"
