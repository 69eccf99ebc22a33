#include "cart/OrderHistory.h"
#include "catalogue/Favourites.h"
#include "data/CentralDatabase.h"
#include "data/DepotDatabase.h"
#include "data/ErrorLog.h"
#include "data/SqlLiterals.h"
#include "data/TIni.h"
#include "shop/ShopSession.h"
#include "support/Await.h"
#include "support/FirebirdServer.h"
#include "support/KitDatabases.h"
#include "support/RecordedNotices.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Stands in for the main window: answers the search dialog with the test's articles and keeps
// what it was asked to show.
class ListingView : public ShopView {
public:
    // The session's notices and what it offers to the clipboard.
    RecordedNotices notices;
    QCoro::Task<bool> notify(NoticeKind kind, QString text) override {
        return notices.notify(kind, std::move(text));
    }
    void copyForUser(const QString& text) override { notices.copyForUser(text); }

    void render(const ShopState& state, ShopState::Parts /*changed*/) override { shown = state; }
    void showWait(const QString& /*message*/) override {}
    void closeWait() override {}
    QCoro::Task<bool> askSearch(SearchCriteria& criteria, QString& searchOrder,
                                SearchShown /*shown*/) override {
        criteria.descrizione = u"ZZPREFERITO"_s;
        searchOrder = u"DESCRIZIONE"_s;
        co_return true;
    }
    QCoro::Task<bool> askQuantity(qint32& /*quantity*/) override { co_return false; }
    QCoro::Task<bool> askDeliveryDate(QDate& /*date*/) override { co_return false; }
    void emptyIdBoxes(bool /*customer*/, bool /*agent*/) override {}
    void focusCustomer() override {}
    void focusArticles() override {}
    // The test's settings name the servers: the dialog is never asked for.
    QCoro::Task<bool> askServerSettings() override { co_return false; }

    ShopState shown;
};

const Credentials kCustomer{u"1001"_s, {}, u"demo"_s};
const Credentials kAgent{u"1001"_s, u"501"_s, u"agente"_s};
const Credentials kOtherCustomer{u"1002"_s, {}, u"demo"_s};

constexpr int kArticles = 8; // articles ZZPREFERITO, IDs 1 to 8

} // namespace

// Favourites and regular articles through the shop session, on the kit's databases on a Firebird
// server of the test's own: stars written and read across sessions, by the customer and by the
// agent, listings counted and paged as searches, a server without the favourites' table, and the
// regular articles from order documents on the depot.
class tst_Favourites : public QObject {
    Q_OBJECT

    std::unique_ptr<FirebirdServer> m_server;
    KitDatabases m_kit;
    QTemporaryDir m_data;
    std::unique_ptr<TIni> m_settings;
    ListingView m_view;
    std::unique_ptr<ShopSession> m_session;
    QList<qint64> m_articles; // IdArtDep of articles 1 to 8, in the search's order

    fb::ConnectionParams params(const QString& database) const {
        return {database, u"SYSDBA"_s, m_server->password(), {}, u"ISO8859_1"_s, 3};
    }

    DataSet central(const QString& sql) {
        CentralDatabase database;
        database.setParams(params(m_kit.central));
        DataSet rows;
        Await(database.runAsync(sql, rows));
        database.disconnect();
        return rows;
    }

    void depotWrite(const QString& sql) {
        DepotDatabase database;
        database.setParams(params(m_kit.depot));
        Await(database.executeAsync(sql));
        Await(database.commitAsync());
        database.close();
    }

    void newSession() {
        m_view = ListingView();
        m_session = std::make_unique<ShopSession>(ShopPlaces::InFolder(
            *m_settings, m_data.path() + u'/', m_data.filePath(u"ordini.Carrello"_s)));
        m_session->setView(&m_view);
        QVERIFY(Await(m_session->start()));
    }

    // The IdArtDep of the rows the page shows, in their order.
    QList<qint64> shownArticles() const {
        const DataSet& page = *m_session->model().pageQuery();
        QList<qint64> articles;
        for (qsizetype r = 0; r < page.recordCount(); ++r)
            articles << page.row(r).at(page.fieldIndex(u"IDARTDEP"_s)).toLongLong();
        return articles;
    }

    int rowOf(qint64 idArtDep) const { return static_cast<int>(shownArticles().indexOf(idArtDep)); }

