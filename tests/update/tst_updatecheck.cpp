#include "data/DbErrors.h"
#include "data/FtpClient.h"
#include "data/ProgramValues.h"
#include "forms/ProgressWindow.h"
#include "forms/UpdateProgressWindow.h"
#include "support/FtpServer.h"
#include "support/ScriptedNotices.h"
#include "support/TestFiles.h"
#include "update/UpdateCheck.h"
#include "update/UpdateTexts.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>
#include <optional>
#include <sodium.h>

using namespace Qt::StringLiterals;

namespace {

const QString kStopped = u"Download Interrotto dall'utente!"_s;
const QString kIncomplete = u"Download dell'aggiornamento non completato: verrà riproposto al "
                            u"prossimo avvio del programma."_s;
const QString kBadSignature =
    u"Aggiornamento scartato: la firma dell'installazione non è valida."_s;
const QString kFinished =
    u"Download completato.\rPer installare l'aggiornamento è sufficiente chiudere il programma e "
    u"seguire le indicazione proposte."_s;

QString installer(const QString& version) {
    return UpdateTexts::kInstallerPrefix + version + UpdateTexts::kInstallerExtension;
}

QList<NoticeKind> kinds(const ScriptedNotices& notices) {
    QList<NoticeKind> result;
    for (const ScriptedNotices::Notice& notice : notices.notices)
        result.append(notice.kind);
    return result;
}

struct KeyPair {
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];

    KeyPair() { crypto_sign_keypair(publicKey, secretKey); }
    QString publicText() const {
        return QString::fromLatin1(
            QByteArray(reinterpret_cast<const char*>(publicKey), sizeof publicKey).toBase64());
    }
    QByteArray sign(const QByteArray& content) const {
        QByteArray signature(crypto_sign_BYTES, Qt::Uninitialized);
        crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                             reinterpret_cast<const unsigned char*>(content.constData()),
                             static_cast<unsigned long long>(content.size()), secretKey);
        return signature;
    }
};

} // namespace

