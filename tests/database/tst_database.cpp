#include "data/CentralDatabase.h"
#include "data/DbErrors.h"
#include "data/DepotDatabase.h"
#include "support/Await.h"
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
    Await(db.openAsync(sql, rows));
    return rows.isEmpty() ? QVariant() : rows.row(0).at(0);
}

QVariant firstValue(CentralDatabase& db, const QString& sql) {
    DataSet rows;
    Await(db.runAsync(sql, rows));
    return rows.isEmpty() ? QVariant() : rows.row(0).at(0);
}

} // namespace

// The behaviour of the Firebird layer, tried on the databases of the server kit on a real server
// and on the embedded engine.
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

    // Text travels as ISO8859_1: Italian letters round-trip, a character the set cannot hold is
    // refused instead of being stored as '?'.
    void textRoundTrip() {
        const QString accented = u"Perché così? Città, caffè, più, ò"_s;
        DataSet rows;
        Await(m_central.runAsync(
            u"SELECT CAST('"_s + accented + u"' AS VARCHAR(60)) AS T FROM RDB$DATABASE"_s, rows));
        QCOMPARE(rows.asString(u"T"_s), accented);

        try {
            Await(m_central.runAsync(u"UPDATE ArtGen SET Descrizione='5 €' WHERE ID=1"_s, rows));
            QFAIL("the euro sign was sent");
        } catch (const DataSetIscError& e) {
            QCOMPARE(e.code(), 335544321);
            // The error names the connection's character set, which its text may remark on.
            QCOMPARE(e.charSet(), u"ISO8859_1"_s);
        }
        QVERIFY(!firstValue(m_central, u"SELECT Descrizione FROM ArtGen WHERE ID=1"_s)
                     .toString()
                     .contains(u'?'));
    }

    // Text blobs come back as text, pictures as bytes, nulls as nulls.
    void blobsAndNulls() {
        DataSet rows;
        Await(m_central.runAsync(
            u"SELECT First 1 Note, Immagine, Img FROM ArtGen WHERE Immagine IS NOT NULL "
            u"AND Note IS NOT NULL AND CHAR_LENGTH(Note) > 0"_s,
            rows));
        QVERIFY(!rows.isEmpty());
        QCOMPARE(rows.fields().at(0).type, FieldType::Memo);
        QCOMPARE(rows.fields().at(1).type, FieldType::Blob);
        QVERIFY(!rows.asString(u"NOTE"_s).isEmpty());
        QVERIFY(rows.asBytes(u"immagine"_s).startsWith("\xFF\xD8"));
        QVERIFY(rows.isNull(u"Img"_s));
    }

    // A read of at most one row sent with its columns declared gives what the usual read of the
    // same statement gives: its row, in the declared names and types, text in the connection's
    // character set; no row; every row of one that returns more. A failure carries the same
    // server code as the usual read's.
    void oneRowReads() {
        const QString columns =
            u"SELECT CAST('Città' AS VARCHAR(20)) AS T, 7 AS N, CAST(NULL AS INTEGER) AS Z, "
            u"CAST(2.5 AS DOUBLE PRECISION) AS F, DATE '2026-03-10' AS D FROM RDB$DATABASE"_s;
        const QList<Field> declared{{u"T"_s, FieldType::Text},
                                    {u"N"_s, FieldType::Integer},
                                    {u"Z"_s, FieldType::Integer},
                                    {u"F"_s, FieldType::Float},
                                    {u"D"_s, FieldType::Date}};
        const QList<Field> city{{u"Nome_Citta"_s, FieldType::Text}};
        struct Case {
            QString sql;
            QList<Field> row;
            qsizetype rows;
        };
        const QList<Case> cases{{columns, declared, 1},
                                {columns + u" WHERE 1=0"_s, declared, 0},
                                {u"SELECT Nome_Citta FROM Clienti ORDER BY ID"_s, city, 3}};
        for (const Case& c : cases) {
            DataSet plain;
            Await(m_depot.openAsync(c.sql, plain));
            DataSet oneRow;
            Await(m_depot.openAsync(c.sql, oneRow, c.row));
            QVERIFY2(oneRow.isOpen(), qPrintable(c.sql));
            QVERIFY2(plain.recordCount() >= c.rows, qPrintable(c.sql));
            QCOMPARE(oneRow.recordCount(), plain.recordCount());
            QCOMPARE(oneRow.fields().size(), c.row.size());
            for (qsizetype f = 0; f < c.row.size(); ++f)
                QCOMPARE(oneRow.fieldIndex(c.row.at(f).name), f);
            for (qsizetype r = 0; r < plain.recordCount(); ++r)
                QCOMPARE(oneRow.row(r), plain.row(r));
        }
        QCOMPARE(firstValue(m_depot, columns).toString(), u"Città"_s);

        const QString wrong = u"SELECT Nessuna FROM RDB$DATABASE"_s;
        const auto codeOf = [this, &wrong](const QList<Field>& row) {
            DataSet none;
            try {
                Await(m_depot.openAsync(wrong, none, row));
            } catch (const DatabaseError& e) {
                return e.code();
            }
            return 0;
        };
        const int plainCode = codeOf({});
        QVERIFY(plainCode != 0);
        QCOMPARE(codeOf(city), plainCode);
    }

    // The central connection commits every statement at once: another connection sees it.
    void centralCommitsAtOnce() {
        CentralDatabase other;
        other.setParams(m_central.params());
        DataSet none;
        Await(m_central.runAsync(u"UPDATE ArtGen SET CodProd='VISTO' WHERE ID=2"_s, none));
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
        Await(other.executeAsync(u"UPDATE Clienti SET Password='nuova' WHERE ID=1002"_s));
        Await(other.commitAsync());
        QCOMPARE(firstValue(m_depot, u"SELECT Password FROM Clienti WHERE ID=1002"_s).toString(),
                 u"nuova"_s);

        // A series row of a year of the test's own, apart from the years of the demo orders.
        Await(other.executeAsync(u"INSERT INTO SerieDocumenti (Anno, Serie, Numero, Descrizione) "
                                 u"VALUES (2040, 'W', 12, 'Ordini da Clienti')"_s));
        Await(other.commitAsync());

        Await(m_depot.startTransactionAsync());
        Await(other.startTransactionAsync());
        QCOMPARE(firstValue(other, u"SELECT Numero FROM SerieDocumenti WHERE Anno=2040 AND "
                                   u"Serie='W'"_s)
                     .toInt(),
                 12);
        Await(m_depot.executeAsync(
            u"UPDATE SerieDocumenti SET Numero=13 WHERE Anno=2040 AND Serie='W'"_s));

        // The second submission waits on the row; when the first commits, it must fail.
        int code = 0;
        std::thread second([&] {
            try {
                Await(other.executeAsync(u"UPDATE SerieDocumenti SET Numero=13 WHERE Anno=2040 AND "
                                         u"Serie='W'"_s));
            } catch (const DatabaseError& e) {
                code = e.code();
            }
        });
        QTest::qWait(300);
        Await(m_depot.commitAsync());
        second.join();
        QCOMPARE(code, 335544336);
        Await(other.rollbackAsync());
    }

    // A transaction cannot be started over one that runs: its work would be lost unended.
    void transactionNotStartedTwice() {
        Await(m_depot.startTransactionAsync());
        Await(m_depot.executeAsync(u"UPDATE Clienti SET Password='doppia' WHERE ID=1001"_s));
        QVERIFY_THROWS_EXCEPTION(std::logic_error, Await(m_depot.startTransactionAsync()));
        QVERIFY(m_depot.inTransaction());
        Await(m_depot.rollbackAsync());
        QCOMPARE(firstValue(m_depot, u"SELECT Password FROM Clienti WHERE ID=1001"_s).toString(),
                 u"demo"_s);
    }

    // Reads run in a read-only transaction that stays open, and still see what others commit;
    // after the connection was cut on the server, the server restarted or the databases shut
    // down and brought back, the next read works.
    void readsAcrossChanges_data() {
        QTest::addColumn<QString>("change");
        QTest::newRow("another client's commit") << u"commit"_s;
        QTest::newRow("connection cut on the server") << u"cut"_s;
        QTest::newRow("server restarted") << u"restart"_s;
        QTest::newRow("databases shut down and back") << u"shutdown"_s;
    }
    void readsAcrossChanges() {
        QFETCH(QString, change);
        const QString centralRead = u"SELECT CodProd FROM ArtGen WHERE ID=3"_s;
        const QString depotRead = u"SELECT Password FROM Clienti WHERE ID=1003"_s;
        auto central = [&] {
            DataSet rows;
            Await(m_central.readAsync(centralRead, rows));
            return rows.row(0).at(0).toString();
        };
        CentralDatabase otherCentral;
        otherCentral.setParams(m_central.params());
        DepotDatabase otherDepot;
        otherDepot.setParams(m_depot.params());
        DataSet none;
        Await(otherCentral.runAsync(u"UPDATE ArtGen SET CodProd='PRIMA' WHERE ID=3"_s, none));
        Await(otherDepot.executeAsync(u"UPDATE Clienti SET Password='prima' WHERE ID=1003"_s));
        Await(otherDepot.commitAsync());
        QCOMPARE(central(), u"PRIMA"_s);
        QCOMPARE(firstValue(m_depot, depotRead).toString(), u"prima"_s);
        QCOMPARE(firstValue(otherCentral,
                            u"SELECT COUNT(*) FROM MON$TRANSACTIONS T JOIN MON$ATTACHMENTS A "_s
                            u"ON A.MON$ATTACHMENT_ID = T.MON$ATTACHMENT_ID WHERE "_s
                            u"T.MON$READ_ONLY = 1 AND A.MON$SYSTEM_FLAG = 0 AND "_s
                            u"A.MON$ATTACHMENT_ID <> CURRENT_CONNECTION"_s)
                     .toInt(),
                 1);

        Await(otherCentral.runAsync(u"UPDATE ArtGen SET CodProd='DOPO' WHERE ID=3"_s, none));
        Await(otherDepot.executeAsync(u"UPDATE Clienti SET Password='dopo' WHERE ID=1003"_s));
        Await(otherDepot.commitAsync());
        if (change == u"cut"_s) {
            const QString cut = u"DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> "_s
                                u"CURRENT_CONNECTION AND MON$SYSTEM_FLAG = 0"_s;
            Await(otherCentral.runAsync(cut, none));
            Await(otherDepot.executeAsync(cut));
            Await(otherDepot.commitAsync());
        } else if (change == u"restart"_s) {
            m_server->kill();
            m_server->restart();
        } else if (change == u"shutdown"_s) {
            for (const QString& database : {m_kit.central, m_kit.depot}) {
                m_server->setOnline(database, false);
                m_server->setOnline(database, true);
            }
        }
        QCOMPARE(central(), u"DOPO"_s);
        QCOMPARE(firstValue(m_depot, depotRead).toString(), u"dopo"_s);
    }

    // A read that takes a generator's next value is not run again by itself when it finds the
    // connection lost, as other reads are: it may have taken a value already. The failure is
    // passed on, and the next statement connects again.
    void generatorReadNotRepeated() {
        const QString take = u"SELECT GEN_ID(GEN_TDoc_ID, 1) FROM RDB$DATABASE"_s;
        DepotDatabase other;
        other.setParams(m_depot.params());
        const auto current = [&other] {
            return firstValue(other, u"SELECT GEN_ID(GEN_TDoc_ID, 0) FROM RDB$DATABASE"_s)
                .toLongLong();
        };
        QVERIFY(firstValue(m_depot, u"SELECT COUNT(*) FROM Agenti"_s).toInt() > 0);
        m_server->kill();
        m_server->restart();
        const qint64 before = current();
        QVERIFY_THROWS_EXCEPTION(DatabaseError, firstValue(m_depot, take));
        QVERIFY(!m_depot.connected());
        QCOMPARE(current(), before);
        QCOMPARE(firstValue(m_depot, take).toLongLong(), before + 1);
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
            Await(central.runAsync(u"SELECT 1 FROM RDB$DATABASE"_s, rows));
            QFAIL("connected");
        } catch (const IscError& e) {
            QCOMPARE(e.code(), code);
        }
    }
};

QTEST_GUILESS_MAIN(tst_Database)
#include "tst_database.moc"
