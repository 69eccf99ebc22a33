/*
 * Drives UpdateCheck against a local FtpServer and checks what follows: the notices recorded by
 * ScriptedNotices, the files in the update folder and the recycle bin, the FtpClient's state and
 * the server's log. Each test sets up a server with options that shape the transfer, such as a
 * reversed listing, a write limit, a stall, a cut or a different SIZE reply. It puts installers in
 * the server's Programma folder and builds the check through check(), which first points the
 * shared client at that server. init gives every row a fresh update folder, client and progress
 * window, and cleanup destroys them in reverse order and empties the test's recycle bin. Real
 * installers are packaged once in initTestCase, and libsodium key pairs sign them for the
 * signature rows.
 */
#include "data/DbErrors.h"
#include "data/FtpClient.h"
#include "forms/ProgressWindow.h"
#include "forms/UpdateProgressWindow.h"
#include "support/Await.h"
#include "support/FtpServer.h"
#include "support/ScriptedNotices.h"
#include "support/TestFiles.h"
#include "update/UpdateCheck.h"
#include "update/UpdateTexts.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>
#include <optional>
#include <sodium.h>

using namespace Qt::StringLiterals;

namespace {

// Exact texts the check shows to the user. The tests compare them whole, so any change of wording
// in the program must also be made here; this one is the last warning after a stop with the
// button.
const QString kStopped = u"Download Interrotto dall'utente!"_s;
const QString kIncomplete = u"Download dell'aggiornamento non completato: verrà riproposto al "
                            u"prossimo avvio del programma."_s;
// Last notice of every signature row that ends without an installer.
const QString kBadSignature =
    u"Aggiornamento scartato: la firma dell'installazione non è valida."_s;
// Prefix that comes before the installer's own message when it refuses itself; like kFinished, it
// uses \r as its line break.
const QString kCannotInstall = u"L'aggiornamento scaricato è stato scartato perché non può essere "
                               u"installato:\r"_s;
const QString kFinished =
    u"Download completato.\rPer installare l'aggiornamento è sufficiente chiudere il programma e "
    u"seguire le indicazione proposte."_s;

// For example, "9.0102" gives prefix + "9.0102" + extension. The extension comes from UpdateTexts,
// so the names match the system the tests run on.
QString installer(const QString& version) {
    return UpdateTexts::kInstallerPrefix + version + UpdateTexts::kInstallerExtension;
}

// An installer made by scripts/package of a stand-in program of `version`, which only tells its
// version, and `filler` bytes that make the download last; empty when it could not be made.
QByteArray makeInstaller(const QString& version, qsizetype filler) {
    // The folder and everything scripts/package writes in it are removed on return; only the
    // installer's bytes are kept.
    QTemporaryDir dir;
    // The script's only output is its version, so the packaged installer carries exactly that
    // version; refusedByItsOwnCheck relies on this when an older installer is renamed as a newer
    // one.
    putFile(dir.filePath(u"program/Travilo_QuellanShop"_s),
            "#!/bin/sh\necho " + version.toLatin1() + "\n",
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The filler is a repeating pattern from patternBytes; its size sets how long the download
    // lasts.
    putFile(dir.filePath(u"program/dati.bin"_s), patternBytes(filler, 7, 251));
    QProcess package;
    package.setProcessChannelMode(QProcess::MergedChannels);
    package.start(QStringLiteral(QUELLAN_SOURCE_DIR "/scripts/package"),
                  {u"--program-dir"_s, dir.filePath(u"program"_s), dir.filePath(u"out"_s)});
    // Packaging may take up to two minutes. On a timeout or a non-zero exit, the merged output
    // goes to the log, and the empty result makes initTestCase fail.
    if (!package.waitForFinished(120000) || package.exitCode() != 0) {
        qWarning().noquote() << package.readAll();
        return {};
    }
    // scripts/package writes into out/, using the same name that installer() builds.
    return readFile(dir.filePath(u"out/"_s + installer(version)));
}

// Keeps only the kinds, in the order they were shown, so a test can compare the sequence of
// notices apart from their texts.
QList<NoticeKind> kinds(const ScriptedNotices& notices) {
    QList<NoticeKind> result;
    for (const ScriptedNotices::Notice& notice : notices.notices)
        result.append(notice.kind);
    return result;
}

// A fresh signing key pair for each instance; sodium_init must have run first, which initTestCase
// verifies.
struct KeyPair {
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];

    KeyPair() { crypto_sign_keypair(publicKey, secretKey); }
    // Base64 of the public key: the form in which check() hands the settings' key to UpdateCheck.
    QString publicText() const {
        return QString::fromLatin1(
            QByteArray(reinterpret_cast<const char*>(publicKey), sizeof publicKey).toBase64());
    }
    // The signature that scripts/package makes: over the installer's name, a newline and its
    // bytes.
    QByteArray signInstaller(const QString& version, const QByteArray& content) const {
        // Because the name is part of what is signed, the replayed row of signature expects a
        // signature made for 9.0001 to fail under the name 9.9999.
        return sign(installer(version).toUtf8() + '\n' + content);
    }
    QByteArray sign(const QByteArray& content) const {
        // crypto_sign_detached writes every byte of the buffer; the length pointer is null because
        // the signature size is fixed.
        QByteArray signature(crypto_sign_BYTES, Qt::Uninitialized);
        crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                             reinterpret_cast<const unsigned char*>(content.constData()),
                             static_cast<unsigned long long>(content.size()), secretKey);
        return signature;
    }
};

} // namespace