class TestUpdateCheck : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> exeDir;
    std::unique_ptr<FtpClient> ftp;
    std::unique_ptr<UpdateProgressWindow> progress;

    QString updateDir() const { return exeDir->path() + u"/Update/"_s; }

    void aim(const FtpServer& server) {
        ftp->Host = server.host();
        ftp->Port = 1; // the pictures port, which the check leaves
        ftp->Username = server.user();
        ftp->Password = server.password();
    }

    std::unique_ptr<UpdateCheck> check(const FtpServer& server, const QString& key = {}) {
        aim(server);
        return std::make_unique<UpdateCheck>(*ftp, *progress, server.port(), updateDir(), key);
    }

    // Runs the check; true when it ended with the silent abort.
    static bool silentlyAborted(UpdateCheck& update) {
        try {
            update.CheckForUpdate();
        } catch (const SilentAbort&) {
            return true;
        }
        return false;
    }

    static void putInstallers(const FtpServer& server, const QStringList& names,
                              const QByteArray& content) {
        for (const QString& name : names)
            putFile(server.rootDir() + u"/Programma/"_s + name, content);
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(sodium_init() >= 0);
        // Files moved to the recycle bin go to a bin of the test's own.
        static QTemporaryDir home;
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));
    }
    void init() {
        exeDir = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir(exeDir->path()).mkdir(u"Update"_s));
        ftp = std::make_unique<FtpClient>();
        progress = std::make_unique<UpdateProgressWindow>();
        PendingInstaller.clear();
    }
    void cleanup() {
        progress.reset();
        ftp.reset();
        exeDir.reset();
        PendingInstaller.clear();
    }

    // Which installer of the folder is offered: the first newer one in the server's order.
    void choice_data() {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("reverseListing");
        QTest::addColumn<QString>("offered");
        const QString run = UpdateTexts::kInstallerExtension;
        QTest::newRow("case of prefix and extension")
            << QStringList{u"travilo_QUELLANSHOP_9.0102"_s + run.toUpper()} << false << u"9.0102"_s;
        QTest::newRow("the running version")
            << QStringList{installer(u"9.0101"_s)} << false << QString();
        QTest::newRow("another extension") << QStringList{u"Travilo_QuellanShop_9.0102.zip"_s,
                                                          u"Travilo_QuellanShop_9.0102.exe.old"_s}
                                           << false << QString();
        QTest::newRow("first of two newer")
            << QStringList{installer(u"9.0102"_s), installer(u"9.0103"_s)} << false << u"9.0102"_s;
        QTest::newRow("first of two newer, in the server's order")
            << QStringList{installer(u"9.0102"_s), installer(u"9.0103"_s)} << true << u"9.0103"_s;
        QTest::newRow("version that is no number")
            << QStringList{installer(u"nuova"_s)} << false << QString();
        QTest::newRow("empty folder") << QStringList() << false << QString();
    }
    void choice() {
        QFETCH(QStringList, names);
        QFETCH(bool, reverseListing);
        QFETCH(QString, offered);
        FtpServer::Options options;
        options.reverseListing = reverseListing;
        FtpServer server(options);
        QVERIFY(QDir(server.rootDir()).mkpath(u"Programma"_s));
        putInstallers(server, names, "installer");
        const auto update = check(server);
        ScriptedNotices notices;
        notices.answers = {false};

        QVERIFY(!silentlyAborted(*update));

        if (offered.isEmpty()) {
            QCOMPARE(notices.notices.size(), 0);
            // Nothing offered: the client stays on the update port, in the installers' folder.
            QVERIFY(ftp->Connected());
            QCOMPARE(ftp->Port, server.port());
            QCOMPARE(ftp->CurrentDir(), u"/Programma"_s);
        } else {
            QCOMPARE(kinds(notices), QList<NoticeKind>{NoticeKind::Question});
            QCOMPARE(notices.notices.first().text, UpdateTexts::UpdateQuestion(offered));
            // No: disconnected, nothing downloaded.
            QVERIFY(!ftp->Connected());
            QTRY_VERIFY(server.log().contains(u"<- QUIT"_s));
            QVERIFY(!server.log().contains(u"<- RETR"_s));
            QVERIFY(QDir(updateDir()).isEmpty());
        }
        QVERIFY(PendingInstaller.isEmpty());
        QVERIFY(!FAttendere_Stop);
        // Every installer looked at had its size asked, also one with no number for a version.
        for (const QString& name : names) {
            if (UpdateTexts::InstallerVersion(name) && name.contains(u"nuova"_s))
                QVERIFY(server.log().contains(u"<- SIZE "_s + name));
        }
    }

    void downloadFinished() {
        FtpServer server;
        const QByteArray content = patternBytes(3 * 1024 * 1024 + 17, 13, 509);
        putInstallers(server, {installer(u"9.0102"_s)}, content);
        // An earlier copy of the same installer goes to the recycle bin first.
        putFile(updateDir() + installer(u"9.0102"_s), "an earlier, broken copy");
        const auto update = check(server);
        ScriptedNotices notices;
        notices.answers = {true};
        QStringList positions;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (FAttendere_Stop)
                positions.append(FAttendere_Stop->LabelPos->text());
        });
        watch.start(0);

        QVERIFY(!silentlyAborted(*update));

        QCOMPARE(kinds(notices), (QList<NoticeKind>{NoticeKind::Question, NoticeKind::Info}));
        QCOMPARE(notices.notices.last().text, kFinished);
        QCOMPARE(PendingInstaller, updateDir() + installer(u"9.0102"_s));
        QCOMPARE(readFile(PendingInstaller), content);
        QCOMPARE(update->UpdateFileSize(), content.size());
        QVERIFY(!update->Downloading());
        QVERIFY(!ftp->Connected());
        QTRY_VERIFY(!FAttendere_Stop);
        QVERIFY(!positions.isEmpty());
        QCOMPARE(positions.last(), u"3072/3072 KB"_s);
    }

    // The user stops a slow download with the progress window's stop button.
    void stoppedByTheUser() {
        FtpServer::Options options;
        options.writeLimit = 64 * 1024;
        FtpServer server(options);
        putInstallers(server, {installer(u"9.0102"_s)}, patternBytes(2 * 1024 * 1024, 13, 509));
        const auto update = check(server);
        ScriptedNotices notices;
        notices.answers = {true, true}; // download it; yes, stop it
        int clicks = 0;
        QTimer stopper;
        QObject::connect(&stopper, &QTimer::timeout, [&] {
            if (FAttendere_Stop && FAttendere_Stop->ProgressBar->position() > 0 && clicks == 0) {
                ++clicks;
                FAttendere_Stop->SpeedButtonStop->click();
            }
        });
        stopper.start(0);

        QVERIFY(silentlyAborted(*update));

        QCOMPARE(clicks, 1);
        QCOMPARE(kinds(notices), (QList<NoticeKind>{NoticeKind::Question, NoticeKind::Question,
                                                    NoticeKind::Warning}));
        QCOMPARE(notices.notices.last().text, kStopped);
        QVERIFY(PendingInstaller.isEmpty());
        QVERIFY(!ftp->Connected());
        QTRY_VERIFY(!FAttendere_Stop);
        QVERIFY(QFileInfo(updateDir() + installer(u"9.0102"_s)).size() < 2 * 1024 * 1024);
    }

    // A transfer that does not bring the whole installer: never offered, and the part goes to
    // the recycle bin.
    void incompleteDownload_data() {
        QTest::addColumn<QString>("cut");
        QTest::newRow("server stalls") << u"stall"_s;
        QTest::newRow("server dies") << u"kill"_s;
    }
    void incompleteDownload() {
        QFETCH(QString, cut);
        FtpServer::Options options;
        if (cut == u"stall"_s)
            options.stallAfter = 100000;
        else
            options.writeLimit = 64 * 1024;
        FtpServer server(options);
        putInstallers(server, {installer(u"9.0102"_s)}, patternBytes(1024 * 1024, 13, 509));
        const auto update = check(server);
        ftp->StallSeconds = 1;
        ScriptedNotices notices;
        notices.answers = {true};
        QTimer killer;
        QObject::connect(&killer, &QTimer::timeout, [&] {
            if (FAttendere_Stop && FAttendere_Stop->ProgressBar->position() > 0)
                server.kill();
        });
        if (cut == u"kill"_s)
            killer.start(0);

        QVERIFY(silentlyAborted(*update));

        QCOMPARE(kinds(notices), (QList<NoticeKind>{NoticeKind::Question, NoticeKind::Warning}));
        QCOMPARE(notices.notices.last().text, kIncomplete);
        QVERIFY(PendingInstaller.isEmpty());
        QVERIFY(!QFile::exists(updateDir() + installer(u"9.0102"_s)));
        QVERIFY(!ftp->Connected());
        QTRY_VERIFY(!FAttendere_Stop);
    }

    // Failures of the server before the download reach the caller as errors.
    void serverFailures_data() {
        QTest::addColumn<QString>("failure");
        QTest::newRow("server down") << u"down"_s;
        QTest::newRow("no installers folder") << u"folder"_s;
        QTest::newRow("login refused") << u"login"_s;
    }
    void serverFailures() {
        QFETCH(QString, failure);
        FtpServer server;
        if (failure != u"folder"_s)
            putInstallers(server, {installer(u"9.0102"_s)}, "installer");
        const auto update = check(server);
        if (failure == u"down"_s)
            server.kill();
        if (failure == u"login"_s)
            ftp->Password = u"wrong"_s;
        ScriptedNotices notices;
        QVERIFY_THROWS_EXCEPTION(FtpError, update->CheckForUpdate());
        QCOMPARE(notices.notices.size(), 0);
        QVERIFY(PendingInstaller.isEmpty());
    }

    // With a public key in the settings, only a signed installer is offered.
    void signature_data() {
        QTest::addColumn<QString>("signature");
        QTest::addColumn<QList<NoticeKind>>("shown");
        QTest::addColumn<bool>("installed");
        QTest::newRow("good") << u"good"_s
                              << QList<NoticeKind>{NoticeKind::Question, NoticeKind::Info} << true;
        QTest::newRow("of another file")
            << u"other"_s << QList<NoticeKind>{NoticeKind::Question, NoticeKind::Warning} << false;
        QTest::newRow("by another key")
            << u"key"_s << QList<NoticeKind>{NoticeKind::Question, NoticeKind::Warning} << false;
        QTest::newRow("missing") << u"missing"_s << QList<NoticeKind>{NoticeKind::Warning} << false;
        QTest::newRow("cut short") << u"short"_s << QList<NoticeKind>{NoticeKind::Warning} << false;
    }
    void signature() {
        QFETCH(QString, signature);
        QFETCH(QList<NoticeKind>, shown);
        QFETCH(bool, installed);
        const KeyPair key;
        const KeyPair otherKey;
        FtpServer server;
        const QByteArray content = patternBytes(200000, 13, 509);
        putInstallers(server, {installer(u"9.0102"_s)}, content);
        const QString sigFile =
            server.rootDir() + u"/Programma/"_s + installer(u"9.0102"_s) + u".sig"_s;
        if (signature == u"good"_s)
            putFile(sigFile, key.sign(content));
        else if (signature == u"other"_s)
            putFile(sigFile, key.sign(content + "!"));
        else if (signature == u"key"_s)
            putFile(sigFile, otherKey.sign(content));
        else if (signature == u"short"_s)
            putFile(sigFile, key.sign(content).left(63));
        const auto update = check(server, key.publicText());
        ScriptedNotices notices;
        notices.answers = {true};

        const bool aborted = silentlyAborted(*update);

        QCOMPARE(kinds(notices), shown);
        if (!installed)
            QCOMPARE(notices.notices.last().text, kBadSignature);
        QCOMPARE(!PendingInstaller.isEmpty(), installed);
        QCOMPARE(QFile::exists(updateDir() + installer(u"9.0102"_s)), installed);
        QCOMPARE(aborted, !installed && shown.size() == 2);
        QVERIFY(!ftp->Connected());
        QCOMPARE(QDir(updateDir()).entryList(QDir::Files).size(), installed ? 1 : 0);
    }
};

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    TestUpdateCheck test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_updatecheck.moc"