    QString description(int row) const {
        const ArticleTableModel& model = m_session->model();
        return model.data(model.index(row, ArticleTableModel::indexOf(ArticleColumn::Descrizione)))
            .toString();
    }

    QSet<qint64> storedFavourites(qint64 idCliente) {
        const DataSet rows =
            central(u"SELECT IdArtDep FROM CliLib_Preferiti WHERE IdCliente=%1"_s.arg(idCliente));
        QSet<qint64> articles;
        for (qsizetype r = 0; r < rows.recordCount(); ++r)
            articles.insert(rows.row(r).at(0).toLongLong());
        return articles;
    }

    // An order document of the shop for `idCliente` dated `daysAgo` days back, with `rows` of
    // (IdArtDep, quantity, free gift) and the causale `causale`.
    struct Row {
        qint64 idArtDep;
        double quantity;
        bool freeGift = false;
    };
    void addOrder(qint64 idCliente, int daysAgo, const QList<Row>& rows,
                  const QString& causale = u"ORC"_s) {
        static int next = 2000;
        const int id = ++next;
        const QString date = DateToSqlLiteral(QDate::currentDate().addDays(-daysAgo));
        depotWrite(
            u"INSERT INTO TDoc (ID, Codcausale, TipoDoc, SerieDoc, NumDoc, DataDoc, DataReg, "
            u"Controparte, IdControparte, IdAgente, Ordine_DataConsegna) VALUES (%1, '%2', "
            u"1, 'W', %1, %3, %3, 1, %4, 0, %3)"_s.arg(id)
                .arg(causale, date)
                .arg(idCliente));
        int position = 0;
        for (const Row& row : rows)
            depotWrite(u"INSERT INTO RDoc (IdTDoc, IdArticolo, Pos, CodPdc, Descrizione, Quantita, "
                       u"ImportoUnitInput, Omaggio) VALUES (%1, %2, %3, '', 'ZZPREFERITO', %4, 1, "
                       u"'%5')"_s.arg(id)
                           .arg(row.idArtDep)
                           .arg(++position)
                           .arg(row.quantity)
                           .arg(row.freeGift ? u"T"_s : u"F"_s));
    }

private Q_SLOTS:
    void initTestCase() {
        m_server = std::make_unique<FirebirdServer>();
        m_kit = KitDatabases::createOnServer(*m_server, 40);
        const QString path = m_data.filePath(u"shop.Ini"_s);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write((u"[Server]\r\nCentralDatabase="_s + m_kit.central + u"\r\nCentralPassword="_s +
                    m_server->password() + u"\r\nDepotDatabase="_s + m_kit.depot +
                    u"\r\nDepotPassword="_s + m_server->password() + u"\r\n"_s)
                       .toUtf8());
        file.close();
        m_settings = std::make_unique<TIni>(path);
        central(u"UPDATE ArtGen SET Descrizione='ZZPREFERITO', QMinAcq=0 WHERE ID <= %1"_s.arg(
            kArticles));
        const DataSet articles =
            central(u"SELECT IdArtDep FROM ArtGen WHERE ID <= %1 ORDER BY Descrizione, ID"_s.arg(
                kArticles));
        for (qsizetype r = 0; r < articles.recordCount(); ++r)
            m_articles << articles.row(r).at(0).toLongLong();
        QCOMPARE(m_articles.size(), kArticles);
        // The kit's past orders are not the test's.
        depotWrite(u"DELETE FROM TDoc"_s);
    }

    void init() {
        newSession();
        central(u"DELETE FROM CliLib_Preferiti"_s);
        central(u"DELETE FROM CliLib_CarrelloArt WHERE IdCliLib=5001"_s);
    }

    void cleanup() {
        m_session->close();
        m_session.reset();
    }

    void cleanupTestCase() {
        m_kit = {};
        m_server.reset();
    }

