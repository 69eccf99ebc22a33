#include "forms/ArticleGrid.h"
#include "search/ShopFixture.h"
#include "shop/ArticleTableModel.h"
#include "support/Await.h"
#include "support/ScriptedNotices.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Kills the server when the wait window of a page load shows: the page's statement then runs on
// a dead server.
class KillOnWaitWindow : public QObject {
public:
    explicit KillOnWaitWindow(FirebirdServer& server) : m_server(server) {
        qApp->installEventFilter(this);
    }
    ~KillOnWaitWindow() override { qApp->removeEventFilter(this); }

    bool killed = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!killed && event->type() == QEvent::Show && watched->objectName() == u"FAttendere"_s) {
            m_server.kill();
            killed = true;
        }
        return false;
    }

private:
    FirebirdServer& m_server;
};

} // namespace

// The main window on a server that goes away and comes back: the search that meets the dead
// server tells the user, and the next search works in the same window.
class tst_LostServer : public QObject {
    Q_OBJECT

    std::unique_ptr<ShopFixture> m_shop;
    // Three pages of the twelve articles.
    static constexpr int kFiveRows = 5;

    static void search(TFMain& w, const QString& words) {
        ShopFixture::answerSearch(
            [words](QWidget& dialog) { ShopFixture::setBox(dialog, u"EditDescrizione"_s, words); });
        BtnRicerca(w)->click();
        QVERIFY(OperationEnds(w));
    }

private Q_SLOTS:
    void initTestCase() {
        m_shop = std::make_unique<ShopFixture>(30);
        DataSet none;
        Await(m_shop->central().runAsync(
            u"UPDATE ArtGen SET Descrizione='ZZPERSO' WHERE ID <= 12"_s, none));
        m_shop->central().disconnect();
    }
    void cleanupTestCase() { m_shop.reset(); }

    void killedBetweenSearches() {
        ScriptedNotices notices;
        TFMain& w = m_shop->startAndSearch(u"EditDescrizione"_s, u"ZZPERSO"_s);
        QCOMPARE(LabelCountRec(w)->text(), u"N. 12 articoli selezionati"_s);
        QVERIFY(notices.texts(NoticeKind::Error).isEmpty());

        m_shop->server().kill();
        LabelCountRec(w)->clear();
        search(w, u"ZZPERSO"_s);
        QCOMPARE(notices.texts(NoticeKind::Error).size(), 1);
        QVERIFY(LabelCountRec(w)->text().isEmpty());

        m_shop->server().restart();
        notices.notices.clear();
        search(w, u"ZZPERSO"_s);
        QCOMPARE(LabelCountRec(w)->text(), u"N. 12 articoli selezionati"_s);
        QCOMPARE(DsArtGen(w)->rowCount(), 10);
        QCOMPARE(notices.texts(NoticeKind::Error), QStringList());
    }

    // At five rows a page: the last page, which nothing has read ahead, is loaded from the server.
    void killedDuringAPageLoad() {
        ScriptedNotices notices;
        TFMain& w =
            m_shop->startAndSearch(u"EditDescrizione"_s, u"ZZPERSO"_s, u"1001"_s, {}, kFiveRows);
        QCOMPARE(LabelCountPag(w)->text(), u"Pagina 1/3"_s);
        {
            KillOnWaitWindow killer(m_shop->server());
            BtnLastPage(w)->click();
            QVERIFY(OperationEnds(w));
            QVERIFY(killer.killed);
        }
        // The wait window comes first in a page load: the cart owner's look-up, the load's first
        // statement, is the one that fails, and it ends the load.
        const QStringList failed = notices.texts(NoticeKind::Error);
        QCOMPARE(failed.size(), 1);
        QVERIFY2(failed.at(0).startsWith(u"Errore rilevato durante la query SQL:\rSELECT ID FROM "
                                         u"CliLib"_s),
                 qPrintable(failed.at(0)));

        m_shop->server().restart();
        notices.notices.clear();
        search(w, u"ZZPERSO"_s);
        QCOMPARE(LabelCountRec(w)->text(), u"N. 12 articoli selezionati"_s);
        QCOMPARE(LabelCountPag(w)->text(), u"Pagina 1/3"_s);
        BtnLastPage(w)->click();
        QVERIFY(OperationEnds(w));
        QCOMPARE(LabelCountPag(w)->text(), u"Pagina 3/3"_s);
        QCOMPARE(DsArtGen(w)->rowCount(), 2);
        QCOMPARE(notices.texts(NoticeKind::Error), QStringList());
    }

