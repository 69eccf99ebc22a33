#include "data/CentralDatabase.h"
#include "data/DbErrors.h"
#include "data/DepotDatabase.h"
#include "support/FirebirdServer.h"
#include "support/KitDatabases.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

fb::ConnectionParams centralOn(const FirebirdServer& server, const QString& database) {
    return {database, u"SYSDBA"_s, server.password(), {}, u"ISO8859_1"_s, 3};
}

fb::ConnectionParams depotOn(const FirebirdServer& server, const QString& database) {
    return {database, u"SYSDBA"_s, server.password(), u"UTENTE"_s, u"ISO8859_1"_s, 3};
}

QVariant firstValue(DepotDatabase& db, const QString& sql) {
    DataSet rows;
    db.open(sql, rows);
    return rows.isEmpty() ? QVariant() : rows.row(0).at(0);
}

QVariant firstValue(CentralDatabase& db, const QString& sql) {
    DataSet rows;
    db.run(sql, rows);
    return rows.isEmpty() ? QVariant() : rows.row(0).at(0);
}

} // namespace

// The Firebird layer against the databases of the server kit, on a real server and on the
// embedded engine.
class tst_Database : public QObject {
    Q_OBJECT

    std::unique_ptr<FirebirdServer> m_server;
    KitDatabases m_kit;
    CentralDatabase m_central;
    DepotDatabase m_depot;

private Q_SLOTS:
    void initTestCase() {
        m_server = std::make_unique<FirebirdServer>();
        m_kit = KitDatabases::createOnServer(*m_server, 40);
        m_central.setParams(centralOn(*m_server, m_kit.central));
        m_depot.setParams(depotOn(*m_server, m_kit.depot));
    }

    // Every server object the program's statements rely on answers as they expect.
    void centralObjects() {
        DataSet rows;
        m_central.run(u"SELECT COUNT(*) FROM ArtGen"_s, rows);
        QCOMPARE(rows.asInteger(u"COUNT"_s), 40);

        m_central.run(u"SELECT First 1 Barcode, Tipo FROM BarGen WHERE BarGen.IdArtDep=(SELECT "
                      u"IdArtDep FROM ArtGen WHERE ID=1) ORDER BY Tipo"_s,
                      rows);
        QCOMPARE(rows.asString(u"Barcode"_s).size(), 13);

        const qint64 owner =
            firstValue(m_central, u"SELECT ID FROM CliLib WHERE IdClienteLib=1001"_s).toLongLong();
        QVERIFY(owner > 0);
        QVERIFY(firstValue(m_central, u"SELECT ID FROM CliLib WHERE IdClienteLib=1002"_s).isNull());

        const QString art = u"(SELECT IdArtDep FROM ArtGen WHERE ID=1)"_s;
        m_central.run(
            u"INSERT INTO CliLib_CarrelloArt(IdCliLib, IdArtDep, Quantita)\rVALUES(%1, "_s.arg(
                owner) +
                art + u", 3)"_s,
            rows);
        m_central.run(
            u"UPDATE CliLib_CarrelloArt SET Quantita=50 WHERE IdCliLib=%1 AND IdArtDep="_s.arg(
                owner) +
                art,
            rows);
        QCOMPARE(
            firstValue(m_central,
                       u"SELECT Quantita FROM CliLib_CarrelloArt WHERE IdCliLib=%1"_s.arg(owner))
                .toInt(),
            50);

        // The price depends on the customer and, for article 1, on the quantity in the cart.
        const auto price = [&](qint64 customer, const QString& quantity) {
            return firstValue(
                       m_central,
                       u"SELECT PrezzoVendita FROM CALCOLA_PrezzoArticoloQuellan(1, %1, %2)"_s
                           .arg(customer)
                           .arg(quantity))
                .toDouble();
        };
        QVERIFY(price(1001, u"NULL"_s) > 0);
        QVERIFY(price(1001, u"NULL"_s) < price(1002, u"NULL"_s));
        QVERIFY(price(1001, u"50"_s) < price(1001, u"1"_s));

        m_central.run(u"DELETE FROM CliLib_CarrelloArt WHERE IdCliLib=%1"_s.arg(owner), rows);
        QVERIFY(
            firstValue(m_central,
                       u"SELECT COUNT(*) FROM CliLib_CarrelloArt WHERE IdCliLib=%1"_s.arg(owner))
                .toInt() == 0);
    }

