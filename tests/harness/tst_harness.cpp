/*
 * Exercises the test support code by driving the real command-line clients, isql-fb and curl,
 * through run(). It starts two Firebird servers side by side, kills one, builds the kit databases
 * embedded or on a server, and fetches a file from the FTP server. firstValue narrows isql's
 * output to one value, so each check can compare it as plain text. Every server and folder lives
 * only for the test function that makes it.
 */
#include "support/FirebirdServer.h"
#include "support/FtpServer.h"
#include "support/KitDatabases.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Succeeded only for a normal exit with code 0; output holds the merged stdout and stderr, or the
// program name and the reason it did not finish.
struct Outcome {
    bool succeeded = false;
    QString output;
};

// The input is written and the channel closed before waiting, so a client reading a script from
// stdin sees its end and can exit; a run longer than 60 s counts as failed.
Outcome run(const QString& program, const QStringList& arguments, const QString& input = {}) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    process.write(input.toLocal8Bit());
    process.closeWriteChannel();
    if (!process.waitForFinished(60'000))
        return {false, program + u": "_s + process.errorString()};
    return {process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
            QString::fromLocal8Bit(process.readAll())};
}

// The first value the statement gives, as isql-fb prints it, or the failure. The embedded
// engine takes no password.
Outcome firstValue(const QString& database, const QString& password, const QString& statement) {
    // -bail stops isql at the first failing statement, so an error ends the run and is not skipped
    // over.
    QStringList arguments{u"-q"_s, u"-bail"_s, u"-user"_s, u"SYSDBA"_s};
    if (!password.isEmpty())
        arguments << u"-password"_s << password;
    Outcome outcome =
        run(u"isql-fb"_s, arguments << database, u"SET HEADING OFF;\n"_s + statement + u'\n');
    // With headings off, the first non-empty line of the trimmed output is the value: "\n  W\n\n"
    // becomes "W". A failed outcome keeps its whole output for the message.
    if (outcome.succeeded)
        outcome.output = outcome.output.trimmed().section(u'\n', 0, 0).trimmed();
    return outcome;
}

// No user is given on the command line; the credentials go inside CREATE DATABASE, and the server
// supplies the connection string for the path.
Outcome createDatabase(const FirebirdServer& server, const QString& path) {
    return run(u"isql-fb"_s, {u"-q"_s, u"-bail"_s},
               u"CREATE DATABASE '%1' USER 'SYSDBA' PASSWORD '%2';\n"_s.arg(
                   server.connectionString(path), server.password()));
}

// Asks which file the open connection really uses.
const QString DatabaseName = u"SELECT MON$DATABASE_NAME FROM MON$DATABASE;"_s;

} // namespace

class tst_Harness : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Two servers at once, each with the databases it was asked for and its own SYSDBA.
    void firebirdServersStandSideBySide() {
        FirebirdServer first;
        FirebirdServer second;
        QVERIFY(first.port() != second.port());

        // Each server is tried with its own password and then with the other's, so both directions
        // are checked.
        const std::pair<const FirebirdServer*, const FirebirdServer*> pairs[] = {{&first, &second},
                                                                                 {&second, &first}};
        for (const auto& [server, other] : pairs) {
            const QString path = server->dataDir() + u"/side.fdb"_s;
            const Outcome created = createDatabase(*server, path);
            QVERIFY2(created.succeeded, qPrintable(created.output));

            const QString database = server->connectionString(path);
            const Outcome name = firstValue(database, server->password(), DatabaseName);
            QVERIFY2(name.succeeded, qPrintable(name.output));
            // The name must equal the path that was created, showing that the connection reached
            // that server's own file.
            QCOMPARE(name.output, path);
            const Outcome stranger = firstValue(database, other->password(), DatabaseName);
            QVERIFY2(!stranger.succeeded, qPrintable(stranger.output));
            QVERIFY2(stranger.output.contains(u"user name and password are not defined"_s),
                     qPrintable(stranger.output));
        }
    }

    void killedFirebirdServerIsGone() {
        FirebirdServer server;
        const QString path = server.dataDir() + u"/lost.fdb"_s;
        const Outcome created = createDatabase(server, path);
        QVERIFY2(created.succeeded, qPrintable(created.output));

        // Once the server is killed, the same connection string must find nothing listening.
        server.kill();
        const Outcome after =
            firstValue(server.connectionString(path), server.password(), DatabaseName);
        QVERIFY2(!after.succeeded, qPrintable(after.output));
        QVERIFY2(after.output.contains(u"Unable to complete network request"_s),
                 qPrintable(after.output));
    }

    void kitDatabases_data() {
        QTest::addColumn<bool>("onServer");
        QTest::addColumn<int>("articles");
        QTest::newRow("embedded, schema only") << false << 0;
        QTest::newRow("on a server, with demo data") << true << 25;
    }

    void kitDatabases() {
        QFETCH(bool, onServer);
        QFETCH(int, articles);
        // The server is made only in the onServer case; the embedded databases live in the
        // temporary folder instead.
        std::optional<FirebirdServer> server;
        QTemporaryDir folder;
        KitDatabases databases;
        if (onServer)
            databases = KitDatabases::createOnServer(server.emplace(), articles);
        else
            databases = KitDatabases::createEmbedded(folder.path(), articles);
        // An empty password makes firstValue leave out -password, which the embedded engine needs.
        const QString password = server ? server->password() : QString();

        const Outcome orders = firstValue(databases.depot, password,
                                          u"SELECT SerieDoc FROM Causali WHERE Codice='ORC';"_s);
        QVERIFY2(orders.succeeded, qPrintable(orders.output));
        QCOMPARE(orders.output, u"W"_s);
        const Outcome count =
            firstValue(databases.central, password, u"SELECT COUNT(*) FROM ArtGen;"_s);
        QVERIFY2(count.succeeded, qPrintable(count.output));
        // The central database's ArtGen table must hold exactly the requested number of articles,
        // 0 for schema only.
        QCOMPARE(count.output, QString::number(articles));
    }

    // Passive transfers from the server's root, for its user only.
    void ftpServerServesItsRoot() {
        FtpServer server;
        QVERIFY(QDir(server.rootDir()).mkdir(u"Foto"_s));
        QFile picture(server.rootDir() + u"/Foto/1001.jpg"_s);
        QVERIFY(picture.open(QIODevice::WriteOnly));
        picture.write("not quite a picture");
        picture.close();

        // Host and port come from the server itself, so the test does not depend on a fixed port.
        const QString url = u"ftp://%1:%2/Foto/1001.jpg"_s.arg(server.host()).arg(server.port());
        const auto fetch = [&](const QString& password) {
            return run(u"curl"_s, {u"--silent"_s, u"--show-error"_s, u"--max-time"_s, u"30"_s,
                                   u"--user"_s, server.user() + u':' + password, url});
        };
        const Outcome fetched = fetch(server.password());
        QVERIFY2(fetched.succeeded, qPrintable(fetched.output));
        QCOMPARE(fetched.output.trimmed(), u"not quite a picture"_s);
        // One extra character spoils the password; curl must fail, and the server answers with FTP
        // reply 530.
        const Outcome refused = fetch(server.password() + u'x');
        QVERIFY2(!refused.succeeded, qPrintable(refused.output));
        QVERIFY2(refused.output.contains(u"530"_s), qPrintable(refused.output));
    }
};

QTEST_GUILESS_MAIN(tst_Harness)
#include "tst_harness.moc"