    // The server goes away after a page was read and before the grid asked for its notes and
    // pictures: the rows show with those cells empty, nothing is put in front of the user, and
    // the pictures of the next page come once the server is back.
    // At five rows a page, the last page and then the one before it are pages that nothing has
    // read ahead, with their notes and pictures.
    void killedBeforeThePicturesArrive() {
        ScriptedNotices notices;
        TFMain& w =
            m_shop->startAndSearch(u"EditDescrizione"_s, u"ZZPERSO"_s, u"1001"_s, {}, kFiveRows);
        // Every row of the first page has its notes and pictures, those the grid asked for among
        // them: no read is left under way. A notes cell has no value at all until they arrive.
        const int notes = ArticleTableModel::indexOf(ArticleColumn::Note);
        for (int row = 0; row < DsArtGen(w)->rowCount(); ++row)
            QTRY_VERIFY(DsArtGen(w)->index(row, notes).data(Qt::EditRole).isValid());
        // The grid is not painted, so it asks for nothing until it is shown again: the picture
        // the server holds for the first row does not arrive before the server goes.
        DbGrid(w)->hide();
        BtnLastPage(w)->click();
        QVERIFY(OperationEnds(w));
        QCOMPARE(LabelCountPag(w)->text(), u"Pagina 3/3"_s);
        DataSet picture;
        Await(m_shop->central().runAsync(
            u"SELECT Immagine FROM ArtGen WHERE ID="_s +
                pageQuery(w).row(0).at(pageQuery(w).fieldIndex(u"ID"_s)).toString(),
            picture));
        QVERIFY(!picture.isNull(u"Immagine"_s));
        m_shop->server().kill();

        // Shown, the grid asks for its rows; the read fails, and they arrive empty.
        QSignalSpy arrived(DsArtGen(w), &QAbstractItemModel::dataChanged);
        DbGrid(w)->show();
        QTRY_VERIFY_WITH_TIMEOUT(!arrived.isEmpty(), 20'000);
        QCOMPARE(arrived.first().at(0).value<QModelIndex>().row(), 0);
        QCOMPARE(DsArtGen(w)->rowCount(), 2);
        QVERIFY(DsArtGen(w)->thumbnail(0, QSize(40, 40)).isNull());
        QVERIFY(DsArtGen(w)
                    ->index(0, ArticleTableModel::indexOf(ArticleColumn::Note))
                    .data()
                    .toString()
                    .isEmpty());
        QCOMPARE(notices.texts(NoticeKind::Error), QStringList());

        m_shop->server().restart();
        BtnPriorPage(w)->click();
        QVERIFY(OperationEnds(w));
        QCOMPARE(LabelCountPag(w)->text(), u"Pagina 2/3"_s);
        QTRY_VERIFY_WITH_TIMEOUT(!DsArtGen(w)->thumbnail(0, QSize(40, 40)).isNull(), 20'000);
        DataSet stored;
        Await(m_shop->central().runAsync(
            u"SELECT Note FROM ArtGen WHERE ID="_s +
                pageQuery(w).row(0).at(pageQuery(w).fieldIndex(u"ID"_s)).toString(),
            stored));
        QCOMPARE(DsArtGen(w)
                     ->index(0, ArticleTableModel::indexOf(ArticleColumn::Note))
                     .data()
                     .toString(),
                 stored.asString(u"Note"_s));
        QCOMPARE(notices.texts(NoticeKind::Error), QStringList());
    }
};

QTEST_MAIN(tst_LostServer)
#include "tst_lostserver.moc"
