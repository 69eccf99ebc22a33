#include "catalogue/ArticleColumns.h"
#include "catalogue/ArticleFields.h"
#include "catalogue/ArticleQuery.h"
#include "catalogue/SearchCondition.h"
#include "data/CentralDatabase.h"
#include "support/Await.h"
#include "support/FirebirdServer.h"
#include "support/KitDatabases.h"

#include <QSet>
#include <QTest>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;
using namespace ArticleQuery;

// The search statements: their text where the server's other clients rely on it, and what they
// find on the kit's catalogue on a real server.
class tst_ArticleQuery : public QObject {
    Q_OBJECT

    std::unique_ptr<FirebirdServer> m_server;
    CentralDatabase m_central;

    QList<qint64> ids(const QString& sql) {
        DataSet rows;
        Await(m_central.runAsync(sql, rows));
        QList<qint64> result;
        for (rows.first(); !rows.eof(); rows.next())
            result << rows.asInteger(u"ID"_s);
        return result;
    }

    // How the server orders two values of a sort: a missing one first, numbers by their value,
    // texts by their characters with the shorter padded with spaces.
    static int serverOrder(const QVariant& lower, const QVariant& higher, bool numeric) {
        if (lower.isNull() || higher.isNull())
            return higher.isNull() ? (lower.isNull() ? 0 : 1) : -1;
        if (numeric) {
            const double a = lower.toDouble();
            const double b = higher.toDouble();
            return a < b ? -1 : (a > b ? 1 : 0);
        }
        const QString a = lower.toString();
        const QString b = higher.toString();
        const qsizetype length = std::max(a.size(), b.size());
        return a.leftJustified(length).compare(b.leftJustified(length));
    }

private Q_SLOTS:
    void initTestCase() {
        m_server = std::make_unique<FirebirdServer>();
        const KitDatabases kit = KitDatabases::createOnServer(*m_server, 120);
        m_central.setParams(
            {kit.central, u"SYSDBA"_s, m_server->password(), {}, u"ISO8859_1"_s, 3});
    }

    void pageCount_data() {
        QTest::addColumn<int>("articles");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("pages");
        QTest::newRow("25 by 10") << 25 << 10 << 3;
        QTest::newRow("30 by 10") << 30 << 10 << 3;
        QTest::newRow("none") << 0 << 10 << 0;
        QTest::newRow("one") << 1 << 100 << 1;
        QTest::newRow("100000 by 5") << 100000 << 5 << 20000;
    }
    void pageCount() {
        QFETCH(int, articles);
        QFETCH(int, rows);
        QFETCH(int, pages);
        QCOMPARE(PageCountOf(articles, rows), pages);
    }

    // The third page of ten rows skips twenty; statements keep their fragments to the character.
    void statementText() {
        const QString page =
            SearchPageStatement(u"WHERE UPPER(MARCA)='BIC'"_s, u"DESCRIZIONE"_s, 5001, 1001, 10, 3);
        QVERIFY(page.startsWith(u"SELECT first 10 skip 20       IIF(EXISTS(SELECT Barcode FROM "
                                u"BarGen WHERE BarGen.IdArtDep=ArtGen.IdArtDep),\r"_s));
        QVERIFY(page.endsWith(u"  FROM ArtGen\rWHERE UPPER(MARCA)='BIC' ORDER BY Descrizione, "
                              u"ArtGen.ID"_s));
        QVERIFY(
            page.contains(u"(SELECT PrezzoVendita FROM CALCOLA_PrezzoArticoloQuellan(ArtGen.ID, "
                          u"1001, (SELECT Quantita FROM CliLib_CarrelloArt WHERE "
                          u"CliLib_CarrelloArt.IdCliLib=5001 AND "
                          u"CliLib_CarrelloArt.IdArtDep=ArtGen.IdArtDep))) AS PrezzoDeposito\r"_s));
        QCOMPARE(CountStatement(u"WHERE ID=5"_s, false), u"SELECT COUNT(*) FROM ArtGen WHERE ID=5"_s);
        QCOMPARE(CountStatement(u"WHERE Barcode='8001'"_s, true),
                 u"SELECT COUNT(*) FROM ArtGen INNER JOIN BarGen ON "
                 u"BarGen.IdDeposito=ArtGen.IdDeposito AND BarGen.IdArtDep=ArtGen.IdArtDep WHERE "
                 u"Barcode='8001'"_s);
        QVERIFY(BarcodePageStatement(u"8001"_s, 0, 1002)
                    .startsWith(u"SELECT '8001' AS Barcode,\r       (SELECT Quantita FROM "_s));
    }