// Each slot runs with the fields that init makes fresh. The temporary home, with its recycle bin,
// lasts the whole run and is emptied in cleanup.
class TestUpdateCheck : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> exeDir;
    // Tests change its password or StallSeconds before the check runs, and read its connection,
    // port and current folder afterwards.
    std::unique_ptr<FtpClient> ftp;
    // The check keeps it by reference, so it must outlive the check. The checks are locals of each
    // slot and are destroyed before cleanup resets this.
    std::unique_ptr<UpdateProgressWindow> progress;
    // Becomes XDG_DATA_HOME, so the recycle bin under Trash lies inside it.
    QTemporaryDir home;
    // Its 3 MiB of filler makes the download long enough for the progress window to be watched;
    // the older installer is small.
    QByteArray newInstaller; // 9.0102
    QByteArray oldInstaller; // 9.0001

    // The trailing slash lets tests append file names directly.
    QString updateDir() const { return exeDir->path() + u"/Update/"_s; }

    // What went to the user's recycle bin.
    QStringList trashed() const {
        // Under XDG_DATA_HOME, items sent to the recycle bin land in Trash/files, following the
        // freedesktop trash layout.
        return QDir(home.filePath(u"Trash/files"_s))
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    }

    // Copies the server's host and credentials but not its port; the check gets the update port
    // separately and must switch to it, as choice verifies.
    void aim(const FtpServer& server) {
        ftp->Host = server.host();
        ftp->Port = 1; // the pictures port, which the check leaves
        ftp->Username = server.user();
        ftp->Password = server.password();
    }

    // An empty key means no public key in the settings. Only signature passes one, and the other
    // tests expect unsigned installers to be offered.
    std::unique_ptr<UpdateCheck> check(const FtpServer& server, const QString& key = {}) {
        aim(server);
        return std::make_unique<UpdateCheck>(ShownNotices(), *ftp, *progress, server.port(),
                                             updateDir(), key);
    }

    // Runs the check; true when it ended with the silent abort.
    static bool silentlyAborted(UpdateCheck& update) {
        // Await runs the coroutine to its end. SilentAbort becomes true, and any other exception,
        // such as FtpError in serverFailures, passes on to the test.
        try {
            Await(update.CheckForUpdate());
        } catch (const SilentAbort&) {
            return true;
        }
        return false;
    }

    static void putInstallers(const FtpServer& server, const QStringList& names,
                              const QByteArray& content) {
        // putFile creates Programma as needed. serverFailures relies on this: it puts nothing when
        // the folder must be missing, and choice makes the folder itself because its list may be
        // empty.
        for (const QString& name : names)
            putFile(server.rootDir() + u"/Programma/"_s + name, content);
    }

