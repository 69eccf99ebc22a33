/*
 * Checks FtpClient against a local FtpServer by comparing what the client reports with what the
 * server logs: one login shared by many operations, disconnect and drop, setup from the settings
 * file, refused logins and folders, sizes, overwrite and resume rules for the local file,
 * transfers ended from progress events, nested operations and timeouts. Each slot builds its own
 * server and client and points the client at the server with aim. It then awaits the client's
 * async calls through Await. A failure arrives as an FtpError exception, and curlCode turns it
 * into a libcurl number that the slot compares. Progress comes through OnWork as a running byte
 * count, and OnWorkEnd fires once for each get.
 */
#include "data/DbErrors.h"
#include "data/FtpClient.h"
#include "data/ServerSettings.h"
#include "data/TIni.h"
#include "data/Waiting.h"
#include "support/Await.h"
#include "support/FtpServer.h"
#include "support/TestFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Copies the server's address and login onto the client; tests that want a wrong password or a
// dead server change these values, or outlive the server, after the call.
void aim(FtpClient& client, const FtpServer& server) {
    client.Host = server.host();
    client.Port = server.port();
    client.Username = server.user();
    client.Password = server.password();
}

// Returns the libcurl code of the FtpError the operation throws, or 0 when it completes; any other
// exception type passes through, so a SilentAbort still reaches the caller.
int curlCode(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const FtpError& error) {
        return error.code();
    }
    return 0;
}

// The message of the FtpError that `operation` raises; empty when it raises none.
QString failureMessage(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const FtpError& error) {
        return error.message();
    }
    return {};
}

// libcurl's result codes that the client passes on.
constexpr int kCouldntConnect = 7;
constexpr int kRemoteAccessDenied = 9;
constexpr int kOperationTimedOut = 28;
constexpr int kLoginDenied = 67;
// Code for an operation started while the same client is already running one, as
// noOperationInsideAnother expects.
constexpr int kRecursiveCall = 93;

} // namespace