    // Ctrl+D stars the row's article on the server and marks its description; again, it takes
    // the star away. "Preferiti" lists the starred articles as a search lists its own: counted,
    // with the customer's cart quantities, sorted by the search's column.
    void starsAndListsFavourites() {
        RecordedNotices& notices = m_view.notices.cleared();
        Await(m_session->search(kCustomer));
        QCOMPARE(shownArticles(), m_articles);
        Await(m_session->toggleFavourite(rowOf(m_articles[5])));
        Await(m_session->toggleFavourite(rowOf(m_articles[2])));
        Await(m_session->toggleFavourite(rowOf(m_articles[7])));
        QCOMPARE(storedFavourites(1001),
                 (QSet<qint64>{m_articles[2], m_articles[5], m_articles[7]}));
        QCOMPARE(description(rowOf(m_articles[2])), kFavouriteMark + u"ZZPREFERITO"_s);
        QCOMPARE(description(rowOf(m_articles[3])), u"ZZPREFERITO"_s);

        Await(m_session->toggleFavourite(rowOf(m_articles[7])));
        QCOMPARE(storedFavourites(1001), (QSet<qint64>{m_articles[2], m_articles[5]}));
        QCOMPARE(description(rowOf(m_articles[7])), u"ZZPREFERITO"_s);

        central(u"INSERT INTO CliLib_CarrelloArt VALUES(5001, %1, 3)"_s.arg(m_articles[5]));
        Await(m_session->showFavourites(kCustomer));
        QCOMPARE(shownArticles(), (QList<qint64>{m_articles[2], m_articles[5]}));
        QCOMPARE(m_view.shown.countText, u"N. 2 articoli tra i preferiti"_s);
        QCOMPARE(m_view.shown.pageText, u"Pagina 1/1"_s);
        QCOMPARE(m_view.shown.sortColumn, std::optional(ArticleColumn::Descrizione));
        const DataSet& page = *m_session->model().pageQuery();
        QCOMPARE(page.row(1).at(page.fieldIndex(u"QUANTITA"_s)).toLongLong(), qint64(3));
        QVERIFY(page.row(0).at(page.fieldIndex(u"PREZZODEPOSITO"_s)).toDouble() > 0.0);
        QCOMPARE(description(0), kFavouriteMark + u"ZZPREFERITO"_s);

        // Sorted by a column of the grid, the other way round on the second click.
        Await(m_session->sortBy(ArticleColumn::IdArtDep));
        Await(m_session->sortBy(ArticleColumn::IdArtDep));
        QCOMPARE(shownArticles(), (QList<qint64>{std::max(m_articles[2], m_articles[5]),
                                                 std::min(m_articles[2], m_articles[5])}));
        QCOMPARE(notices.notices.size(), 0);
    }

    // The favourites are the customer's, on the server: another session (another computer), and
    // the agent who works for the customer, find them; another customer has their own.
    void favouritesFollowTheCustomer() {
        central(u"INSERT INTO CliLib_Preferiti VALUES(1001, %1)"_s.arg(m_articles[4]));
        RecordedNotices& notices = m_view.notices.cleared();
        Await(m_session->showFavourites(kAgent));
        QCOMPARE(shownArticles(), (QList<qint64>{m_articles[4]}));
        // The agent stars for the customer.
        Await(m_session->toggleFavourite(0));
        QCOMPARE(storedFavourites(1001), QSet<qint64>());
        Await(m_session->toggleFavourite(0));
        QCOMPARE(storedFavourites(1001), (QSet<qint64>{m_articles[4]}));
        QVERIFY(notices.notices.isEmpty());

        Await(m_session->showFavourites(kOtherCustomer));
        QCOMPARE(shownArticles(), QList<qint64>());
        QCOMPARE(m_view.shown.countText, u"N. 0 articoli tra i preferiti"_s);
        QCOMPARE(notices.texts(NoticeKind::Warning), QStringList{kNoFavourites});
        // Starred elsewhere meanwhile: a star added twice stays one row.
        Await(m_session->search(kCustomer));
        central(u"DELETE FROM CliLib_Preferiti"_s);
        central(u"INSERT INTO CliLib_Preferiti VALUES(1001, %1)"_s.arg(m_articles[1]));
        Await(m_session->toggleFavourite(rowOf(m_articles[1])));
        QCOMPARE(storedFavourites(1001), (QSet<qint64>{m_articles[1]}));
    }