private Q_SLOTS:
    void initTestCase() {
        // sodium_init returns a negative value only on failure; a return of 1, meaning it was
        // already initialised, also passes.
        QVERIFY(sodium_init() >= 0);
        // Files moved to the recycle bin go to a bin of the test's own.
        QVERIFY(home.isValid());
        // Set before anything can be trashed, so every move to the bin lands inside home.
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));
        // Packaging is slow, so each installer is made once and shared by all tests.
        newInstaller = makeInstaller(u"9.0102"_s, 3 * 1024 * 1024);
        oldInstaller = makeInstaller(u"9.0001"_s, 1000);
        QVERIFY(!newInstaller.isEmpty());
        QVERIFY(!oldInstaller.isEmpty());
    }
    void init() {
        // A new update folder for every row, so leftovers from one row never count in the next.
        exeDir = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir(exeDir->path()).mkdir(u"Update"_s));
        ftp = std::make_unique<FtpClient>();
        progress = std::make_unique<UpdateProgressWindow>();
    }
    void cleanup() {
        // Reverse order of init. Emptying the trash lets trashed() see only what the current test
        // moved.
        progress.reset();
        ftp.reset();
        exeDir.reset();
        QDir(home.filePath(u"Trash"_s)).removeRecursively();
    }

    // Which installer of the folder is offered: the first newer one in the server's order.
    void choice_data() {
        // With a reversed listing the server lists files in the opposite order, which shows that
        // the choice follows the listing and not the highest version.
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("reverseListing");
        QTest::addColumn<QString>("offered");
        const QString run = UpdateTexts::kInstallerExtension;
        // Both prefix and extension match regardless of case.
        QTest::newRow("case of prefix and extension")
            << QStringList{u"travilo_QUELLANSHOP_9.0102"_s + run.toUpper()} << false << u"9.0102"_s;
        // 9.0101 is expected to be refused as not newer.
        QTest::newRow("the running version")
            << QStringList{installer(u"9.0101"_s)} << false << QString();
        QTest::newRow("another extension") << QStringList{u"Travilo_QuellanShop_9.0102.zip"_s,
                                                          u"Travilo_QuellanShop_9.0102.exe.old"_s}
                                           << false << QString();
        // Listed as 9.0102 then 9.0103, the first is offered; reversed, 9.0103 comes first and is
        // offered.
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
        // A single answer, No, to the question; when nothing is offered it is never used.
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
            // The QUIT may reach the server after the check returns, so QTRY waits for it.
            QTRY_VERIFY(server.log().contains(u"<- QUIT"_s));
            QVERIFY(!server.log().contains(u"<- RETR"_s));
            QVERIFY(QDir(updateDir()).isEmpty());
        }
        QVERIFY(update->DownloadedInstaller().isEmpty());
        // No progress window may be left open.
        QVERIFY(!FAttendere_Stop);
        // A name that is no installer is not even asked about.
        for (const QString& name : names) {
            if (!UpdateTexts::InstallerVersion(name))
                QVERIFY(!server.log().contains(u"<- SIZE "_s + name));
        }
    }

    // Which names of the listing are installers: exactly the prefix, a version of digits with at
    // most one point, and this system's extension. Any other name is never looked at, never
    // offered, and never becomes a path: not in the request, not in the update folder.
    void listingNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("offered");
        const QString run = UpdateTexts::kInstallerExtension;
        QTest::newRow("good") << installer(u"9.0102"_s) << u"9.0102"_s;
        QTest::newRow("whole number") << installer(u"10"_s) << u"10"_s;
        QTest::newRow("case") << QString(u"TRAVILO_quellanshop_9.0102"_s + run.toUpper())
                              << u"9.0102"_s;
        // Names with a slash cannot be real files on the server, so these rows come through
        // listAlso only.
        QTest::newRow("folders") << installer(u"10/../../evil"_s) << QString();
        QTest::newRow("folder") << installer(u"10/evil"_s) << QString();
        QTest::newRow("double quote") << installer(u"9.9\" \"x"_s) << QString();
        // A name far longer than the 200 characters that listingNames treats as a file, so it too
        // is only listed.
        QTest::newRow("long") << installer(u"9."_s + QString(327 - 26, u'9')) << QString();
        QTest::newRow("exponent") << installer(u"9.9e9"_s) << QString();
        QTest::newRow("point last") << installer(u"9."_s) << QString();
        QTest::newRow("point first") << installer(u".5"_s) << QString();
        QTest::newRow("plus") << installer(u"+10"_s) << QString();
        QTest::newRow("blanks") << installer(u" 10 "_s) << QString();
        QTest::newRow("comma") << installer(u"9,9"_s) << QString();
        // A .sig file, or an installer of another system, is not an installer here.
        QTest::newRow("other system's") << u"Travilo_QuellanShop_10.exe.sig"_s << QString();
    }
    void listingNames() {
        QFETCH(QString, name);
        QFETCH(QString, offered);
        // A name that no file can have comes with the listing alone.
        const bool file = !name.contains(u'/') && name.size() < 200;
        FtpServer::Options options;
        if (!file)
            options.listAlso = {name};
        FtpServer server(options);
        QVERIFY(QDir(server.rootDir()).mkpath(u"Programma"_s));
        if (file)
            putInstallers(server, {name}, "installer");
        // What a name that walks out of the update folder would reach.
        putFile(server.rootDir() + u"/evil"_s + UpdateTexts::kInstallerExtension, "evil");
        // This folder makes paths through it resolvable: the "folders" row would join Update/ +
        // prefix + "10/../../evil" + extension, which leads to exeDir/evil + extension, the file
        // put beside it. Both must be untouched at the end.
        QVERIFY(QDir(updateDir()).mkpath(UpdateTexts::kInstallerPrefix + u"10"_s));
        const QString beside = exeDir->filePath(u"evil"_s + UpdateTexts::kInstallerExtension);
        putFile(beside, "the user's");
        const auto update = check(server);
        ScriptedNotices notices;
        notices.answers = {false};

        QVERIFY(!silentlyAborted(*update));

        if (offered.isEmpty()) {
            QCOMPARE(notices.notices.size(), 0);
            // No request named it.
            const QRegularExpression named(u"<- [^\n]*Travilo"_s,
                                           QRegularExpression::CaseInsensitiveOption);
            QVERIFY2(!server.log().contains(named), qPrintable(server.log()));
        } else {
            QCOMPARE(kinds(notices), QList<NoticeKind>{NoticeKind::Question});
            QCOMPARE(notices.notices.first().text, UpdateTexts::UpdateQuestion(offered));
        }
        const QString log = server.log();
        // The answer was No, so no row downloads anything.
        QVERIFY(!log.contains(u"<- RETR"_s));
        QCOMPARE(readFile(beside), QByteArray("the user's"));
        QCOMPARE(trashed(), QStringList());
        // Only the folder made above remains: nothing was written through any name.
        QCOMPARE(QDir(updateDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{UpdateTexts::kInstallerPrefix + u"10"_s});
        QVERIFY(update->DownloadedInstaller().isEmpty());
    }

    void downloadFinished() {
        FtpServer server;
        const QByteArray content = newInstaller;
        putInstallers(server, {installer(u"9.0102"_s)}, content);
        // An earlier copy of the same installer goes to the recycle bin first.
        putFile(updateDir() + installer(u"9.0102"_s), "an earlier, broken copy");
        const auto update = check(server);
        ScriptedNotices notices;
        notices.answers = {true};
        // A zero-interval timer samples the position label on each pass of the event loop while
        // the window exists, so the last entry of positions is the last text shown.
        QStringList positions;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (FAttendere_Stop)
                positions.append(FAttendere_Stop->LabelPos->text());
        });
        watch.start(0);

        QVERIFY(!silentlyAborted(*update));

        // The question about the update, then the info that the download finished.
        QCOMPARE(kinds(notices), (QList<NoticeKind>{NoticeKind::Question, NoticeKind::Info}));
        QCOMPARE(notices.notices.last().text, kFinished);
        QCOMPARE(update->DownloadedInstaller(), updateDir() + installer(u"9.0102"_s));
        QCOMPARE(readFile(update->DownloadedInstaller()), content);
        // Equal to the bytes on the server, which is what the size comparison needs for a complete
        // download.
        QCOMPARE(update->UpdateFileSize(), content.size());
        QVERIFY(!update->Downloading());
        QVERIFY(!ftp->Connected());
        // The window may close only after the check has returned.
        QTRY_VERIFY(!FAttendere_Stop);
        QVERIFY(!positions.isEmpty());
        // The last label shows the position equal to the total: content.size() against
        // content.size().
        QCOMPARE(positions.last(),
                 UpdateTexts::PositionText(double(content.size()), double(content.size())));
        // The earlier copy went to the recycle bin rather than being deleted.
        QCOMPARE(trashed(), QStringList{installer(u"9.0102"_s)});
        // Checked already, it is ready to run.
        QVERIFY(QFileInfo(update->DownloadedInstaller()).isExecutable());
    }

    // The user stops a slow download with the progress window's stop button.
    void stoppedByTheUser() {
        FtpServer::Options options;
        // The write limit slows the 2 MiB transfer so that the click lands before it ends.
        options.writeLimit = 64 * 1024;
        FtpServer server(options);
        putInstallers(server, {installer(u"9.0102"_s)}, patternBytes(2 * 1024 * 1024, 13, 509));
        const auto update = check(server);
        ScriptedNotices notices;
        notices.answers = {true, true}; // download it; yes, stop it
        int clicks = 0;
        QTimer stopper;
        QObject::connect(&stopper, &QTimer::timeout, [&] {
            // Clicks once, after the first bytes show on the bar; the counter stops later ticks
            // from clicking again.
            if (FAttendere_Stop && FAttendere_Stop->ProgressBar->position() > 0 && clicks == 0) {
                ++clicks;
                FAttendere_Stop->SpeedButtonStop->click();
            }
        });
        stopper.start(0);

        // A stop confirmed by the second answer ends in SilentAbort, after the warning.
        QVERIFY(silentlyAborted(*update));

        QCOMPARE(clicks, 1);
        // Question to download, question to confirm the stop, then the warning.
        QCOMPARE(kinds(notices), (QList<NoticeKind>{NoticeKind::Question, NoticeKind::Question,
                                                    NoticeKind::Warning}));
        QCOMPARE(notices.notices.last().text, kStopped);
        QVERIFY(update->DownloadedInstaller().isEmpty());
        QVERIFY(!ftp->Connected());
        QTRY_VERIFY(!FAttendere_Stop);
        // What came is deleted, not kept and not put in the user's recycle bin.
        QCOMPARE(QDir(updateDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList());
        QCOMPARE(trashed(), QStringList());
    }

    // The user stops a download whose server has stopped sending: the stop ends it at once,
    // not when the transfer's silence limit runs out (here far beyond the test's patience: the
    // server is ended instead, and the test fails).
    void stalledDownloadStopped() {
        // The server sends 300000 bytes and then stays silent. With StallSeconds at 600, the
        // client's own limit lies far beyond the 60 s guard, so only the stop can end the transfer
        // in time.
        constexpr qint64 kStallAfter = 300000;
        FtpServer::Options options;
        options.stallAfter = kStallAfter;
        FtpServer server(options);
        putInstallers(server, {installer(u"9.0102"_s)}, patternBytes(1024 * 1024, 13, 509));
        const auto update = check(server);
        ftp->StallSeconds = 600;
        ScriptedNotices notices;
        notices.answers = {true, true}; // download it; yes, stop it
        int clicks = 0;
        QTimer stopper;
        QObject::connect(&stopper, &QTimer::timeout, [&] {
            // Clicks once the bar reaches the stall point, where the server has gone silent; the
            // timer polls every 20 ms.
            if (FAttendere_Stop && FAttendere_Stop->ProgressBar->position() >= kStallAfter &&
                clicks == 0) {
                ++clicks;
                FAttendere_Stop->SpeedButtonStop->click();
            }
        });
        stopper.start(20);
        bool outwaited = false;
        // If the stop did not end the transfer, the server is killed after 60 s so the check can
        // return, and outwaited then fails the test.
        QTimer::singleShot(60'000, [&] {
            outwaited = true;
            server.kill();
        });

        QVERIFY(silentlyAborted(*update));

        QVERIFY(!outwaited);
        QCOMPARE(clicks, 1);
        QCOMPARE(notices.notices.last().text, kStopped);
        QVERIFY(update->DownloadedInstaller().isEmpty());
        QCOMPARE(QDir(updateDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList());
        QTRY_VERIFY(!FAttendere_Stop);
    }

    // What an update that has run leaves in the update folder goes at the next start: the
    // installers of the running version and older ones. A newer one stays to be offered again,
    // and so does whatever is no installer of this system.
    void runInstallersRemoved() {
        // 9.0101 is taken as the running version and 9.0001 as an older one. The newer 9.0102, a
        // .zip whose name looks like an installer, and an unrelated file must all stay.
        const QStringList gone = {installer(u"9.0101"_s), installer(u"9.0001"_s)};
        const QStringList kept = {installer(u"9.0102"_s), u"Travilo_QuellanShop_9.0001.zip"_s,
                                  u"note.txt"_s};
        for (const QString& name : gone + kept)
            putFile(updateDir() + name, "x");

        // Works on the folder alone, with no check or server.
        RemoveRunInstallers(updateDir());

        // entryList order is not relied on: both lists are sorted before they are compared.
        QStringList left = QDir(updateDir()).entryList(QDir::Files);
        QStringList expected = kept;
        left.sort();
        expected.sort();
        QCOMPARE(left, expected);
    }

    // A transfer that does not bring the whole installer: never offered, and what came is
    // deleted.
    void incompleteDownload_data() {
        QTest::addColumn<QString>("cut");
        QTest::newRow("server stalls") << u"stall"_s;
        QTest::newRow("server dies") << u"kill"_s;
        QTest::newRow("server cuts it and says it is complete") << u"cut"_s;
    }
    void incompleteDownload() {
        QFETCH(QString, cut);
        FtpServer::Options options;
        // stall: the server goes silent after 100000 bytes. cut: it closes after 300000 bytes and
        // reports the transfer complete. kill: it is slowed, then killed by the timer once
        // progress shows.
        if (cut == u"stall"_s)
            options.stallAfter = 100000;
        else if (cut == u"cut"_s)
            options.cutAfter = 300000;
        else
            options.writeLimit = 64 * 1024;
        FtpServer server(options);
        putInstallers(server, {installer(u"9.0102"_s)}, patternBytes(1024 * 1024, 13, 509));
        const auto update = check(server);
        // One second of silence ends the transfer in the stall row.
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

        // Each row ends silently after the incomplete warning.
        QVERIFY(silentlyAborted(*update));

        QCOMPARE(kinds(notices), (QList<NoticeKind>{NoticeKind::Question, NoticeKind::Warning}));
        QCOMPARE(notices.notices.last().text, kIncomplete);
        QVERIFY(update->DownloadedInstaller().isEmpty());
        QCOMPARE(QDir(updateDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList());
        // The partial file is deleted, not moved to the recycle bin.
        QCOMPARE(trashed(), QStringList());
        QVERIFY(!ftp->Connected());
        QTRY_VERIFY(!FAttendere_Stop);
    }

    // A server that gives no size: nothing could tell a cut transfer from a whole one, so the
    // installer is not offered, and the user learns why.
    void noSize() {
        FtpServer::Options options;
        // With no size, and a cut after 300000 bytes that would make any download incomplete, the
        // warning comes before any question and no RETR is sent.
        options.sizeReply = u"502 SIZE not implemented."_s;
        options.cutAfter = 300000;
        FtpServer server(options);
        putInstallers(server, {installer(u"9.0102"_s)}, newInstaller);
        const auto update = check(server);
        ScriptedNotices notices;
        notices.answers = {true};

        // The check returns normally after the warning, without SilentAbort.
        QVERIFY(!silentlyAborted(*update));

        QCOMPARE(kinds(notices), QList<NoticeKind>{NoticeKind::Warning});
        QCOMPARE(notices.notices.first().text,
                 u"Aggiornamento "_s + installer(u"9.0102"_s) +
                     u" non proposto: il server non ne comunica la dimensione, quindi non si "
                     u"potrebbe verificare che arrivi completo."_s);
        QVERIFY(!server.log().contains(u"<- RETR"_s));
        QVERIFY(QDir(updateDir()).isEmpty());
        QVERIFY(update->DownloadedInstaller().isEmpty());
        QVERIFY(!ftp->Connected());
    }

    // An installer larger than the free space of the update folder's disk is not offered.
    void tooLittleSpace() {
        FtpServer::Options options;
        // 2^60 bytes is 2^60 / 2^20 = 2^40 = 1099511627776 MB, larger than any disk, so the
        // free-space check always refuses it.
        const qint64 announced = qint64(1) << 60;
        options.sizeReply = u"213 "_s + QString::number(announced);
        FtpServer server(options);
        putInstallers(server, {installer(u"9.0102"_s)}, newInstaller);
        const auto update = check(server);
        ScriptedNotices notices;
        notices.answers = {true};
        // Makes sure the premise holds on this machine.
        QVERIFY(QStorageInfo(updateDir()).bytesAvailable() < announced);

        QVERIFY(!silentlyAborted(*update));

        QCOMPARE(kinds(notices), QList<NoticeKind>{NoticeKind::Warning});
        const QString text = notices.notices.first().text;
        // Free space varies, so only the start and the end of the text are compared; the folder
        // appears with native separators.
        const QString start = u"Aggiornamento "_s + installer(u"9.0102"_s) +
                              u" non proposto: servono 1099511627776 MB, ma sul disco della "
                              u"cartella "_s +
                              QDir::toNativeSeparators(updateDir()) + u" ne restano liberi solo "_s;
        QVERIFY2(text.startsWith(start), qPrintable(text));
        QVERIFY2(text.endsWith(u" MB. Libera spazio e avvia di nuovo il programma."_s),
                 qPrintable(text));
        QVERIFY(!server.log().contains(u"<- RETR"_s));
        QVERIFY(QDir(updateDir()).isEmpty());
        QVERIFY(update->DownloadedInstaller().isEmpty());
    }

    // The installer checks itself before the program keeps it: its payload against the checksum
    // it carries, its version against the one its name says. What it says is what the user reads.
    void refusedByItsOwnCheck_data() {
        QTest::addColumn<QString>("fault");
        QTest::newRow("older renamed newer") << u"renamed"_s;
        QTest::newRow("changed payload byte") << u"flipped"_s;
    }
    void refusedByItsOwnCheck() {
        QFETCH(QString, fault);
        // renamed: the older installer under the name of 9.9999, so its version check fails.
        // flipped: a real 9.9999 installer with an altered last byte, so its checksum fails and
        // the message names the full path in the update folder.
        const QString shown =
            fault == u"renamed"_s
                ? QString(u"Aggiornamento scartato: il file "_s + installer(u"9.9999"_s) +
                          u" contiene la versione 9.0001 del programma, non quella che il suo nome "
                          u"indica."_s)
                : QString(kCannotInstall +
                          u"Travilo QUELLAN SHOP 9.9999 non è stato installato: il file "_s +
                          updateDir() + installer(u"9.9999"_s) +
                          u" è danneggiato o incompleto: il suo contenuto non corrisponde alla "
                          u"somma di controllo che porta con sé."_s);
        QByteArray content = oldInstaller;
        if (fault == u"flipped"_s) {
            // Packaged fresh as 9.9999, so its name and version agree and only the checksum can
            // fail.
            content = makeInstaller(u"9.9999"_s, 1000);
            QVERIFY(!content.isEmpty());
            const qsizetype last = content.size() - 1;
            // XOR with 1 flips the lowest bit of the last byte; for example, 0x41 becomes 0x40.
            content[last] = static_cast<char>(content[last] ^ 1);
        }
        FtpServer server;
        putInstallers(server, {installer(u"9.9999"_s)}, content);
        const auto update = check(server);
        ScriptedNotices notices;
        notices.answers = {true};

        // Both faults are found after the download, so the check ends silently after the warning
        // and leaves nothing in the folder or the bin.
        QVERIFY(silentlyAborted(*update));

        QCOMPARE(kinds(notices), (QList<NoticeKind>{NoticeKind::Question, NoticeKind::Warning}));
        QCOMPARE(notices.notices.last().text, shown);
        QVERIFY(update->DownloadedInstaller().isEmpty());
        QVERIFY(QDir(updateDir()).isEmpty());
        QCOMPARE(trashed(), QStringList());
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
        // Putting no installer leaves Programma absent in the folder row.
        if (failure != u"folder"_s)
            putInstallers(server, {installer(u"9.0102"_s)}, "installer");
        const auto update = check(server);
        // Killed after the check is built, so the check finds no server listening.
        if (failure == u"down"_s)
            server.kill();
        // The wrong password is set after aim() has copied the right one.
        if (failure == u"login"_s)
            ftp->Password = u"wrong"_s;
        ScriptedNotices notices;
        // No answers are set, since no question is expected before the error.
        QVERIFY_THROWS_EXCEPTION(FtpError, Await(update->CheckForUpdate()));
        QCOMPARE(notices.notices.size(), 0);
        QVERIFY(update->DownloadedInstaller().isEmpty());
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
        // Missing or short signatures are refused before the question is asked; the other bad
        // signatures are refused after the download.
        QTest::newRow("missing") << u"missing"_s << QList<NoticeKind>{NoticeKind::Warning} << false;
        QTest::newRow("cut short") << u"short"_s << QList<NoticeKind>{NoticeKind::Warning} << false;
        QTest::newRow("of the bytes alone")
            << u"bytes"_s << QList<NoticeKind>{NoticeKind::Question, NoticeKind::Warning} << false;
        // An older signed installer with its own signature, both renamed as a newer one.
        QTest::newRow("older one replayed as newer")
            << u"replayed"_s << QList<NoticeKind>{NoticeKind::Question, NoticeKind::Warning}
            << false;
    }
    void signature() {
        QFETCH(QString, signature);
        QFETCH(QList<NoticeKind>, shown);
        QFETCH(bool, installed);
        const KeyPair key;
        const KeyPair otherKey;
        FtpServer server;
        // replayed: the older installer's bytes under the name of 9.9999, with a signature that is
        // valid for the name of 9.0001.
        const QString version = signature == u"replayed"_s ? u"9.9999"_s : u"9.0102"_s;
        const QByteArray content = signature == u"replayed"_s ? oldInstaller : newInstaller;
        putInstallers(server, {installer(version)}, content);
        // The signature sits beside the installer, under its name plus .sig.
        const QString sigFile =
            server.rootDir() + u"/Programma/"_s + installer(version) + u".sig"_s;
        if (signature == u"good"_s)
            putFile(sigFile, key.signInstaller(version, content));
        else if (signature == u"other"_s)
            putFile(sigFile, key.signInstaller(version, content + "!"));
        else if (signature == u"key"_s)
            putFile(sigFile, otherKey.signInstaller(version, content));
        else if (signature == u"short"_s)
            putFile(sigFile, key.signInstaller(version, content).left(63));
        else if (signature == u"bytes"_s)
            putFile(sigFile, key.sign(content));
        else if (signature == u"replayed"_s)
            putFile(sigFile, key.signInstaller(u"9.0001"_s, content));
        // Only this test passes a key, which makes a valid signature a requirement.
        const auto update = check(server, key.publicText());
        ScriptedNotices notices;
        notices.answers = {true};

        const bool aborted = silentlyAborted(*update);

        QCOMPARE(kinds(notices), shown);
        if (!installed)
            QCOMPARE(notices.notices.last().text, kBadSignature);
        QCOMPARE(!update->DownloadedInstaller().isEmpty(), installed);
        QCOMPARE(QFile::exists(updateDir() + installer(version)), installed);
        // Only refusals after the download end in SilentAbort, and those rows show two notices; a
        // refusal before the question shows one warning and returns normally.
        QCOMPARE(aborted, !installed && shown.size() == 2);
        QVERIFY(!ftp->Connected());
        // A refused installer leaves no file at all in the update folder.
        QCOMPARE(QDir(updateDir()).entryList(QDir::Files).size(), installed ? 1 : 0);
    }
};

int main(int argc, char* argv[]) {
    // A QApplication rather than a core application, because the check opens widget windows.
    QApplication app(argc, argv);
    TestUpdateCheck test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_updatecheck.moc"
