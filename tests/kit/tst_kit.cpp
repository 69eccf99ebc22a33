#include "cart/OrderHistory.h"
#include "data/CentralDatabase.h"
#include "data/DbErrors.h"
#include "data/DepotDatabase.h"
#include "data/FbClient.h"
#include "data/Waiting.h"
#include "support/Await.h"
#include "support/FirebirdServer.h"
#include "support/KitDatabases.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// What the server answers when a value is given twice: to a primary key, to a unique index.
constexpr int kPrimaryKeyTaken = 335544665;
constexpr int kIndexValueTaken = 335544349;

// Fixed rows of the demo data: customer 1001 keeps his cart under owner 5001.
constexpr int kCustomer = 1001;
constexpr int kCartOwner = 5001;

struct Outcome {
    bool succeeded = false;
    QString output;
};

Outcome runProgram(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    const bool finished = process.waitForFinished(300'000);
    QString output = program + u' ' + arguments.join(u' ') + u":\n"_s +
                     QString::fromLocal8Bit(process.readAll());
    if (!finished)
        output += process.errorString();
    return {finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
            output};
}

Outcome createDatabases(const QStringList& arguments) {
    return runProgram(QStringLiteral(QUELLAN_SOURCE_DIR) + u"/server/create-databases"_s,
                      arguments);
}

QString generator() {
    return QStringLiteral(QUELLAN_DEMODATA);
}

QByteArray fileContents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A local database file, opened the way the program opens one: the embedded engine, as SYSDBA.
fb::ConnectionParams localFile(const QString& path) {
    return {path, u"SYSDBA"_s, {}, {}, u"ISO8859_1"_s, 3};
}

QVariant firstValue(CentralDatabase& db, const QString& sql) {
    DataSet rows;
    Await(db.runAsync(sql, rows));
    return rows.isEmpty() ? QVariant() : rows.row(0).at(0);
}

QVariant firstValue(DepotDatabase& db, const QString& sql) {
    DataSet rows;
    Await(db.openAsync(sql, rows));
    return rows.isEmpty() ? QVariant() : rows.row(0).at(0);
}

// The error a statement ends with, nothing when the server takes it.
std::optional<DatabaseError> refusalOf(const std::function<void()>& statement) {
    try {
        statement();
    } catch (const DatabaseError& e) {
        return e;
    }
    return std::nullopt;
}

QString describe(const std::optional<DatabaseError>& refusal) {
    return refusal ? u"refused (%1): %2"_s.arg(refusal->code()).arg(refusal->message())
                   : u"accepted"_s;
}

// Refused by the guard that keeps document numbers apart.
bool numberTaken(const std::optional<DatabaseError>& refusal) {
    return refusal && refusal->code() == kIndexValueTaken &&
           refusal->message().contains(u"TDOC_NUMERAZIONEAUTOMATICA"_s);
}

bool isEan13(const QString& code) {
    if (code.size() != 13)
        return false;
    int sum = 0;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const char16_t ch = code.at(i).unicode();
        if (ch < u'0' || ch > u'9')
            return false;
        if (i < 12)
            sum += (ch - u'0') * (i % 2 == 0 ? 1 : 3);
    }
    return (10 - sum % 10) % 10 == code.at(12).unicode() - u'0';
}

// Pieces of the shop's article statements, written as the shop writes them (lines end in CR),
// for customer 1001 and his cart.
QString cartQuantity() {
    return u"(SELECT Quantita FROM CliLib_CarrelloArt WHERE CliLib_CarrelloArt.IdCliLib=%1 AND "
           u"CliLib_CarrelloArt.IdArtDep=ArtGen.IdArtDep)"_s.arg(kCartOwner);
}

QString barcodeColumn() {
    return u"IIF(EXISTS(SELECT Barcode FROM BarGen WHERE BarGen.IdArtDep=ArtGen.IdArtDep),\r"
           u"           (SELECT First 1 Barcode FROM BarGen WHERE BarGen.IdArtDep=ArtGen.IdArtDep "
           u"ORDER BY Tipo),\r           '') AS Barcode"_s;
}

QString articleColumns() {
    return u"       ArtGen.Id, ArtGen.IdArtDep, CodArtDep, Descrizione, Marca, CodiceISP, "
           u"CodProd, AliquotaIVA, PezziPerConfezione, UMis, QDisponibile, QDisponibile48H, Note, "
           u"Immagine, Img, QMinAcq,"_s;
}

QString priceColumn() {
    return u"       (SELECT PrezzoVendita FROM CALCOLA_PrezzoArticoloQuellan(ArtGen.ID, %1, "_s.arg(
               kCustomer) +
           cartQuantity() + u")) AS PrezzoDeposito\r"_s;
}

} // namespace

// The server kit: create-databases and the demo-data generator, and the server objects of the
// databases they make, tried with the shop's own statements on a private server. The depot is
// used by a shop user that is not SYSDBA, so that what the shop may do there comes from its role
// alone.
class tst_Kit : public QObject {
    Q_OBJECT

    std::unique_ptr<FirebirdServer> m_server;
    KitDatabases m_kit;
    // The central database as the program uses it.
    CentralDatabase m_central;
    // The depot as the shop's user with role UTENTE.
    DepotDatabase m_depot;
    // The depot as SYSDBA, every statement committed at once: the document system's other
    // clients, and the one that looks at the server's monitoring tables.
    CentralDatabase m_depotAdmin;
    qint64 m_nextDocument = 900'000;
    // The day the kit's demo data were made, or the day before when they were made past midnight.
    QDate m_madeOn;