    // A server made before the favourites: searching goes on as ever; the first use of the
    // favourites says once that they are not available, the later ones do nothing.
    void serverWithoutFavourites() {
        m_session->close();
        m_session.reset();
        // The server's own garbage collector may still be going through the rows the tests
        // before took out of the table, which keeps it "in use" for a moment: the drop is tried
        // again until the table is gone (a refused commit may still have taken it away).
        const auto dropped = [this] {
            try {
                central(u"DROP TABLE CliLib_Preferiti"_s);
            } catch (const DatabaseError&) {
                return central(u"SELECT COUNT(*) FROM RDB$RELATIONS "
                               u"WHERE RDB$RELATION_NAME='CLILIB_PREFERITI'"_s)
                           .row(0)
                           .at(0)
                           .toInt() == 0;
            }
            return true;
        };
        QTRY_VERIFY_WITH_TIMEOUT(dropped(), 15000);
        const auto restore = qScopeGuard([this] {
            central(u"CREATE TABLE CliLib_Preferiti (IdCliente BIGINT NOT NULL, IdArtDep BIGINT "
                    u"NOT NULL, CONSTRAINT PK_CliLib_Preferiti PRIMARY KEY (IdCliente, "
                    u"IdArtDep))"_s);
        });
        newSession();

        RecordedNotices& notices = m_view.notices.cleared();
        Await(m_session->search(kCustomer));
        QCOMPARE(shownArticles(), m_articles);
        QVERIFY(notices.notices.isEmpty());
        Await(m_session->showFavourites(kCustomer));
        QCOMPARE(notices.texts(NoticeKind::Warning), QStringList{kFavouritesUnavailable});
        QCOMPARE(shownArticles(), m_articles);
        Await(m_session->showFavourites(kCustomer));
        Await(m_session->toggleFavourite(0));
        Await(m_session->search(kCustomer));
        QCOMPARE(description(0), u"ZZPREFERITO"_s);
        QCOMPARE(notices.notices.size(), 1);
        QCOMPARE(shownArticles(), m_articles);
    }

    // The stars are an addition to the page: a favourites' table that the server cannot read (a
    // column renamed) leaves every search as it was, without stars and without a word to the
    // user; the failure goes to the error log.
    void unreadableFavourites() {
        central(u"INSERT INTO CliLib_Preferiti VALUES(1001, %1)"_s.arg(m_articles[2]));
        m_session->close();
        // As with a drop, the server may hold the table in use for a moment, and a refused
        // commit may still have made the change: each change is tried until `done`, a count on
        // the server's tables, finds it made. A column of the primary key is renamed without its
        // constraint.
        const auto changed = [this](const QString& sql, const QString& done) {
            const QDeadlineTimer deadline(15000);
            for (;;) {
                try {
                    central(sql);
                    return true;
                } catch (const DatabaseError&) {
                    if (central(done).row(0).at(0).toInt() > 0)
                        return true;
                    if (deadline.hasExpired())
                        return false;
                }
                QTest::qWait(50);
            }
        };
        const QString noKey = u"SELECT COUNT(*) FROM RDB$DATABASE WHERE NOT EXISTS(SELECT 1 FROM "
                              u"RDB$RELATION_CONSTRAINTS WHERE "
                              u"RDB$CONSTRAINT_NAME='PK_CLILIB_PREFERITI')"_s;
        const QString key = u"SELECT COUNT(*) FROM RDB$RELATION_CONSTRAINTS WHERE "
                            u"RDB$CONSTRAINT_NAME='PK_CLILIB_PREFERITI'"_s;
        const auto column = [](const QString& name) {
            return u"SELECT COUNT(*) FROM RDB$RELATION_FIELDS WHERE "
                   u"RDB$RELATION_NAME='CLILIB_PREFERITI' AND RDB$FIELD_NAME='%1'"_s.arg(name);
        };
        QVERIFY(
            changed(u"ALTER TABLE CliLib_Preferiti DROP CONSTRAINT PK_CliLib_Preferiti"_s, noKey));
        QVERIFY(changed(u"ALTER TABLE CliLib_Preferiti ALTER COLUMN IdArtDep TO IdArticolo"_s,
                        column(u"IDARTICOLO"_s)));
        const auto restore = qScopeGuard([&] {
            m_session->close();
            QVERIFY(changed(u"ALTER TABLE CliLib_Preferiti ALTER COLUMN IdArticolo TO IdArtDep"_s,
                            column(u"IDARTDEP"_s)));
            QVERIFY(changed(u"ALTER TABLE CliLib_Preferiti ADD CONSTRAINT PK_CliLib_Preferiti "
                            u"PRIMARY KEY (IdCliente, IdArtDep)"_s,
                            key));
        });
        ErrorLogFileName = m_data.filePath(u"errori.log"_s);
        const auto noLog = qScopeGuard([] {
            QFile::remove(ErrorLogFileName);
            ErrorLogFileName.clear();
        });
        newSession();

        RecordedNotices& notices = m_view.notices.cleared();
        for (int search = 0; search < 2; ++search) {
            Await(m_session->search(kCustomer));
            QCOMPARE(shownArticles(), m_articles);
            QCOMPARE(description(rowOf(m_articles[2])), u"ZZPREFERITO"_s);
        }
        QVERIFY(notices.notices.isEmpty());
        QFile log(ErrorLogFileName);
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString logged = QString::fromLocal8Bit(log.readAll());
        QCOMPARE(logged.count(u"Lettura dei preferiti non riuscita"_s), 2);
        QVERIFY2(logged.contains(u"IDARTDEP"_s, Qt::CaseInsensitive), qPrintable(logged));
    }