// No state carries from one slot to the next, because each slot makes its own server, client and
// temporary folders.
class TestFtpClient : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // One ConnectAsync serves a change of folder, a size query and two gets, so the server sees
    // one session and one PASS. After Disconnect the client does not log in again by itself.
    void oneLoginServesManyOperations() {
        FtpServer server;
        // At 300000 bytes the file gives the progress callback a running count to check.
        const QByteArray picture = patternBytes(300000, 7, 251);
        putFile(server.rootDir() + u"/DbTravilo/ArtImmagini_2293/15320.jpg"_s, picture);
        QTemporaryDir local;
        FtpClient client;
        aim(client, server);
        QList<qint64> counts;
        int ends = 0;
        client.OnWork = [&](qint64 count) { counts.append(count); };
        client.OnWorkEnd = [&] { ++ends; };

        QVERIFY(!client.Connected());
        Await(client.ConnectAsync());
        QVERIFY(client.Connected());
        // Backslashes are taken as separators, and CurrentDir gives the path back with forward
        // slashes.
        Await(client.ChangeDirAsync(u"\\DbTravilo\\ArtImmagini_2293"_s));
        QCOMPARE(client.CurrentDir(), u"/DbTravilo/ArtImmagini_2293"_s);
        QCOMPARE(Await(client.SizeAsync(u"15320.jpg"_s)), picture.size());
        Await(client.GetAsync(u"15320.jpg"_s, local.filePath(u"a.jpg"_s), false, false));
        // OnWorkEnd fires once for each get, and the OnWork counts never fall and end at the
        // file's size.
        QCOMPARE(ends, 1);
        QVERIFY(!counts.isEmpty());
        QVERIFY(std::is_sorted(counts.begin(), counts.end()));
        QCOMPARE(counts.last(), picture.size());
        Await(client.GetAsync(u"15320.jpg"_s, local.filePath(u"b.jpg"_s), false, false));
        QCOMPARE(ends, 2);

        QCOMPARE(readFile(local.filePath(u"a.jpg"_s)), picture);
        QCOMPARE(readFile(local.filePath(u"b.jpg"_s)), picture);
        QVERIFY(client.Connected());
        QCOMPARE(server.sessions(), 1);
        // A single PASS across four operations shows that the login is reused and not repeated.
        QCOMPARE(server.log().count(u"<- PASS"_s), 1);
        // Passive mode, binary, and no extended passive mode that an old server may not know.
        QVERIFY(server.log().contains(u"<- PASV"_s));
        QVERIFY(!server.log().contains(u"<- EPSV"_s));
        QVERIFY(server.log().contains(u"<- TYPE I"_s));
        QVERIFY(!server.log().contains(u"<- TYPE A"_s));

        client.Disconnect();
        QVERIFY(!client.Connected());
        // Polled because Disconnect sends QUIT from a thread of its own, so it may not be logged
        // yet when the call returns.
        QTRY_VERIFY(server.log().contains(u"<- QUIT"_s));
        // A listing after Disconnect fails with code 7 rather than reconnecting, and the session
        // count stays at 1.
        QCOMPARE(curlCode([&] { Await(client.ListNamesAsync()); }), kCouldntConnect);
        QCOMPARE(server.sessions(), 1);
    }

    // Dropped, the connection ends without the goodbye, whose answer a server that stopped
    // answering would make the closing program wait for; the next Connect logs in anew.
    void dropWithoutGoodbye() {
        FtpServer server;
        FtpClient client;
        aim(client, server);
        Await(client.ConnectAsync());
        Await(client.ListNamesAsync());
        client.Drop();
        QVERIFY(!client.Connected());
        Await(client.ConnectAsync());
        QVERIFY(client.Connected());
        // Polled, since the server counts the second session on its own timing.
        QTRY_COMPARE(server.sessions(), 2);
        // The dropped session sent no QUIT; the QUIT awaited after Disconnect can only come from
        // the second session.
        QVERIFY(!server.log().contains(u"<- QUIT"_s));
        client.Disconnect();
        QTRY_VERIFY(server.log().contains(u"<- QUIT"_s));
    }

    // Disconnect leaves the goodbye to a thread of its own; a connect that follows waits for it,
    // so that the server sees the first session end before the next one logs in.
    void connectAfterTheGoodbye() {
        FtpServer server;
        FtpClient client;
        aim(client, server);
        Await(client.ConnectAsync());
        client.Disconnect();
        QVERIFY(!client.Connected());
        Await(client.ConnectAsync());
        QVERIFY(client.Connected());
        Await(client.ListNamesAsync());
        QTRY_COMPARE(server.sessions(), 2);
        const QString log = server.log();
        const qsizetype goodbye = log.indexOf(u"<- QUIT"_s);
        // Searching for a PASS after the first QUIT proves that the first session's goodbye
        // reached the server before the second login. On failure the whole log is printed.
        QVERIFY2(goodbye >= 0 && log.indexOf(u"<- PASS"_s, goodbye) > goodbye, qPrintable(log));
    }

    // The Server section of the settings file points the client at the service; an empty FTP
    // host means the central server's.
    void settingsFile() {
        FtpServer server;
        QTemporaryDir dir;
        TIni ini(dir.filePath(u"Travilo_QuellanShop.Ini"_s));
        // No FTP host key is written, so the Host compared below must come from CentralHost.
        ini.WriteString(u"Server"_s, u"CentralHost"_s, server.host());
        ini.WriteInteger(u"Server"_s, u"FtpPort"_s, server.port());
        ini.WriteString(u"Server"_s, u"FtpUser"_s, server.user());
        ini.WriteString(u"Server"_s, u"FtpPassword"_s, server.password());
        FtpClient client;
        ServerSettings::read(ini).configureFtp(client);
        QCOMPARE(client.Host, server.host());
        QCOMPARE(client.Port, server.port());
        Await(client.ConnectAsync());
        QVERIFY(client.Connected());
    }

    void loginRefused() {
        FtpServer server;
        FtpClient client;
        aim(client, server);
        client.Password = u"wrong"_s;
        // A wrong password gives libcurl's login-denied code 67 and leaves the client
        // disconnected.
        QCOMPARE(curlCode([&] { Await(client.ConnectAsync()); }), kLoginDenied);
        QVERIFY(!client.Connected());
        // Said in Italian first, with libcurl's own words as the detail.
        const QString message = failureMessage([&] { Await(client.ConnectAsync()); });
        // The message starts with the Italian text, host:port in brackets, a carriage return, a
        // rule of equals signs and another carriage return; libcurl's detail follows.
        QVERIFY2(message.startsWith(
                     u"Accesso al server FTP rifiutato: utente o password errati ("_s +
                     server.host() + u':' + QString::number(server.port()) + u")\r==========\r"_s),
                 qPrintable(message));
    }

    void listingKeepsTheServersOrder() {
        FtpServer::Options options;
        // The server lists in reverse, so the expected order proves that the client neither sorts
        // nor filters; the subfolder appears among the files.
        options.reverseListing = true;
        FtpServer server(options);
        // A name with a blank, a name with an accented letter and a name with no extension check
        // that listing keeps each name whole.
        for (const QString& name : {u"a.exe"_s, u"B c.run"_s, u"città.jpg"_s, u"z"_s})
            putFile(server.rootDir() + u"/Programma/"_s + name, "x");
        QVERIFY(QDir(server.rootDir()).mkpath(u"Programma/cartella"_s));
        FtpClient client;
        aim(client, server);
        Await(client.ConnectAsync());
        Await(client.ChangeDirAsync(u"\\Programma"_s));
        QCOMPARE(Await(client.ListNamesAsync()),
                 (QStringList{u"z"_s, u"città.jpg"_s, u"cartella"_s, u"a.exe"_s, u"B c.run"_s}));
        Await(client.ChangeDirAsync(u"cartella"_s));
        // An empty folder gives an empty list, not an error.
        QCOMPARE(Await(client.ListNamesAsync()), QStringList());
    }

    void sizes_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("size");
        // A missing file reports -1 instead of throwing, and the client stays connected, as the
        // last check in sizes shows.
        QTest::newRow("missing") << u"15321.jpg"_s << qint64(-1);
        QTest::newRow("empty") << u"empty.jpg"_s << qint64(0);
        QTest::newRow("bytes") << u"15320.jpg"_s << qint64(3);
        // The literal %20 must reach the server unchanged; decoding it to a blank would name some
        // other file.
        QTest::newRow("blank and percent in the name") << u"a b%20.jpg"_s << qint64(5);
    }
    void sizes() {
        QFETCH(QString, name);
        QFETCH(qint64, size);
        FtpServer server;
        putFile(server.rootDir() + u"/pics/15320.jpg"_s, "abc");
        putFile(server.rootDir() + u"/pics/empty.jpg"_s, "");
        putFile(server.rootDir() + u"/pics/a b%20.jpg"_s, "abcde");
        FtpClient client;
        aim(client, server);
        Await(client.ConnectAsync());
        Await(client.ChangeDirAsync(u"pics"_s));
        QCOMPARE(Await(client.SizeAsync(name)), size);
        QVERIFY(client.Connected());
    }

    void refusedFolderKeepsTheCurrentOne() {
        FtpServer server;
        QVERIFY(QDir(server.rootDir()).mkpath(u"DbTravilo/ArtImmagini_2293"_s));
        FtpClient client;
        aim(client, server);
        Await(client.ConnectAsync());
        Await(client.ChangeDirAsync(u"\\DbTravilo"_s));
        // The refused change throws code 9 and leaves CurrentDir as it was, so the relative change
        // that follows resolves against /DbTravilo.
        QCOMPARE(curlCode([&] { Await(client.ChangeDirAsync(u"Programma"_s)); }),
                 kRemoteAccessDenied);
        QCOMPARE(client.CurrentDir(), u"/DbTravilo"_s);
        Await(client.ChangeDirAsync(u"ArtImmagini_2293"_s));
        QCOMPARE(client.CurrentDir(), u"/DbTravilo/ArtImmagini_2293"_s);
        // A lone backslash goes to the root.
        Await(client.ChangeDirAsync(u"\\"_s));
        QCOMPARE(client.CurrentDir(), u"/"_s);
        QVERIFY(Await(client.ListNamesAsync()).contains(u"DbTravilo"_s));
    }

    void localFileRules_data() {
        QTest::addColumn<bool>("canOverwrite");
        QTest::addColumn<bool>("resume");
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<bool>("fails");
        // firstCount is the first progress value, or -1 when no progress event came at all.
        QTest::addColumn<qint64>("firstCount");
        const QByteArray remote = patternBytes(200000, 7, 251);
        QTest::newRow("no file yet") << false << false << QByteArray() << false << qint64(0);
        // An existing file without overwrite fails before any byte moves, so it keeps "old" and no
        // progress is reported.
        QTest::newRow("file kept") << false << false << QByteArray("old") << true << qint64(-1);
        QTest::newRow("file overwritten")
            << true << false << QByteArray("old") << false << qint64(0);
        QTest::newRow("resumed from the local size")
            << false << true << remote.left(70000) << false << qint64(70000);
    }
    void localFileRules() {
        QFETCH(bool, canOverwrite);
        QFETCH(bool, resume);
        QFETCH(QByteArray, before);
        QFETCH(bool, fails);
        QFETCH(qint64, firstCount);
        FtpServer server;
        const QByteArray remote = patternBytes(200000, 7, 251);
        putFile(server.rootDir() + u"/Programma/setup.run"_s, remote);
        QTemporaryDir local;
        const QString target = local.filePath(u"setup.run"_s);
        // A null array means no local file; only then is nothing written before the get.
        if (!before.isNull())
            putFile(local.path() + u"/setup.run"_s, before);
        FtpClient client;
        aim(client, server);
        QList<qint64> counts;
        client.OnWork = [&](qint64 count) { counts.append(count); };
        Await(client.ConnectAsync());
        Await(client.ChangeDirAsync(u"Programma"_s));
        // The server must allow resuming, or the resumed row could not start from 70000.
        QVERIFY(Await(client.CanResumeAsync()));

        const int code =
            curlCode([&] { Await(client.GetAsync(u"setup.run"_s, target, canOverwrite, resume)); });
        QCOMPARE(code != 0, fails);
        // On failure the local file keeps its old content; otherwise it holds the whole remote
        // file, the resumed case included.
        QCOMPARE(readFile(target), fails ? before : remote);
        QCOMPARE(counts.isEmpty() ? qint64(-1) : counts.first(), firstCount);
        if (!fails)
            QCOMPARE(counts.last(), remote.size());
    }

    // A progress event ends the transfer by calling Abort, or by throwing, or by the user's stop
    // pressed in an event loop the handler turns, which lets the operation resume from inside
    // libcurl: the get call fails with what ended it, the end-of-work event still comes, and the
    // client can fetch again.
    void progressEventEndsTheTransfer_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("abort") << u"abort"_s;
        QTest::newRow("exception") << u"exception"_s;
        QTest::newRow("stop in the handler's event loop") << u"stop"_s;
    }
    void progressEventEndsTheTransfer() {
        QFETCH(QString, how);
        const bool throws = how == u"exception"_s;
        FtpServer::Options options;
        // The write limit keeps the 2 MiB transfer running long enough for the handler to end it
        // partway, as the size check below needs.
        options.writeLimit = 64 * 1024;
        FtpServer server(options);
        const QByteArray remote = patternBytes(2 * 1024 * 1024, 7, 251);
        putFile(server.rootDir() + u"/big.bin"_s, remote);
        QTemporaryDir local;
        FtpClient client;
        aim(client, server);
        int events = 0;
        int ends = 0;
        bool endedInHandler = false;
        client.OnWork = [&](qint64 count) {
            ++events;
            // Zero counts pass through; only an event with bytes moved ends the transfer.
            if (count == 0)
                return;
            if (throws)
                throw SilentAbort();
            if (how == u"abort"_s) {
                client.Abort();
                return;
            }
            // The stop request is picked up by the event loop the handler turns; ends must still
            // be 0 afterwards, because the get must not finish inside its own callback.
            Waiting::RequestStop();
            QCoreApplication::processEvents();
            // The operation has not ended inside its own progress event.
            endedInHandler = endedInHandler || ends > 0;
        };
        client.OnWorkEnd = [&] { ++ends; };
        Await(client.ConnectAsync());

        bool silent = false;
        int code = 0;
        QString message;
        try {
            Await(client.GetAsync(u"big.bin"_s, local.filePath(u"big.bin"_s), true, false));
        } catch (const SilentAbort&) {
            silent = true;
        } catch (const FtpAborted& error) {
            code = error.code();
            message = error.message();
        }
        // Only one catch arm runs: SilentAbort for the throwing case, FtpAborted with a nonzero
        // code for the other two, and only the stop case carries the user-stop message.
        QCOMPARE(silent, throws);
        QCOMPARE(code != 0, !throws);
        QCOMPARE(message == u"Operazione interrotta dall'utente."_s, how == u"stop"_s);
        QCOMPARE(ends, 1);
        QVERIFY(!endedInHandler);
        QVERIFY(QFileInfo(local.filePath(u"big.bin"_s)).size() < remote.size());

        // With OnWork cleared the second get runs to its end; the reconnect is there in case
        // ending the transfer cost the connection.
        client.OnWork = nullptr;
        if (!client.Connected())
            Await(client.ConnectAsync());
        putFile(server.rootDir() + u"/small.bin"_s, "small");
        Await(client.GetAsync(u"small.bin"_s, local.filePath(u"small.bin"_s), true, false));
        QCOMPARE(readFile(local.filePath(u"small.bin"_s)), QByteArray("small"));
        // The aborted get also fired OnWorkEnd, so the count is 2 after the second get.
        QCOMPARE(ends, 2);
    }

    // The client runs one operation at a time. One started from a progress event fails, and its
    // failure ends the transfer it came from; one started by a window event while the transfer
    // awaits the window fails alone, and the transfer goes on to its end.
    void noOperationInsideAnother_data() {
        QTest::addColumn<bool>("fromWindowEvent");
        QTest::addColumn<int>("outerCode");
        QTest::newRow("progress event") << false << kRecursiveCall;
        QTest::newRow("window event") << true << 0;
    }
    void noOperationInsideAnother() {
        QFETCH(bool, fromWindowEvent);
        QFETCH(int, outerCode);
        FtpServer::Options options;
        // Slow enough for the transfer to await the window many times.
        options.writeLimit = 256 * 1024;
        FtpServer server(options);
        const QByteArray remote = patternBytes(600000, 7, 251);
        putFile(server.rootDir() + u"/a.bin"_s, remote);
        QTemporaryDir local;
        FtpClient client;
        aim(client, server);
        QList<int> innerCodes;
        const std::function<void()> inner = [&] {
            // Only the first call runs the nested listing and records its code.
            if (innerCodes.isEmpty())
                innerCodes.append(curlCode([&] { Await(client.ListNamesAsync()); }));
        };
        QObject receiver;
        bool posted = false;
        if (fromWindowEvent) {
            client.OnWork = [&](qint64 count) {
                if (count > 0 && !posted) {
                    posted = true;
                    // Queued, so the listing runs from the event loop the transfer turns while it
                    // waits, not inside the progress callback.
                    QMetaObject::invokeMethod(&receiver, inner, Qt::QueuedConnection);
                }
            };
        } else {
            // Every progress event tries a nested listing; the first one fails with code 93, and
            // that failure ends the outer get with the same code.
            client.OnWork = [&](qint64) { Await(client.ListNamesAsync()); };
        }
        Await(client.ConnectAsync());
        QCOMPARE(curlCode([&] {
                     Await(client.GetAsync(u"a.bin"_s, local.filePath(u"a.bin"_s), true, false));
                 }),
                 outerCode);
        // In the window-event case the outer get finishes with the whole file, while the nested
        // listing alone failed with 93.
        if (fromWindowEvent) {
            QCOMPARE(innerCodes, QList<int>{kRecursiveCall});
            QCOMPARE(readFile(local.filePath(u"a.bin"_s)), remote);
        }
    }

    void serverDown() {
        // The optional lets the server be destroyed after aim has copied its address, so that
        // nothing is listening there any more.
        std::optional<FtpServer> server(std::in_place);
        FtpClient client;
        aim(client, *server);
        server.reset();
        QCOMPARE(curlCode([&] { Await(client.ConnectAsync()); }), kCouldntConnect);
        QVERIFY(!client.Connected());
        const QString message = failureMessage([&] { Await(client.ConnectAsync()); });
        // Built from client.Host and client.Port, because the server no longer exists to supply
        // them.
        QVERIFY2(message.startsWith(u"Impossibile collegarsi al server FTP ("_s + client.Host +
                                    u':' + QString::number(client.Port) + u")\r==========\r"_s),
                 qPrintable(message));
    }

    // A server that takes the connection and never greets: the connect gives up.
    void silentServer() {
        // A bare TCP listener accepts the connection but never sends an FTP greeting.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        FtpClient client;
        client.Host = u"127.0.0.1"_s;
        client.Port = silent.serverPort();
        // Short limits keep the test brief; waiting for the greeting ends in timeout code 28.
        client.ConnectTimeoutMs = 1000;
        client.StallSeconds = 1;
        QCOMPARE(curlCode([&] { Await(client.ConnectAsync()); }), kOperationTimedOut);
        QVERIFY(!client.Connected());
    }

    // A server that stops sending in the middle of a file: the transfer fails once no byte has
    // moved for the stall limit, and the client is disconnected without waiting on the server.
    void stalledTransfer() {
        FtpServer::Options options;
        // The server stops sending after 4096 bytes, so that is the last progress count before the
        // one-second stall limit fails the get with code 28.
        options.stallAfter = 4096;
        FtpServer server(options);
        putFile(server.rootDir() + u"/a.bin"_s, patternBytes(100000, 7, 251));
        QTemporaryDir local;
        FtpClient client;
        aim(client, server);
        client.StallSeconds = 1;
        qint64 last = 0;
        client.OnWork = [&](qint64 count) { last = count; };
        Await(client.ConnectAsync());
        QCOMPARE(curlCode([&] {
                     Await(client.GetAsync(u"a.bin"_s, local.filePath(u"a.bin"_s), true, false));
                 }),
                 kOperationTimedOut);
        QCOMPARE(last, 4096);
        QVERIFY(!client.Connected());
        // Disconnect is still called on a client the stall has already disconnected.
        client.Disconnect();
    }
};

// QTEST_GUILESS_MAIN creates a QCoreApplication, whose event loop the processEvents call and the
// queued call above use.
QTEST_GUILESS_MAIN(TestFtpClient)
#include "tst_ftpclient.moc"