    // Writes an order header the way any client of the document system may, committed at once.
    // An empty flag leaves NumerazioneAutomatica to the server.
    std::optional<DatabaseError> writeDocument(const QString& causale, const QString& series,
                                               const QString& date, int number,
                                               const QString& flag = {}) {
        const QString flagColumn = flag.isEmpty() ? QString() : u", NumerazioneAutomatica"_s;
        const QString flagValue = flag.isEmpty() ? QString() : u", '"_s + flag + u'\'';
        const QString sql =
            u"INSERT INTO TDoc (ID, Codcausale, SerieDoc, NumDoc, DataDoc, DataReg"_s + flagColumn +
            u")\nVALUES (%1, '%2', '%3', %4, DATE'%5', DATE'%5'"_s.arg(
                QString::number(m_nextDocument++), causale, series, QString::number(number), date) +
            flagValue + u')';
        return refusalOf([&] {
            DataSet none;
            Await(m_depotAdmin.runAsync(sql, none));
        });
    }

private Q_SLOTS:
    void initTestCase() {
        m_server = std::make_unique<FirebirdServer>();
        m_madeOn = QDate::currentDate();
        m_kit = KitDatabases::createOnServer(*m_server, 300);
        m_central.setParams(
            {m_kit.central, u"SYSDBA"_s, m_server->password(), {}, u"ISO8859_1"_s, 3});
        m_depotAdmin.setParams(
            {m_kit.depot, u"SYSDBA"_s, m_server->password(), {}, u"ISO8859_1"_s, 3});
        const auto refusal = refusalOf([&] {
            DataSet none;
            Await(m_depotAdmin.runAsync(u"CREATE USER NEGOZIO PASSWORD 'negozio'"_s, none));
            Await(m_depotAdmin.runAsync(u"GRANT UTENTE TO NEGOZIO"_s, none));
        });
        QVERIFY2(!refusal, qPrintable(describe(refusal)));
        m_depot.setParams(
            {m_kit.depot, u"NEGOZIO"_s, u"negozio"_s, u"UTENTE"_s, u"ISO8859_1"_s, 3});
    }

    // A check that failed half-way leaves no transaction open for the next one.
    void cleanup() {
        if (m_depot.inTransaction()) {
            try {
                Await(m_depot.rollbackAsync());
            } catch (const DatabaseError&) {
                m_depot.close();
            }
        }
    }

    // Without demo data no generator is needed, and the schema brings the causali along. An
    // existing file is left alone unless --force says to replace it.
    void localDatabases() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString central = dir.filePath(u"central.fdb"_s);
        const QString depot = dir.filePath(u"depot.fdb"_s);
        Outcome run = createDatabases(
            {u"--articles"_s, u"0"_s, u"--generator"_s, u"/nonexistent"_s, central, depot});
        QVERIFY2(run.succeeded, qPrintable(run.output));
        {
            DepotDatabase db;
            db.setParams(localFile(depot));
            QCOMPARE(firstValue(db, u"SELECT SerieDoc || ' ' || NumerazioneAutomatica FROM "
                                    u"Causali WHERE Codice='ORC'"_s)
                         .toString(),
                     u"W T"_s);
            QCOMPARE(firstValue(db, u"SELECT COUNT(*) FROM Clienti"_s).toInt(), 0);
            CentralDatabase centralDb;
            centralDb.setParams(localFile(central));
            QCOMPARE(firstValue(centralDb, u"SELECT COUNT(*) FROM ArtGen"_s).toInt(), 0);
            // A row of our own tells the old database from a replaced one.
            DataSet none;
            Await(
                centralDb.runAsync(u"INSERT INTO CliLib (ID, IdClienteLib) VALUES (1, 1)"_s, none));
        }
        // The goodbyes of the connections run on their own threads: the engine has closed the
        // files once those have ended.
        QVERIFY(Waiting::CallsLeftBehindEnd(10'000));

        const QByteArray before = fileContents(central);
        const QString other = dir.filePath(u"other.fdb"_s);
        run = createDatabases({u"--articles"_s, u"0"_s, central, other});
        QVERIFY2(!run.succeeded, qPrintable(run.output));
        QVERIFY2(run.output.contains(u"already exists"_s), qPrintable(run.output));
        QVERIFY(!QFile::exists(other));
        QVERIFY(fileContents(central) == before);

        run = createDatabases({u"--articles"_s, u"0"_s, u"--force"_s, central, depot});
        QVERIFY2(run.succeeded, qPrintable(run.output));
        CentralDatabase replaced;
        replaced.setParams(localFile(central));
        QCOMPARE(firstValue(replaced, u"SELECT COUNT(*) FROM CliLib"_s).toInt(), 0);
    }

    // The central database keeps a page cache in its header that holds the catalogue: 2048
    // pages and one for every two articles, here as the kit's server reports it for its 300
    // articles.
    void pageCacheFitsCatalogue() {
        QCOMPARE(firstValue(m_central, u"SELECT MON$PAGE_BUFFERS FROM MON$DATABASE"_s).toInt(),
                 2048 + 300 / 2);
    }

    // --buffers sets the cache instead; a value that is not a whole number stops the run before
    // anything is made.
    void pageCacheGiven_data() {
        QTest::addColumn<QString>("buffers");
        QTest::addColumn<int>("expected"); // 0: refused
        QTest::newRow("given") << u"3000"_s << 3000;
        QTest::newRow("not a number") << u"3000x"_s << 0;
        QTest::newRow("negative") << u"-1"_s << 0;
        QTest::newRow("too large") << u"99999999999"_s << 0;
    }
    void pageCacheGiven() {
        QFETCH(QString, buffers);
        QFETCH(int, expected);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString central = dir.filePath(u"central.fdb"_s);
        const Outcome run = createDatabases({u"--articles"_s, u"0"_s, u"--buffers"_s, buffers,
                                             central, dir.filePath(u"depot.fdb"_s)});
        QCOMPARE(run.succeeded, expected != 0);
        if (expected == 0) {
            QVERIFY(!QFile::exists(central));
            return;
        }
        CentralDatabase db;
        db.setParams(localFile(central));
        QCOMPARE(firstValue(db, u"SELECT MON$PAGE_BUFFERS FROM MON$DATABASE"_s).toInt(), expected);
    }

    // A data script that fails half-way fails the whole run, which takes its databases away.
    void failedLoadRemovesDatabases() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile broken(dir.filePath(u"broken-generator"_s));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write(R"(#!/bin/sh
while [ "$1" != "--out" ]; do shift; done
printf "INSERT INTO CliLib (ID, IdClienteLib) VALUES (1, 1);\nINSERT INTO NoSuchTable VALUES (1);\nCOMMIT;\n" >"$2/central-data.sql"
printf "COMMIT;\n" >"$2/depot-data.sql"
)");
        broken.close();
        QVERIFY(broken.setPermissions(broken.permissions() | QFile::ExeOwner));

        const QString central = dir.filePath(u"central.fdb"_s);
        const QString depot = dir.filePath(u"depot.fdb"_s);
        const Outcome run = createDatabases(
            {u"--articles"_s, u"5"_s, u"--generator"_s, broken.fileName(), central, depot});
        QVERIFY2(!run.succeeded, qPrintable(run.output));
        QVERIFY2(run.output.contains(u"NOSUCHTABLE"_s), qPrintable(run.output));
        QVERIFY(!QFile::exists(central));
        QVERIFY(!QFile::exists(depot));
    }