    // "Articoli abituali": the customer's order rows of the last twelve months, the article in
    // most orders first, then the one ordered in the larger quantity; older orders, other
    // customers', other causali and free gifts count for nothing. The pages keep the rank until
    // a column sorts them.
    void regularArticles() {
        const QList<qint64>& a = m_articles;
        addOrder(1001, 3, {{a[6], 1}, {a[3], 2}, {a[0], 1}});
        addOrder(1001, 40, {{a[6], 1}, {a[3], 1}, {a[7], 50}});
        addOrder(1001, 300, {{a[6], 4}, {a[1], 1}, {a[5], 0, false}});
        addOrder(1001, 200, {{a[3], 1}, {a[2], 3}});
        addOrder(1001, 400, {{a[4], 90}, {a[0], 90}});
        addOrder(1002, 10, {{a[4], 5}, {a[4], 5}, {a[5], 5}});
        addOrder(1001, 10, {{a[4], 5}, {a[5], 7}}, u"DDT"_s);
        addOrder(1001, 12, {{a[5], 70, true}});
        const auto clear = qScopeGuard([this] { depotWrite(u"DELETE FROM TDoc"_s); });
        // a6 and a3 are in three orders each, a6 with 6 pieces; a7 with 50 pieces beats a2's 3
        // and a0 and a1, with 1 each, go by their numbers.
        const QList<qint64> ranked{
            a[6], a[3], a[7], a[2], std::min(a[0], a[1]), std::max(a[0], a[1])};

        RecordedNotices& notices = m_view.notices.cleared();
        m_session->setRowsPerPage(5);
        Await(m_session->showRegulars(kCustomer));
        QCOMPARE(m_view.shown.countText, u"N. 6 articoli abituali"_s);
        QCOMPARE(m_view.shown.pageText, u"Pagina 1/2"_s);
        QCOMPARE(m_view.shown.sortColumn, std::nullopt);
        QCOMPARE(shownArticles(), ranked.first(5));
        Await(m_session->nextPage());
        QCOMPARE(shownArticles(), ranked.mid(5));
        QVERIFY(notices.notices.isEmpty());

        Await(m_session->sortBy(ArticleColumn::IdArtDep));
        QCOMPARE(m_view.shown.sortColumn, std::optional(ArticleColumn::IdArtDep));
        QList<qint64> byNumber = ranked;
        std::sort(byNumber.begin(), byNumber.end());
        QCOMPARE(shownArticles(), byNumber.first(5));

        // The agent sees the customer's.
        Await(m_session->showRegulars(kAgent));
        QCOMPARE(shownArticles(), ranked.first(5));

        // Another customer's own: an article twice in one order counts as one order.
        Await(m_session->showRegulars(kOtherCustomer));
        QCOMPARE(shownArticles(), (QList<qint64>{a[4], a[5]}));
        QVERIFY(notices.notices.isEmpty());

        // A customer without orders in the twelve months: the page stays, with a word why.
        depotWrite(u"DELETE FROM TDoc WHERE IdControparte=1002"_s);
        Await(m_session->showRegulars(kOtherCustomer));
        QCOMPARE(notices.texts(NoticeKind::Info), QStringList{kNoRegularArticles});
        QCOMPARE(shownArticles(), (QList<qint64>{a[4], a[5]}));
    }
};

QTEST_GUILESS_MAIN(tst_Favourites)
#include "tst_favourites.moc"
