#include "../search/ShopFixture.h"
#include "forms/ArticleGrid.h"
#include "shop/ArticleTableModel.h"
#include "support/Await.h"
#include "support/ScriptedNotices.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

// Stands in for the system's picture viewer: keeps what it was asked to open and the file's
// bytes at that moment.
class Viewer : public QObject {
    Q_OBJECT

public:
    QList<QByteArray> opened;
    QStringList paths;

public Q_SLOTS:
    void open(const QUrl& url) {
        paths << url.toLocalFile();
        QFile file(url.toLocalFile());
        opened << (file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
    }
};

} // namespace

// The full-size picture of an article from the grid of the real window, fetched from a real FTP
// server: by mouse and key, never for another column, and the row of the order in review.
class tst_PictureWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<ShopFixture> m_shop;
    Viewer m_viewer;

    TFMain& signIn() {
        TFMain& w = m_shop->startAndSearch(u"EditDescrizione"_s, u"ZZFOTO"_s);
        w.activateWindow();
        if (!QTest::qWaitForWindowActive(&w))
            qFatal("the main window is not active");
        return w;
    }

    static qint64 idArtDep(const DataSet& shown, int row) {
        return shown.row(row).at(shown.fieldIndex(u"IDARTDEP"_s)).toLongLong();
    }

    // The picture the FTP service holds for an article: its number, so each one differs.
    QByteArray served(qint64 article) const { return "JPEG of " + QByteArray::number(article); }

    int retrievals() const { return int(m_shop->ftp().log().count(u"RETR "_s)); }

private Q_SLOTS:
    void initTestCase() {
        m_shop = std::make_unique<ShopFixture>(20);
        DataSet rows;
        Await(m_shop->central().runAsync(
            u"UPDATE ArtGen SET Descrizione='ZZFOTO ' || ID WHERE ID <= 3"_s, rows));
        Await(m_shop->central().runAsync(u"SELECT IdArtDep FROM ArtGen WHERE ID <= 3"_s, rows));
        const QDir pictures(m_shop->ftp().rootDir() + u"/DbTravilo/ArtImmagini_2293"_s);
        for (rows.first(); !rows.eof(); rows.next()) {
            const qint64 article = rows.asInteger(u"IdArtDep"_s);
            QFile file(pictures.filePath(QString::number(article) + u".jpg"_s));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(served(article));
        }
        QDesktopServices::setUrlHandler(u"file"_s, &m_viewer, "open");
    }
    void cleanupTestCase() {
        QDesktopServices::unsetUrlHandler(u"file"_s);
        m_shop.reset();
    }

    // A click and then Space: each opens the picture of its own row, the second over the first.
    void pictureOfTheRow() {
        ScriptedNotices notices;
        TFMain& w = signIn();
        const DataSet& page = pageQuery(w);
        QCOMPARE(page.recordCount(), 3);
        m_viewer.opened.clear();
        m_viewer.paths.clear();

        ShopFixture::useCell(w, 1, ArticleColumn::Immagine, Qt::Key_unknown);
        QTRY_COMPARE(m_viewer.opened.size(), 1);
        QCOMPARE(m_viewer.opened.at(0), served(idArtDep(page, 1)));
        QCOMPARE(m_viewer.paths.at(0), QCoreApplication::applicationDirPath() + u"/ImgTmp.jpg"_s);

        ShopFixture::useCell(w, 2, ArticleColumn::Immagine, Qt::Key_Space);
        QTRY_COMPARE(m_viewer.opened.size(), 2);
        QCOMPARE(m_viewer.opened.at(1), served(idArtDep(page, 2)));

        // Another column asks nothing of the FTP service (its log may trail the transfer a bit).
        QTest::qWait(500);
        const int before = retrievals();
        ShopFixture::useCell(w, 0, ArticleColumn::Descrizione, Qt::Key_unknown);
        QTest::qWait(500);
        QCOMPARE(retrievals(), before);
        QCOMPARE(m_viewer.opened.size(), 2);
        QVERIFY(notices.notices.isEmpty() ||
                notices.notices.at(0).kind == NoticeKind::Info); // the credentials notice
    }

    // While the cart is reviewed, the picture is the one of the clicked row of the order.
    void pictureOfTheReviewRow() {
        DataSet none;
        Await(m_shop->central().runAsync(u"DELETE FROM CliLib_CarrelloArt WHERE IdCliLib=5001"_s,
                                         none));
        Await(m_shop->central().runAsync(
            u"INSERT INTO CliLib_CarrelloArt(IdCliLib, IdArtDep, Quantita) "
            u"SELECT 5001, IdArtDep, 1 FROM ArtGen WHERE ID IN (2, 3)"_s,
            none));
        ScriptedNotices notices;
        TFMain& w = signIn();
        BtnConfermaCarrello(w)->click();
        QVERIFY(OperationEnds(w));
        QVERIFY(DsArtGen(w)->reviewMode());
        const DataSet& review = reviewTable(w);
        QCOMPARE(review.recordCount(), 2);
        m_viewer.opened.clear();
        ShopFixture::useCell(w, 1, ArticleColumn::Immagine, Qt::Key_Return);
        QTRY_COMPARE(m_viewer.opened.size(), 1);
        QCOMPARE(m_viewer.opened.at(0), served(idArtDep(review, 1)));
        Await(m_shop->central().runAsync(u"DELETE FROM CliLib_CarrelloArt WHERE IdCliLib=5001"_s,
                                         none));
    }
};

QTEST_MAIN(tst_PictureWindow)
#include "tst_picturewindow.moc"