    void depotObjects() {
        QVERIFY(!firstValue(m_depot, u"SELECT DISTINCT Marca FROM Articoli ORDER BY 1"_s).isNull());
        QCOMPARE(firstValue(m_depot, u"SELECT ID FROM Clienti WHERE ID=1001 AND Password='demo'"_s)
                     .toInt(),
                 1001);
        QCOMPARE(firstValue(m_depot, u"SELECT Nome_Citta FROM Clienti WHERE ID=1001"_s).toString(),
                 u"Bologna"_s);
        QCOMPARE(firstValue(m_depot, u"SELECT ID FROM Agenti WHERE ID=501 AND Password='agente'"_s)
                     .toInt(),
                 501);

        DataSet causale;
        m_depot.open(u"SELECT SerieDoc, NumerazioneAutomatica, TipoIVA, Controparte, TipoDoc "
                     u"FROM Causali WHERE Codice='ORC'"_s,
                     causale);
        QCOMPARE(causale.asString(u"NumerazioneAutomatica"_s), u"T"_s);
        const QString series = causale.asString(u"SerieDoc"_s);

        DataSet generator;
        m_depot.open(u"SELECT GEN_ID(GEN_TDoc_ID, 1) FROM RDB$DATABASE"_s, generator);
        const qint64 id = generator.asInteger(u"Gen_ID"_s);

        m_depot.execute(u"INSERT INTO SerieDocumenti (Anno, Serie, Numero, Descrizione)\r"_s +
                        u"VALUES(%1, '%2', 0, 'Ordini da Clienti');"_s.arg(2031).arg(series));
        m_depot.execute(u"UPDATE SerieDocumenti SET Numero=1, Data='01/02/2031' WHERE Anno=2031 "
                        u"AND Serie='"_s +
                        series + u"'"_s);
        m_depot.execute(u"INSERT INTO TDoc \r(ID, Codcausale, TipoDoc, SerieDoc, NumDoc,\rDataDoc, "
                        u"DataReg, Controparte, IdControparte, IdAgente, Ordine_DataConsegna)\r"
                        u"VALUES(%1, 'ORC', 1, '%2', 1, \r'01/02/2031', '01/02/2031', 1, 1001, 0, "
                        u"'01/03/2031')"_s.arg(id)
                            .arg(series));
        m_depot.execute(u"INSERT INTO RDoc (IdTDoc, IdArticolo, Pos, CodPdc, Descrizione, "
                        u"Quantita, ImportoUnitInput, Omaggio) VALUES(\r%1, 7, 1, '', 'L' || "
                        u"ASCII_CHAR(39) || 'uva', 2, 12.50000, 'F')"_s.arg(id));
        m_depot.commit();

        // The header's numbering flag comes from the causale, and F_AnnoReg gives the calendar
        // year for the first month 0.
        QCOMPARE(firstValue(m_depot, u"SELECT ID FROM Tdoc WHERE F_AnnoReg(DataReg, 0) = 2031 AND "
                                     u"Seriedoc='%1' AND Numdoc=1 AND "
                                     u"Numerazioneautomatica='T'"_s.arg(series))
                     .toLongLong(),
                 id);
        QCOMPARE(firstValue(m_depot, u"SELECT Descrizione FROM RDoc WHERE IdTDoc=%1"_s.arg(id))
                     .toString(),
                 u"L'uva"_s);
    }

    // Two automatically numbered documents can never share year, series and number.
    void depotRefusesDuplicateNumbers() {
        const auto insert = [&](int id) {
            m_depot.execute(
                u"INSERT INTO TDoc (ID, Codcausale, TipoDoc, SerieDoc, NumDoc, DataDoc, "
                u"DataReg, Controparte, IdControparte, IdAgente) VALUES(%1, 'ORC', 1, "
                u"'W', 777, '05/05/2032', '05/05/2032', 1, 1001, 0)"_s.arg(id));
        };
        insert(900001);
        m_depot.commit();
        try {
            insert(900002);
            QFAIL("a second document took the same number");
        } catch (const DatabaseError& e) {
            QVERIFY2(e.code() != 0, qPrintable(e.message()));
        }
        m_depot.rollback();
    }

    // Text travels as ISO8859_1: Italian letters round-trip, a character the set cannot hold is
    // refused instead of being stored as '?'.
    void textRoundTrip() {
        const QString accented = u"Perché così? Città, caffè, più, ò"_s;
        DataSet rows;
        m_central.run(u"SELECT CAST('"_s + accented + u"' AS VARCHAR(60)) AS T FROM RDB$DATABASE"_s,
                      rows);
        QCOMPARE(rows.asString(u"T"_s), accented);

        try {
            m_central.run(u"UPDATE ArtGen SET Descrizione='5 €' WHERE ID=1"_s, rows);
            QFAIL("the euro sign was sent");
        } catch (const DataSetIscError& e) {
            QCOMPARE(e.code(), 335544321);
        }
        QVERIFY(!firstValue(m_central, u"SELECT Descrizione FROM ArtGen WHERE ID=1"_s)
                     .toString()
                     .contains(u'?'));
    }