    // The same seed gives the same data, another seed other data.
    void generatorSeeds() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const std::pair<QString, int> runs[] = {{u"a"_s, 7}, {u"b"_s, 7}, {u"c"_s, 8}};
        for (const auto& [folder, seed] : runs) {
            const Outcome run = runProgram(
                generator(), {u"--out"_s, dir.filePath(folder), u"--articles"_s, u"200"_s,
                              u"--seed"_s, QString::number(seed), u"--today"_s, u"2026-03-10"_s});
            QVERIFY2(run.succeeded, qPrintable(run.output));
        }
        const auto data = [&](const QString& folder, const QString& script) {
            return fileContents(dir.filePath(folder + u'/' + script));
        };
        QVERIFY(!data(u"a"_s, u"central-data.sql"_s).isEmpty());
        QVERIFY(data(u"a"_s, u"central-data.sql"_s) == data(u"b"_s, u"central-data.sql"_s));
        QVERIFY(data(u"a"_s, u"depot-data.sql"_s) == data(u"b"_s, u"depot-data.sql"_s));
        QVERIFY(data(u"a"_s, u"central-data.sql"_s) != data(u"c"_s, u"central-data.sql"_s));
    }

    // With --pictures the full-size pictures come out as JPEG files, each of an article that has
    // a thumbnail.
    void pictures() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString folder = dir.filePath(u"pictures"_s);
        const QString central = dir.filePath(u"central.fdb"_s);
        const Outcome run =
            createDatabases({u"--articles"_s, u"40"_s, u"--pictures"_s, folder, u"--generator"_s,
                             generator(), central, dir.filePath(u"depot.fdb"_s)});
        QVERIFY2(run.succeeded, qPrintable(run.output));

        CentralDatabase db;
        db.setParams(localFile(central));
        DataSet rows;
        Await(db.runAsync(u"SELECT IdArtDep FROM ArtGen WHERE Immagine IS NOT NULL"_s, rows));
        QSet<QString> withThumbnail;
        for (rows.first(); !rows.eof(); rows.next())
            withThumbnail.insert(QString::number(rows.asInteger(u"IdArtDep"_s)) + u".jpg"_s);

        const QStringList files = QDir(folder).entryList({u"*.jpg"_s}, QDir::Files);
        QVERIFY(!files.isEmpty());
        for (const QString& name : files) {
            QVERIFY2(withThumbnail.contains(name), qPrintable(name + u" has no thumbnail"_s));
            QVERIFY2(fileContents(folder + u'/' + name).startsWith("\xFF\xD8\xFF"),
                     qPrintable(name + u" is no JPEG file"_s));
        }
    }

    // The demo's fixed rows, read with the statements of the sign-in and of the cart, the depot
    // ones as the shop's user.
    void demoRows_data() {
        QTest::addColumn<bool>("inDepot");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("expected");
        QTest::newRow("customer 1001 signs in with 'demo'")
            << true << u"SELECT ID FROM Clienti WHERE ID=1001 AND Password='demo'"_s << u"1001"_s;
        QTest::newRow("customer 1001 lives in Bologna")
            << true << u"SELECT Nome_Citta FROM Clienti WHERE ID=1001"_s << u"Bologna"_s;
        QTest::newRow("customer 1001 owns cart 5001")
            << false << u"SELECT ID FROM CliLib WHERE IdClienteLib=1001"_s << u"5001"_s;
        QTest::newRow("customer 1002 signs in with 'demo'")
            << true << u"SELECT ID FROM Clienti WHERE ID=1002 AND Password='demo'"_s << u"1002"_s;
        QTest::newRow("customer 1002 owns no cart")
            << false << u"SELECT COUNT(*) FROM CliLib WHERE IdClienteLib=1002"_s << u"0"_s;
        QTest::newRow("the owners' sequence stands at the last demo owner")
            << false
            << u"SELECT GEN_ID(GEN_CliLib_ID, 0) - (SELECT MAX(ID) FROM CliLib) FROM RDB$DATABASE"_s
            << u"0"_s;
        QTest::newRow("agent 501 signs in with 'agente'")
            << true << u"SELECT ID FROM Agenti WHERE ID=501 AND Password='agente'"_s << u"501"_s;
    }
    void demoRows() {
        QFETCH(bool, inDepot);
        QFETCH(QString, sql);
        QFETCH(QString, expected);
        QCOMPARE((inDepot ? firstValue(m_depot, sql) : firstValue(m_central, sql)).toString(),
                 expected);
    }

    // The demo's past orders fall in the twelve months up to the day it was made, so that the
    // demo customer's regular articles are there: every article of his orders, read with the
    // statement of "Articoli abituali" as the shop's user. Each year's series row stands at the
    // year's last number, so that the shop's next order takes a number of its own.
    void demoPastOrders() {
        const QDate yearBack = m_madeOn.addMonths(-12);
        QCOMPARE(
            firstValue(m_depotAdmin, u"SELECT COUNT(*) FROM TDoc WHERE DataDoc > DATE'%1'"_s.arg(
                                         yearBack.toString(Qt::ISODate)))
                .toInt(),
            12);
        QVERIFY(firstValue(m_depotAdmin, u"SELECT MAX(DataDoc) FROM TDoc"_s).toDate() <=
                QDate::currentDate());

        DataSet ordered;
        Await(m_depotAdmin.runAsync(
            u"SELECT DISTINCT IdArticolo FROM RDoc WHERE IdTDoc IN (SELECT ID FROM TDoc WHERE "
            u"IdControparte=%1)"_s.arg(kCustomer),
            ordered));
        QSet<qint64> expected;
        for (ordered.first(); !ordered.eof(); ordered.next())
            expected.insert(ordered.asInteger(u"IdArticolo"_s));
        QVERIFY(!expected.isEmpty());
        DataSet regular;
        Await(m_depot.openAsync(OrderHistoryStatements::RegularArticlesStatement(
                                    kCustomer, yearBack, OrderHistory::kRegularArticles),
                                regular));
        QSet<qint64> found;
        for (regular.first(); !regular.eof(); regular.next())
            found.insert(regular.asInteger(u"IdArticolo"_s));
        QCOMPARE(found, expected);

        QVERIFY(firstValue(m_depotAdmin, u"SELECT COUNT(*) FROM SerieDocumenti"_s).toInt() >= 1);
        QCOMPARE(
            firstValue(m_depotAdmin,
                       u"SELECT COUNT(*) FROM SerieDocumenti S WHERE S.Numero IS DISTINCT "
                       u"FROM (SELECT MAX(NumDoc) FROM TDoc WHERE F_AnnoReg(DataReg, 0)=S.Anno "
                       u"AND SerieDoc=S.Serie)"_s)
                .toInt(),
            0);
    }

    void barcodesAreEan13() {
        DataSet rows;
        Await(m_central.runAsync(u"SELECT Barcode FROM BarGen"_s, rows));
        QVERIFY(!rows.isEmpty());
        QStringList invalid;
        for (rows.first(); !rows.eof(); rows.next()) {
            if (!isEan13(rows.asString(u"Barcode"_s)))
                invalid << rows.asString(u"Barcode"_s);
        }
        QCOMPARE(invalid, QStringList());
    }

    // The shop's brand list, read as the shop's user, holds a brand in the several spellings the
    // depot typed it in.
    void brandList() {
        DataSet rows;
        Await(m_depot.openAsync(u"SELECT DISTINCT Marca FROM Articoli ORDER BY 1"_s, rows));
        QStringList brands;
        for (rows.first(); !rows.eof(); rows.next())
            brands << rows.asString(u"Marca"_s);
        const auto spellings = std::count_if(brands.cbegin(), brands.cend(), [](const QString& b) {
            return b.trimmed().compare(u"fila"_s, Qt::CaseInsensitive) == 0;
        });
        QVERIFY2(spellings > 1, qPrintable(brands.join(u" | "_s)));
    }

    // Customer 1001 has 10% off everything, 1002 and unknown customers nothing; article 1 costs
    // 5% less from 10 units in the cart and 10% less from 50. A quantity that is missing or
    // below 1 prices one unit.
    void price_data() {
        QTest::addColumn<QString>("article");
        QTest::addColumn<int>("customer");
        QTest::addColumn<QString>("quantity");
        QTest::addColumn<double>("fraction");
        const QString breaks = u"1"_s;
        const QString noBreaks = u"(SELECT MIN(ID) FROM ArtGen WHERE NOT EXISTS(SELECT 1 FROM "
                                 u"ArtGenScaglioni WHERE IdArtGen=ArtGen.ID))"_s;
        QTest::newRow("not in the cart") << breaks << 1001 << u"NULL"_s << 0.9;
        QTest::newRow("quantity 0") << breaks << 1001 << u"0"_s << 0.9;
        QTest::newRow("quantity below 0") << breaks << 1001 << u"-4"_s << 0.9;
        QTest::newRow("below the first break") << breaks << 1001 << u"9"_s << 0.9;
        QTest::newRow("first break") << breaks << 1001 << u"10"_s << 0.855;
        QTest::newRow("below the second break") << breaks << 1001 << u"49"_s << 0.855;
        QTest::newRow("second break") << breaks << 1001 << u"50"_s << 0.81;
        QTest::newRow("no discount") << breaks << 1002 << u"NULL"_s << 1.0;
        QTest::newRow("no discount, second break") << breaks << 1002 << u"50"_s << 0.9;
        QTest::newRow("unknown customer") << breaks << 999999 << u"10"_s << 0.95;
        QTest::newRow("article without breaks") << noBreaks << 1001 << u"500"_s << 0.9;
    }
    void price() {
        QFETCH(QString, article);
        QFETCH(int, customer);
        QFETCH(QString, quantity);
        QFETCH(double, fraction);
        DataSet rows;
        Await(m_central.runAsync(
            u"SELECT PrezzoListino, (SELECT PrezzoVendita FROM "
            u"CALCOLA_PrezzoArticoloQuellan(ArtGen.ID, %1, %2)) AS Prezzo FROM ArtGen "
            u"WHERE ID="_s.arg(customer)
                    .arg(quantity) +
                article,
            rows));
        QCOMPARE(rows.recordCount(), 1);
        const double list = rows.asFloat(u"PrezzoListino"_s);
        const double price = rows.asFloat(u"Prezzo"_s);
        QVERIFY(list > 0);
        QVERIFY2(qAbs(price - list * fraction) < 0.0001,
                 qPrintable(u"%1 for a list price of %2"_s.arg(price).arg(list)));
    }

    void noPriceForUnknownArticle() {
        DataSet rows;
        Await(m_central.runAsync(
            u"SELECT PrezzoVendita FROM CALCOLA_PrezzoArticoloQuellan(-1, 1001, 1)"_s, rows));
        QCOMPARE(rows.recordCount(), 1);
        QVERIFY(rows.isNull(u"PrezzoVendita"_s));
    }

    // The shop's cart statements on customer 1001's cart. Rows at or below 0 stay stored but
    // count nowhere; the total is the one of the listing.
    void cart() {
        DataSet rows;
        Await(m_central.runAsync(u"SELECT FIRST 4 IdArtDep FROM ArtGen ORDER BY ID"_s, rows));
        QList<qint64> articles;
        for (rows.first(); !rows.eof(); rows.next())
            articles << rows.asInteger(u"IdArtDep"_s);
        QCOMPARE(articles.size(), 4);
        const auto insert = [&](qint64 article, int quantity) {
            DataSet none;
            Await(
                m_central.runAsync(u"INSERT INTO CliLib_CarrelloArt(IdCliLib, IdArtDep, Quantita)\r"
                                   u"VALUES(%1, %2, %3)"_s.arg(kCartOwner)
                                       .arg(article)
                                       .arg(quantity),
                                   none));
        };
        insert(articles[0], 12);
        insert(articles[1], 0);
        insert(articles[2], 3);
        insert(articles[3], -2);
        const QString row = u"WHERE IdCliLib=%1 AND IdArtDep=%2"_s.arg(kCartOwner).arg(articles[0]);
        QCOMPARE(firstValue(m_central, u"SELECT Quantita FROM CliLib_CarrelloArt "_s + row).toInt(),
                 12);
        Await(m_central.runAsync(u"UPDATE CliLib_CarrelloArt SET Quantita=60 "_s + row, rows));

        const auto second = refusalOf([&] { insert(articles[2], 1); });
        QVERIFY2(second && second->code() == kPrimaryKeyTaken, qPrintable(describe(second)));

        Await(m_central.runAsync(u"SELECT "_s + barcodeColumn() + u",\r"_s + articleColumns() +
                                     u"\r       "_s + cartQuantity() + u" AS Quantita,\r"_s +
                                     priceColumn() + u"  FROM ArtGen\r WHERE "_s + cartQuantity() +
                                     u">0 ORDER BY Descrizione"_s,
                                 rows));
        QMap<qint64, qint64> listed;
        double listedTotal = 0;
        for (rows.first(); !rows.eof(); rows.next()) {
            listed.insert(rows.asInteger(u"IdArtDep"_s), rows.asInteger(u"Quantita"_s));
            listedTotal += rows.asFloat(u"PrezzoDeposito"_s) *
                           static_cast<double>(rows.asInteger(u"Quantita"_s)) *
                           (1 + rows.asFloat(u"AliquotaIVA"_s) / 100);
        }
        QCOMPARE(listed, (QMap<qint64, qint64>{{articles[0], 60}, {articles[2], 3}}));

        Await(m_central.runAsync(
            u"SELECT SUM((SELECT PrezzoVendita FROM CALCOLA_PrezzoArticoloQuellan("
            u"ArtGen.ID, %1, "_s.arg(kCustomer) +
                cartQuantity() + u")) * "_s + cartQuantity() +
                u" * (1+AliquotaIVA/100.0))\r  FROM ArtGen\r WHERE "_s + cartQuantity() + u">0"_s,
            rows));
        const double total = rows.asFloat(u"SUM"_s);
        QVERIFY(listedTotal > 0);
        QVERIFY2(qAbs(total - listedTotal) < 0.0001,
                 qPrintable(u"%1 instead of %2"_s.arg(total).arg(listedTotal)));

        Await(m_central.runAsync(
            u"DELETE FROM CliLib_CarrelloArt WHERE IdCliLib=%1"_s.arg(kCartOwner), rows));
        QCOMPARE(firstValue(
                     m_central,
                     u"SELECT COUNT(*) FROM CliLib_CarrelloArt WHERE IdCliLib=%1"_s.arg(kCartOwner))
                     .toInt(),
                 0);
    }

    // The second page of a search, beside the count of what it found.
    void searchPage_data() {
        QTest::addColumn<QString>("criteria");
        QTest::newRow("by ID") << u"WHERE ID=1"_s;
        QTest::newRow("by brand") << u"WHERE UPPER(MARCA)='FILA'"_s;
        QTest::newRow("by words") << u"WHERE ((UPPER(Descrizione) LIKE '%L''ACCIAIO%' OR "
                                     u"UPPER(NOTE) LIKE '%L''ACCIAIO%'))"_s;
        QTest::newRow("by ISP code") << u"WHERE UPPER(CodiceISP) LIKE '%1%'"_s;
    }
    void searchPage() {
        QFETCH(QString, criteria);
        DataSet rows;
        Await(m_central.runAsync(u"SELECT COUNT(*) FROM ArtGen "_s + criteria, rows));
        const qint64 found = rows.asInteger(u"COUNT"_s);
        Await(m_central.runAsync(u"SELECT first 10 skip 10       "_s + barcodeColumn() +
                                     u",\r       "_s + cartQuantity() + u" AS Quantita,\r"_s +
                                     articleColumns() + u'\r' + priceColumn() +
                                     u"  FROM ArtGen\r"_s + criteria + u" ORDER BY Descrizione"_s,
                                 rows));
        QCOMPARE(rows.recordCount(), std::clamp<qint64>(found - 10, 0, 10));
    }

    // A barcode search lists each article that holds the barcode once; its count counts the
    // barcode rows.
    void barcodeSearch_data() {
        QTest::addColumn<QString>("barcodeOf");
        QTest::addColumn<int>("listed");
        QTest::addColumn<int>("counted");
        QTest::newRow("shared by articles 4 and 7")
            << u"SELECT FIRST 1 B4.Barcode FROM BarGen B4 JOIN ArtGen A4 ON "
               u"A4.IdArtDep=B4.IdArtDep JOIN BarGen B7 ON B7.Barcode=B4.Barcode JOIN ArtGen A7 ON "
               u"A7.IdArtDep=B7.IdArtDep WHERE A4.ID=4 AND A7.ID=7"_s
            << 2 << 2;
        QTest::newRow("held twice by article 10")
            << u"SELECT FIRST 1 Barcode FROM BarGen JOIN ArtGen ON ArtGen.IdArtDep=BarGen.IdArtDep "
               u"WHERE ArtGen.ID=10"_s
            << 1 << 2;
    }
    void barcodeSearch() {
        QFETCH(QString, barcodeOf);
        QFETCH(int, listed);
        QFETCH(int, counted);
        const QString barcode = firstValue(m_central, barcodeOf).toString();
        QVERIFY(!barcode.isEmpty());
        DataSet rows;
        Await(m_central.runAsync(
            u"SELECT '%1' AS Barcode,\r"_s.arg(barcode) + articleColumns() + u'\r' + priceColumn() +
                u"  FROM ArtGen\r WHERE EXISTS(SELECT Barcode FROM BarGen WHERE "
                u"Barcode='%1' AND BarGen.IdArtDep=ArtGen.IdArtDep)"_s.arg(barcode),
            rows));
        QCOMPARE(rows.recordCount(), listed);
        Await(m_central.runAsync(
            u"SELECT COUNT(*) FROM ArtGen INNER JOIN BarGen ON "
            u"BarGen.IdDeposito=ArtGen.IdDeposito AND BarGen.IdArtDep=ArtGen.IdArtDep "
            u"WHERE Barcode='%1'"_s.arg(barcode),
            rows));
        QCOMPARE(rows.asInteger(u"COUNT"_s), counted);
    }

    // The registration year of a date for a year starting in the given month; 0 and 1 both mean
    // January.
    void registrationYear_data() {
        QTest::addColumn<QString>("date");
        QTest::addColumn<int>("firstMonth");
        QTest::addColumn<QVariant>("year");
        QTest::newRow("mid-year") << u"DATE'2011-06-30'"_s << 0 << QVariant(2011);
        QTest::newRow("first day") << u"DATE'2011-01-01'"_s << 0 << QVariant(2011);
        QTest::newRow("January as 1") << u"DATE'2011-12-31'"_s << 1 << QVariant(2011);
        QTest::newRow("before July") << u"DATE'2011-06-30'"_s << 7 << QVariant(2010);
        QTest::newRow("from July") << u"DATE'2011-07-01'"_s << 7 << QVariant(2011);
        QTest::newRow("before February") << u"DATE'2011-01-31'"_s << 2 << QVariant(2010);
        QTest::newRow("from February") << u"DATE'2011-02-01'"_s << 2 << QVariant(2011);
        QTest::newRow("from December") << u"DATE'2011-12-31'"_s << 12 << QVariant(2011);
        QTest::newRow("before December") << u"DATE'2011-11-30'"_s << 12 << QVariant(2010);
        QTest::newRow("no date") << u"NULL"_s << 0 << QVariant();
    }
    void registrationYear() {
        QFETCH(QString, date);
        QFETCH(int, firstMonth);
        QFETCH(QVariant, year);
        const QVariant answer = firstValue(
            m_depot, u"SELECT F_AnnoReg(%1, %2) FROM RDB$DATABASE"_s.arg(date).arg(firstMonth));
        QCOMPARE(answer.isNull(), year.isNull());
        QCOMPARE(answer.toInt(), year.toInt());
    }

    // An order submitted with the shop's statements, in its snapshot transaction, by the shop's
    // user: the causale, a new number series, the document's ID from the generator, header and
    // row. The header takes its numbering flag from the causale.
    void orderSubmission() {
        QString series;
        QString generatorColumn;
        qint64 id = 0;
        const auto refusal = refusalOf([&] {
            DataSet rows;
            Await(m_depot.openAsync(
                u"SELECT SerieDoc, NumerazioneAutomatica, TipoIVA, Controparte, TipoDoc "
                u"FROM Causali WHERE Codice='ORC'"_s,
                rows));
            series = rows.asString(u"SerieDoc"_s);
            Await(m_depot.startTransactionAsync());
            Await(m_depot.openAsync(u"SELECT GEN_ID(GEN_TDoc_ID, 1) FROM RDB$DATABASE"_s, rows));
            generatorColumn = rows.fields().at(0).name;
            id = rows.asInteger(u"Gen_ID"_s);
            Await(m_depot.openAsync(
                u"SELECT Numero FROM SerieDocumenti WHERE Anno=2030 AND Serie='%1'"_s.arg(series),
                rows));
            Await(m_depot.executeAsync(
                u"INSERT INTO SerieDocumenti (Anno, Serie, Numero, Descrizione)\r"
                u"VALUES(2030, '%1', 0, 'Ordini da Clienti')"_s.arg(series)));
            Await(m_depot.openAsync(
                u"SELECT ID FROM Tdoc WHERE F_AnnoReg(DataReg, 0) = 2030 AND "
                u"Seriedoc='%1' AND Numdoc=1 AND Numerazioneautomatica='T'"_s.arg(series),
                rows));
            Await(m_depot.openAsync(
                u"SELECT MAX(NumDoc) AS NumDoc FROM TDoc WHERE F_AnnoReg(DataReg, 0) = "
                u"2030 AND Seriedoc='%1' AND Numerazioneautomatica='T'"_s.arg(series),
                rows));
            Await(
                m_depot.executeAsync(u"UPDATE SerieDocumenti SET Numero=1, Data='01/15/2030' WHERE "
                                     u"Anno=2030 AND Serie='%1'"_s.arg(series)));
            Await(m_depot.executeAsync(
                u"INSERT INTO TDoc \r(ID, Codcausale, TipoDoc, SerieDoc, NumDoc,\rDataDoc, "
                u"DataReg, Controparte, IdControparte, IdAgente, Ordine_DataConsegna)\r"
                u"VALUES(%1, 'ORC', 1, '%2', 1, \r'01/15/2030', '01/15/2030', 1, 1001, 501, "
                u"'01/16/2030')"_s.arg(id)
                    .arg(series)));
            Await(m_depot.executeAsync(
                u"INSERT INTO RDoc (IdTDoc, IdArticolo, Pos, CodPdc, Descrizione, "
                u"Quantita, ImportoUnitInput, Omaggio) VALUES(\r%1, 10002, 1, '', "
                u"'Detersivo per l''acciaio', 12, 12.50000, 'T')"_s.arg(id)));
            Await(m_depot.commitAsync());
        });
        QVERIFY2(!refusal, qPrintable(describe(refusal)));
        QCOMPARE(generatorColumn, u"GEN_ID"_s);

        QCOMPARE(firstValue(m_depot, u"SELECT ID FROM Tdoc WHERE F_AnnoReg(DataReg, 0) = 2030 AND "
                                     u"Seriedoc='%1' AND Numdoc=1 AND "
                                     u"Numerazioneautomatica='T'"_s.arg(series))
                     .toLongLong(),
                 id);
        QCOMPARE(firstValue(m_depotAdmin, u"SELECT Descrizione FROM RDoc WHERE IdTDoc=%1"_s.arg(id))
                     .toString(),
                 u"Detersivo per l'acciaio"_s);
    }

    // No two automatically numbered documents share registration year, series and number,
    // whoever writes them. Each case first writes an ORC order in series W of 1 March 2031 with
    // the number, then the document of the case with the same number.
    void documentNumbers_data() {
        QTest::addColumn<QString>("causale");
        QTest::addColumn<QString>("series");
        QTest::addColumn<QString>("date");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("flag"); // written by the client; empty: none
        QTest::addColumn<bool>("accepted");
        QTest::newRow("same year")
            << u"ORC"_s << u"W"_s << u"2031-11-30"_s << 501 << QString() << false;
        QTest::newRow("series with a trailing blank")
            << u"ORC"_s << u"W "_s << u"2031-05-01"_s << 502 << QString() << false;
        QTest::newRow("flag T written by the client")
            << u"ORC"_s << u"W"_s << u"2031-05-01"_s << 503 << u"T"_s << false;
        QTest::newRow("causale numbered by hand")
            << u"ORM"_s << u"W"_s << u"2031-05-01"_s << 504 << QString() << true;
        QTest::newRow("flag F written by the client")
            << u"ORC"_s << u"W"_s << u"2031-05-01"_s << 505 << u"F"_s << true;
        QTest::newRow("next year")
            << u"ORC"_s << u"W"_s << u"2032-01-01"_s << 506 << QString() << true;
        QTest::newRow("other series")
            << u"ORC"_s << u"D"_s << u"2031-05-01"_s << 507 << QString() << true;
        QTest::newRow("series in lower case")
            << u"ORC"_s << u"w"_s << u"2031-05-01"_s << 508 << QString() << true;
        // The first of the demo's orders, in its registration year.
        DataSet past;
        Await(
            m_depotAdmin.runAsync(u"SELECT FIRST 1 DataReg, NumDoc FROM TDoc ORDER BY ID"_s, past));
        QTest::newRow("number of a past order")
            << u"ORC"_s << u"W"_s << past.value(u"DataReg"_s).toDate().toString(Qt::ISODate)
            << static_cast<int>(past.asInteger(u"NumDoc"_s)) << QString() << false;
    }
    void documentNumbers() {
        QFETCH(QString, causale);
        QFETCH(QString, series);
        QFETCH(QString, date);
        QFETCH(int, number);
        QFETCH(QString, flag);
        QFETCH(bool, accepted);
        const auto first = writeDocument(u"ORC"_s, u"W"_s, u"2031-03-01"_s, number);
        QVERIFY2(!first, qPrintable(describe(first)));
        const auto second = writeDocument(causale, series, date, number, flag);
        if (accepted)
            QVERIFY2(!second, qPrintable(describe(second)));
        else
            QVERIFY2(numberTaken(second), qPrintable(describe(second)));
    }

    void movingOntoTakenNumber() {
        QVERIFY(!writeDocument(u"ORC"_s, u"W"_s, u"2031-03-01"_s, 600));
        QVERIFY(!writeDocument(u"ORC"_s, u"D"_s, u"2031-03-01"_s, 600));
        const auto moved = refusalOf([&] {
            DataSet none;
            Await(m_depotAdmin.runAsync(u"UPDATE TDoc SET SerieDoc='W' WHERE Codcausale='ORC' AND "
                                        u"SerieDoc='D' AND NumDoc=600"_s,
                                        none));
        });
        QVERIFY2(numberTaken(moved), qPrintable(describe(moved)));
    }

    // Two shop clients write the same number at once. While the first one's transaction is
    // open, the second one is refused when it does not wait; when it waits, it is refused as
    // soon as the first one commits.
    void concurrentWriters() {
        const QString insert = u"INSERT INTO TDoc (ID, Codcausale, SerieDoc, NumDoc, DataReg) "
                               u"VALUES (%1, 'ORC', 'W', 700, DATE'2033-02-01')"_s;
        const qint64 firstId = m_nextDocument++;
        Await(m_depot.startTransactionAsync());
        Await(m_depot.executeAsync(insert.arg(firstId)));

        fb::Attachment other;
        Await(other.attachAsync(m_depot.params()));
        DataSet rows;
        {
            fb::Transaction noWait;
            Await(noWait.startAsync(other, fb::Isolation::ReadCommitted));
            const auto refusal = refusalOf([&] {
                Await(fb::executeAsync(other, noWait, insert.arg(m_nextDocument++), rows));
            });
            QVERIFY2(numberTaken(refusal), qPrintable(describe(refusal)));
        }

        fb::Transaction waiting;
        Await(waiting.startAsync(other, fb::Isolation::SnapshotWait));
        Await(fb::executeAsync(other, waiting, u"SELECT CURRENT_CONNECTION FROM RDB$DATABASE"_s,
                               rows));
        const qint64 otherConnection = rows.row(0).at(0).toLongLong();
        const QString secondInsert = insert.arg(m_nextDocument++);
        std::optional<DatabaseError> refusal;
        std::thread second([&] {
            DataSet none;
            refusal =
                refusalOf([&] { Await(fb::executeAsync(other, waiting, secondInsert, none)); });
        });
        // However this check ends, the first transaction ends and so releases the second writer.
        const auto release = qScopeGuard([&] {
            cleanup();
            if (second.joinable())
                second.join();
        });
        // The server shows the second writer's statement running: waiting for the first writer.
        QTRY_VERIFY_WITH_TIMEOUT(
            firstValue(m_depotAdmin, u"SELECT COUNT(*) FROM MON$STATEMENTS WHERE "
                                     u"MON$ATTACHMENT_ID=%1 AND MON$STATE=1"_s.arg(otherConnection))
                    .toInt() == 1,
            30'000);
        Await(m_depot.commitAsync());
        second.join();
        QVERIFY2(numberTaken(refusal), qPrintable(describe(refusal)));
        Await(waiting.rollbackAsync());
        QCOMPARE(
            firstValue(m_depotAdmin, u"SELECT LIST(ID) FROM TDoc WHERE NumDoc=700"_s).toString(),
            QString::number(firstId));
    }

    // The shop's role reads back what it wrote: the order history's documents and rows.
    void roleReadsTheOrderHistory() {
        const qint64 document = m_nextDocument++;
        DataSet none;
        Await(m_depotAdmin.runAsync(
            u"INSERT INTO TDoc (ID, Codcausale, SerieDoc, NumDoc, DataDoc, DataReg, "
            u"IdControparte, IdAgente) VALUES (%1, 'ORC', 'W', 0, DATE'2031-01-02', "
            u"DATE'2031-01-02', 1002, 501)"_s.arg(document),
            none));
        Await(m_depotAdmin.runAsync(
            u"INSERT INTO RDoc (IdTDoc, IdArticolo, Pos, Descrizione, Quantita, "
            u"ImportoUnitInput, Omaggio) VALUES (%1, 1, 1, 'RIGA', 4, 2.5, 'F')"_s.arg(document),
            none));
        const auto refusal = refusalOf([&] {
            DataSet page;
            Await(m_depot.openAsync(OrderHistoryStatements::PageStatement(1002, 20, 1), page));
            QCOMPARE(page.asInteger(u"ID"_s), document);
            QCOMPARE(page.asFloat(u"Imponibile"_s), 10.0);
            QVERIFY(!page.value(u"NomeAgente"_s).isNull());
            DataSet rows;
            Await(m_depot.openAsync(OrderHistoryStatements::RowsStatement(1002, document), rows));
            QCOMPARE(rows.recordCount(), 1);
            QCOMPARE(rows.asString(u"Descrizione"_s), u"RIGA"_s);
        });
        QVERIFY2(!refusal, qPrintable(describe(refusal)));
    }
};

QTEST_GUILESS_MAIN(tst_Kit)
#include "tst_kit.moc"