    // A barcode search is known from the criteria: the barcode is the whole search unless an ID
    // comes before it, and letters of a barcode in a description are words.
    void searchedBarcode_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("barcode");
        QTest::addColumn<QString>("descrizione");
        QTest::addColumn<QString>("searched");
        QTest::addColumn<bool>("isBarcodeSearch");
        QTest::newRow("plain") << QString() << u"8001234567895"_s << QString()
                               << u"8001234567895"_s << true;
        QTest::newRow("apostrophe") << QString() << u"AB'C"_s << QString() << u"AB'C"_s << true;
        QTest::newRow("ID first") << u"7"_s << u"8001"_s << QString() << QString() << false;
        QTest::newRow("in a description")
            << QString() << QString() << u"BARCODE='12'"_s << QString() << false;
    }
    void searchedBarcode() {
        QFETCH(QString, id);
        QFETCH(QString, barcode);
        QFETCH(QString, descrizione);
        QFETCH(QString, searched);
        QFETCH(bool, isBarcodeSearch);
        SearchCriteria criteria;
        criteria.id = id;
        criteria.barcode = barcode;
        criteria.descrizione = descrizione;
        const std::optional<QString> found = SearchedBarcode(criteria);
        QCOMPARE(found.has_value(), isBarcodeSearch);
        if (found)
            QCOMPARE(*found, searched);
    }

    // Every sort column orders the pages, and whatever the order and however many descriptions
    // repeat, the pages together show every matching article exactly once.
    void pagesCoverEveryArticleOnce_data() {
        QTest::addColumn<QString>("order");
        QTest::addColumn<bool>("descending");
        for (const char* order :
             {"DESCRIZIONE", "IDARTDEP", "BARCODE", "MARCA", "CODICEISP", "CODPROD", "ALIQUOTAIVA",
              "PEZZIPERCONFEZIONE", "QMINACQ", "PREZZODEPOSITO", "QDISPONIBILE", "QDISPONIBILE48H",
              "NOTE", "QUANTITA", "'; DELETE FROM ArtGen --"}) {
            QTest::addRow("%s", order) << QString::fromLatin1(order) << false;
            QTest::addRow("%s DESC", order) << QString::fromLatin1(order) << true;
        }
    }
    void pagesCoverEveryArticleOnce() {
        QFETCH(QString, order);
        QFETCH(bool, descending);
        const QString where = u"WHERE ID<=57"_s;
        QList<qint64> seen;
        for (int page = 1; page <= PageCountOf(57, 10); ++page)
            seen += ids(SearchPageStatement(where, order, 5001, 1001, 10, page, descending));
        QCOMPARE(seen.size(), 57);
        QCOMPARE(QSet<qint64>(seen.cbegin(), seen.cend()).size(), 57);
    }

    // The chosen column orders the rows across the pages, from the highest value down when
    // descending, the description next.
    void sortColumnOrdersThePages_data() {
        QTest::addColumn<QString>("order");
        QTest::addColumn<QString>("column");
        QTest::addColumn<bool>("numeric");
        QTest::addColumn<bool>("descending");
        for (const bool descending : {false, true}) {
            const char* direction = descending ? " DESC" : "";
            QTest::addRow("brand%s", direction) << u"MARCA"_s << u"Marca"_s << false << descending;
            QTest::addRow("catalogue code%s", direction)
                << u"CODICEISP"_s << u"CodiceISP"_s << false << descending;
            QTest::addRow("VAT%s", direction)
                << u"ALIQUOTAIVA"_s << u"AliquotaIVA"_s << true << descending;
            QTest::addRow("available%s", direction)
                << u"QDISPONIBILE"_s << u"QDisponibile"_s << true << descending;
            QTest::addRow("price%s", direction)
                << u"PREZZODEPOSITO"_s << u"PrezzoDeposito"_s << true << descending;
            QTest::addRow("description%s", direction)
                << u"DESCRIZIONE"_s << u"Descrizione"_s << false << descending;
            QTest::addRow("depot number%s", direction)
                << u"IDARTDEP"_s << u"IdArtDep"_s << true << descending;
            QTest::addRow("minimum purchase%s", direction)
                << u"QMINACQ"_s << u"QMinAcq"_s << true << descending;
        }
    }
    void sortColumnOrdersThePages() {
        QFETCH(QString, order);
        QFETCH(QString, column);
        QFETCH(bool, numeric);
        QFETCH(bool, descending);
        QList<QVariant> values;
        for (int page = 1; page <= PageCountOf(57, 10); ++page) {
            DataSet rows;
            Await(m_central.runAsync(
                SearchPageStatement(u"WHERE ID<=57"_s, order, 5001, 1001, 10, page, descending),
                rows));
            for (rows.first(); !rows.eof(); rows.next())
                values << (numeric ? QVariant(rows.asFloat(column))
                                   : QVariant(rows.asString(column)));
        }
        QCOMPARE(values.size(), 57);
        QSet<QString> distinct;
        for (qsizetype i = 1; i < values.size(); ++i) {
            const QVariant& before = values.at(i - 1);
            const QVariant& after = values.at(i);
            distinct << after.toString();
            const QVariant& lower = descending ? after : before;
            const QVariant& higher = descending ? before : after;
            QVERIFY2(numeric ? lower.toDouble() <= higher.toDouble()
                             : lower.toString() <= higher.toString(),
                     qPrintable(u"row %1: %2 before %3"_s.arg(i).arg(before.toString(),
                                                                     after.toString())));
        }
        // The kit's catalogue has values that differ, so the order is no accident.
        QVERIFY(distinct.size() > 2);
    }

    // Every column a search can be sorted by, as the columns declare it: the server takes its
    // order both ways, and the rows come in the order of the values its sort key names, a missing
    // one lowest as the server places it and texts compared as the server does, padded with
    // spaces; the notes by their first hundred characters.
    void everySortKeyOrdersThePages_data() {
        QTest::addColumn<QString>("sortKey");
        QTest::addColumn<bool>("descending");
        for (const ColumnDeclaration& declared : ColumnDeclarations()) {
            if (declared.sortKey.isEmpty())
                continue;
            const QString key = declared.sortKey.toString();
            QTest::addRow("%s", qPrintable(key)) << key << false;
            QTest::addRow("%s DESC", qPrintable(key)) << key << true;
        }
    }
    void everySortKeyOrdersThePages() {
        QFETCH(QString, sortKey);
        QFETCH(bool, descending);
        // Some articles in the cart the sort by quantity reads, one of them with nothing.
        DataSet none;
        Await(m_central.runAsync(u"DELETE FROM CliLib_CarrelloArt WHERE IdCliLib=5001"_s, none));
        Await(m_central.runAsync(
            u"INSERT INTO CliLib_CarrelloArt(IdCliLib, IdArtDep, Quantita) SELECT 5001, "
            u"IdArtDep, MOD(ID, 4) FROM ArtGen WHERE MOD(ID, 3)=0"_s,
            none));
        QList<QVariant> values;
        bool numeric = false;
        for (int page = 1; page <= PageCountOf(57, 10); ++page) {
            DataSet rows;
            Await(m_central.runAsync(
                SearchPageStatement(u"WHERE ID<=57"_s, sortKey, 5001, 1001, 10, page, descending),
                rows));
            const qsizetype column = rows.fieldIndex(sortKey);
            QVERIFY2(column >= 0, qPrintable(sortKey + u" is no column of the page"_s));
            const FieldType type = rows.fields().at(column).type;
            numeric = type == FieldType::Integer || type == FieldType::Float;
            for (rows.first(); !rows.eof(); rows.next()) {
                const QVariant value = rows.value(sortKey);
                values << (value.isNull() || numeric ? value
                                                     : QVariant(value.toString().left(100)));
            }
        }
        QCOMPARE(values.size(), 57);
        QSet<QString> distinct;
        for (qsizetype i = 1; i < values.size(); ++i) {
            const QVariant& before = values.at(i - 1);
            const QVariant& after = values.at(i);
            distinct << after.toString();
            const QVariant& lower = descending ? after : before;
            const QVariant& higher = descending ? before : after;
            QVERIFY2(serverOrder(lower, higher, numeric) <= 0,
                     qPrintable(u"row %1: %2 before %3"_s.arg(i).arg(before.toString(),
                                                                     after.toString())));
        }
        // The kit's catalogue has values that differ, so the order is no accident.
        QVERIFY(distinct.size() > 2);
    }

    // The page query holds the field of every column that shows one of the page: the server's
    // columns of the page and the barcode's page, and the text made from them.
    void everyPageColumnHasItsField() {
        for (const QString& sql :
             {SearchPageStatement(u"WHERE ID<=3"_s, u"DESCRIZIONE"_s, 5001, 1001, 10, 1),
              BarcodePageStatement(u"8001"_s, 5001, 1001)}) {
            DataSet page;
            ConfigurePageQuery(page);
            Await(m_central.runAsync(sql, page));
            for (const ColumnDeclaration& declared : ColumnDeclarations()) {
                const qsizetype index = page.fieldIndex(declared.field.toString());
                QVERIFY2((index >= 0) == declared.page.held,
                         qPrintable(declared.name.toString() + u" in "_s + sql.left(30)));
                if (index >= 0)
                    QCOMPARE(page.fields().at(index).readOnly, declared.page.readOnly);
            }
        }
    }

    // A barcode that two articles hold lists both, each with the searched barcode; the count
    // counts barcode rows.
    void sharedBarcode() {
        DataSet rows;
        Await(m_central.runAsync(
            u"SELECT Barcode FROM BarGen WHERE IdArtDep=(SELECT IdArtDep FROM ArtGen "
            u"WHERE ID=4)"_s,
            rows));
        const QString barcode = rows.asString(u"Barcode"_s);
        const QString where = u"WHERE Barcode="_s + u"'"_s + barcode + u"'"_s;
        Await(m_central.runAsync(CountStatement(where, true), rows));
        QCOMPARE(rows.asInteger(u"COUNT"_s), 2);
        Await(m_central.runAsync(BarcodePageStatement(barcode, 5001, 1001), rows));
        QCOMPARE(rows.recordCount(), 2);
        for (rows.first(); !rows.eof(); rows.next())
            QCOMPARE(rows.asString(u"Barcode"_s), barcode);
    }

    // The cart listing and its total follow the owner's cart rows; an owner without rows has an
    // empty cart and a null total.
    void cartListingAndTotal() {
        DataSet none;
        Await(m_central.runAsync(u"DELETE FROM CliLib_CarrelloArt WHERE IdCliLib=5001"_s, none));
        Await(m_central.runAsync(
            u"INSERT INTO CliLib_CarrelloArt(IdCliLib, IdArtDep, Quantita) SELECT 5001, "
            u"IdArtDep, ID FROM ArtGen WHERE ID IN (2, 3)"_s,
            none));
        Await(m_central.runAsync(
            u"INSERT INTO CliLib_CarrelloArt(IdCliLib, IdArtDep, Quantita) SELECT 5001, "
            u"IdArtDep, 0 FROM ArtGen WHERE ID=9"_s,
            none));
        DataSet listing;
        Await(m_central.runAsync(CartListStatement(u"DESCRIZIONE"_s, 5001, 1001), listing));
        QCOMPARE(listing.recordCount(), 2);
        double expected = 0;
        for (listing.first(); !listing.eof(); listing.next())
            expected += listing.asFloat(u"PrezzoDeposito"_s) * listing.asFloat(u"Quantita"_s) *
                        (1 + listing.asFloat(u"AliquotaIVA"_s) / 100.0);
        DataSet total;
        Await(m_central.runAsync(CartTotalStatement(5001, 1001), total));
        QCOMPARE(qRound64(total.asFloat(u"SUM"_s) * 100), qRound64(expected * 100));

        Await(m_central.runAsync(CartListStatement(u"QUANTITA"_s, 0, 1002), listing));
        QVERIFY(listing.isEmpty());
        Await(m_central.runAsync(CartTotalStatement(0, 1002), total));
        QVERIFY(total.isNull(u"SUM"_s));
    }
};

QTEST_GUILESS_MAIN(tst_ArticleQuery)
#include "tst_articlequery.moc"