    // Text blobs come back as text, pictures as bytes, nulls as nulls.
    void blobsAndNulls() {
        DataSet rows;
        m_central.run(u"SELECT First 1 Note, Immagine, Img FROM ArtGen WHERE Immagine IS NOT NULL "
                      u"AND Note IS NOT NULL AND CHAR_LENGTH(Note) > 0"_s,
                      rows);
        QVERIFY(!rows.isEmpty());
        QCOMPARE(rows.fields().at(0).type, FieldType::Memo);
        QCOMPARE(rows.fields().at(1).type, FieldType::Blob);
        QVERIFY(!rows.asString(u"NOTE"_s).isEmpty());
        QVERIFY(rows.asBytes(u"immagine"_s).startsWith("\xFF\xD8"));
        QVERIFY(rows.isNull(u"Img"_s));
    }

    // The central connection commits every statement at once: another connection sees it.
    void centralCommitsAtOnce() {
        CentralDatabase other;
        other.setParams(m_central.params());
        DataSet none;
        m_central.run(u"UPDATE ArtGen SET CodProd='VISTO' WHERE ID=2"_s, none);
        QCOMPARE(firstValue(other, u"SELECT CodProd FROM ArtGen WHERE ID=2"_s).toString(),
                 u"VISTO"_s);
    }

    // Reads outside an order see what other clients have committed; inside the order's
    // transaction a second writer of the same row fails instead of going on.
    void depotIsolation() {
        DepotDatabase other;
        other.setParams(m_depot.params());
        QCOMPARE(firstValue(m_depot, u"SELECT Password FROM Clienti WHERE ID=1002"_s).toString(),
                 u"demo"_s);
        other.execute(u"UPDATE Clienti SET Password='nuova' WHERE ID=1002"_s);
        other.commit();
        QCOMPARE(firstValue(m_depot, u"SELECT Password FROM Clienti WHERE ID=1002"_s).toString(),
                 u"nuova"_s);

        m_depot.startTransaction();
        other.startTransaction();
        QCOMPARE(firstValue(other, u"SELECT Numero FROM SerieDocumenti WHERE Anno=2025 AND "
                                   u"Serie='W'"_s)
                     .toInt(),
                 12);
        m_depot.execute(u"UPDATE SerieDocumenti SET Numero=13 WHERE Anno=2025 AND Serie='W'"_s);

        // The second submission waits on the row; when the first commits, it must fail.
        int code = 0;
        std::thread second([&] {
            try {
                other.execute(u"UPDATE SerieDocumenti SET Numero=13 WHERE Anno=2025 AND "
                              u"Serie='W'"_s);
            } catch (const DatabaseError& e) {
                code = e.code();
            }
        });
        QTest::qWait(300);
        m_depot.commit();
        second.join();
        QCOMPARE(code, 335544336);
        other.rollback();
    }

    // A dropped connection comes back by itself at the next statement.
    void reconnectAfterDisconnect() {
        m_central.disconnect();
        m_depot.close();
        QVERIFY(!m_central.connected());
        QCOMPARE(firstValue(m_central, u"SELECT COUNT(*) FROM CliLib"_s).toInt() > 0, true);
        QCOMPARE(firstValue(m_depot, u"SELECT COUNT(*) FROM Agenti"_s).toInt() > 0, true);
    }

    // Without a host the settings name a local file, opened with the embedded engine.
    void embeddedEngine() {
        QTemporaryDir dir;
        const KitDatabases local = KitDatabases::createEmbedded(dir.path(), 5);
        CentralDatabase central;
        central.setParams({local.central, u"SYSDBA"_s, {}, {}, u"ISO8859_1"_s, 3});
        QCOMPARE(firstValue(central, u"SELECT COUNT(*) FROM ArtGen"_s).toInt(), 5);
        DepotDatabase depot;
        depot.setParams({local.depot, u"SYSDBA"_s, {}, u"UTENTE"_s, u"ISO8859_1"_s, 3});
        QCOMPARE(firstValue(depot, u"SELECT Nome_Citta FROM Clienti WHERE ID=1001"_s).toString(),
                 u"Bologna"_s);
    }

    // Connection failures carry the server's code: wrong password, missing database, no server.
    void connectionFailures_data() {
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("code");
        QTest::newRow("wrong password") << u"KIT"_s << u"sbagliata"_s << 335544472;
        QTest::newRow("missing database") << u"/nessuna/cartella/x.fdb"_s << QString() << 335544344;
        QTest::newRow("no server") << u"127.0.0.1/1:/x.fdb"_s << QString() << 335544721;
    }
    void connectionFailures() {
        QFETCH(QString, database);
        QFETCH(QString, password);
        QFETCH(int, code);
        fb::ConnectionParams params = m_central.params();
        if (database == u"KIT"_s)
            database = m_kit.central;
        else if (database.startsWith(u'/'))
            database = m_server->connectionString(database);
        params.database = database;
        if (!password.isEmpty())
            params.password = password;
        CentralDatabase central;
        central.setParams(params);
        DataSet rows;
        try {
            central.run(u"SELECT 1 FROM RDB$DATABASE"_s, rows);
            QFAIL("connected");
        } catch (const IscError& e) {
            QCOMPARE(e.code(), code);
        }
    }
};

QTEST_GUILESS_MAIN(tst_Database)
#include "tst_database.moc"
