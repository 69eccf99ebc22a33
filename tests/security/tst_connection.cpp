#include "data/CentralDatabase.h"
#include "data/DbErrors.h"
#include "data/DepotDatabase.h"
#include "data/SqlLiterals.h"
#include "support/Await.h"
#include "support/FirebirdServer.h"
#include "support/KitDatabases.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

fb::ConnectionParams paramsOn(const QString& database, const QString& password,
                              const QString& role = {}) {
    return {database, u"SYSDBA"_s, password, role, u"ISO8859_1"_s, 3};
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

// The server's code of a connection that cannot be made or was lost.
constexpr int kNetworkError = 335544721;

const QString kCount = u"SELECT COUNT(*) FROM RDB$DATABASE"_s;

} // namespace

// The connections when the server goes away, comes back, or never answers.
class tst_Connection : public QObject {
    Q_OBJECT

    std::unique_ptr<FirebirdServer> m_server;
    KitDatabases m_kit;
    CentralDatabase m_central;
    DepotDatabase m_depot;

private Q_SLOTS:
    void initTestCase() {
        m_server = std::make_unique<FirebirdServer>();
        m_kit = KitDatabases::createOnServer(*m_server, 0);
        m_central.setParams(paramsOn(m_kit.central, m_server->password()));
        m_depot.setParams(paramsOn(m_kit.depot, m_server->password(), u"UTENTE"_s));
    }

    // A statement on a lost connection fails as before and drops the connection; once the server
    // is back, the next statement connects again.
    void statementOnALostServer() {
        QCOMPARE(firstValue(m_central, kCount), 1);
        QCOMPARE(firstValue(m_depot, kCount), 1);
        m_server->kill();
        try {
            firstValue(m_central, kCount);
            QFAIL("the statement ran on a dead server");
        } catch (const IscError&) {
            // Found dead at the start of the statement: connecting again failed.
        }
        QVERIFY(!m_central.connected());
        try {
            firstValue(m_depot, kCount);
            QFAIL("the statement ran on a dead server");
        } catch (const DatabaseError&) {
        }
        QVERIFY(!m_depot.connected());
        m_server->restart();
        QCOMPARE(firstValue(m_central, kCount), 1);
        QCOMPARE(firstValue(m_depot, kCount), 1);
    }

    // A server that went and came back between two statements is not noticed: the connection
    // is found lost before the statement starts and made anew for it.
    void serverBackBetweenStatements() {
        QCOMPARE(firstValue(m_central, kCount), 1);
        QCOMPARE(firstValue(m_depot, kCount), 1);
        m_server->kill();
        m_server->restart();
        QCOMPARE(firstValue(m_central, kCount), 1);
        QCOMPARE(firstValue(m_depot, kCount), 1);
        QVERIFY(m_central.connected());
        QVERIFY(m_depot.connected());
    }

    // The depot's open transaction dies with its connection: the next write fails, reported
    // with the lost-connection error, and is not run again on a new one; the one after it runs
    // in a new transaction.
    void depotTransactionLost() {
        Await(m_depot.executeAsync(u"UPDATE Agenti SET Nome='Uno' WHERE ID=501"_s));
        QVERIFY(m_depot.inTransaction());
        m_server->kill();
        m_server->restart();
        try {
            Await(m_depot.executeAsync(u"UPDATE Agenti SET Nome='Due' WHERE ID=501"_s));
            QFAIL("a write ran after its transaction was lost");
        } catch (const DatabaseError& e) {
            QVERIFY(e.connectionLost());
        }
        QVERIFY(!m_depot.connected());
        QVERIFY(!m_depot.inTransaction());
        QVERIFY(firstValue(m_depot, u"SELECT Nome FROM Agenti WHERE ID=501"_s) != u"Uno"_s);
        Await(m_depot.executeAsync(u"UPDATE Agenti SET Nome=Nome WHERE ID=501"_s));
        Await(m_depot.rollbackAsync());
    }

    // A literal at the bound of its specials runs on the server and gives back its text.
    void literalAtTheBound() {
        QString text;
        for (qsizetype i = 0; i < kMaxLiteralSpecials; ++i)
            text += i % 2 ? u"a'"_s : u"\r"_s;
        QCOMPARE(
            firstValue(m_central, u"SELECT "_s + TextToSqlLiteral(text) + u" FROM RDB$DATABASE"_s),
            text);
    }

    // A host that accepts the connection and never answers: both connections give up with the
    // connection failure instead of waiting for the client's configured three minutes. The bound
    // of the check is what tells the two apart.
    void silentHost() {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        const QString database = u"127.0.0.1/%1:/nessuno.fdb"_s.arg(silent.serverPort());
        CentralDatabase central;
        central.setParams(paramsOn(database, u"x"_s));
        DepotDatabase depot;
        depot.setParams(paramsOn(database, u"x"_s, u"UTENTE"_s));

        QElapsedTimer clock;
        clock.start();
        try {
            Await(central.connectAsync());
            QFAIL("connected to a silent host");
        } catch (const IscError& e) {
            QCOMPARE(e.code(), kNetworkError);
            QVERIFY2(e.message().contains(u"no answer within 15 seconds"_s),
                     qPrintable(e.message()));
        }
        try {
            Await(depot.connectAsync());
            QFAIL("connected to a silent host");
        } catch (const DatabaseError& e) {
            QCOMPARE(e.code(), kNetworkError);
            QVERIFY(e.connectionLost());
        }
        QVERIFY2(clock.elapsed() < 90'000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!central.connected());
        QVERIFY(!depot.connected());
    }
};

QTEST_GUILESS_MAIN(tst_Connection)
#include "tst_connection.moc"
