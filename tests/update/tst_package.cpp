#include "data/Waiting.h"
#include "support/Await.h"
#include "support/RecordedNotices.h"
#include "support/TestFiles.h"
#include "update/UpdateCheck.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <optional>
#include <sodium.h>

using namespace Qt::StringLiterals;

namespace {

struct Outcome {
    int exitCode = -1;
    QString output;
};

Outcome run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(120000))
        return {-1, u"did not end: "_s + process.errorString()};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAll())};
}

const QString kPackage = QStringLiteral(QUELLAN_SOURCE_DIR "/scripts/package");
// Stand-ins for the program: asked for the version (or anything), they print it.
const QByteArray kNewProgram = "#!/bin/sh\necho 9.0102\n";
const QByteArray kOldProgram = "#!/bin/sh\necho 9.0101\n";
const QFile::Permissions kExecutable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
const QByteArray kSettings = "[FMain]\r\nIdCliente=1001\r\nPassword=demo\r\n";

} // namespace

// The Linux installer that scripts/package makes, and the program's hand-off to it at exit.
class TestPackage : public QObject {
    Q_OBJECT

    QTemporaryDir work;

    QString path(const QString& name) const { return work.filePath(name); }

    // A new version's files, with a settings file that must never travel, packed as 9.0102.
    QString makeInstaller(const QStringList& extra = {}) {
        putFile(path(u"new/Travilo_QuellanShop"_s), kNewProgram, kExecutable);
        putFile(path(u"new/plugins/a b.so"_s), "plugin");
        putFile(path(u"new/Travilo_QuellanShop.Ini"_s), "[FMain]\r\nIdCliente=9\r\n");
        const Outcome made = run(
            kPackage, QStringList{u"--version"_s, u"9.0102"_s, u"--program-dir"_s, path(u"new"_s)} +
                          extra + QStringList{path(u"out"_s)});
        if (made.exitCode != 0)
            qWarning().noquote() << made.output;
        return made.exitCode == 0 ? path(u"out/Travilo_QuellanShop_9.0102.run"_s) : QString();
    }

    // The folder of an installed older version, with its user's settings.
    QString installedProgram(const QString& name) {
        const QString folder = path(name);
        putFile(folder + u"/Travilo_QuellanShop"_s, kOldProgram, kExecutable);
        putFile(folder + u"/Travilo_QuellanShop.Ini"_s, kSettings);
        putFile(folder + u"/plugins/old.so"_s, "old plugin");
        return folder;
    }

    // The folder made by installedProgram(), as it was.
    void verifyOldVersionIn(const QString& folder) {
        QCOMPARE(readFile(folder + u"/Travilo_QuellanShop"_s), kOldProgram);
        QCOMPARE(readFile(folder + u"/Travilo_QuellanShop.Ini"_s), kSettings);
        QCOMPARE(readFile(folder + u"/plugins/old.so"_s), QByteArray("old plugin"));
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 2);
        QCOMPARE(QDir(folder + u"/plugins"_s).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }

    void verifyNewVersionIn(const QString& folder) {
        QCOMPARE(readFile(folder + u"/Travilo_QuellanShop"_s), kNewProgram);
        QVERIFY(QFileInfo(folder + u"/Travilo_QuellanShop"_s).isExecutable());
        QCOMPARE(readFile(folder + u"/plugins/a b.so"_s), QByteArray("plugin"));
        QCOMPARE(readFile(folder + u"/Travilo_QuellanShop.Ini"_s), kSettings);
        QCOMPARE(readFile(folder + u"/plugins/old.so"_s), QByteArray("old plugin"));
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 2);
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(work.isValid()); }
    void cleanup() {
        QDir(path(u"new"_s)).removeRecursively();
        QDir(path(u"out"_s)).removeRecursively();
        QDir(path(u"probe"_s)).removeRecursively();
    }

    void installsOverTheFolderKeepingItsSettings() {
        const QString installer = makeInstaller();
        QVERIFY(!installer.isEmpty());
        const QString folder = installedProgram(u"installed"_s);
        const Outcome installed = run(installer, {folder});
        QVERIFY2(installed.exitCode == 0, qPrintable(installed.output));
        verifyNewVersionIn(folder);
        // Run with no folder, it installs nothing anywhere.
        QVERIFY(run(installer, {}).exitCode != 0);
    }

    // The installer is named after the version of the program it holds; another version asked
    // for is refused, and nothing is made.
    void versionOfTheProgram_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("made");
        QTest::newRow("the program's") << QStringList{u"--version"_s, u"9.0102"_s} << true;
        QTest::newRow("none asked for") << QStringList() << true;
        QTest::newRow("another") << QStringList{u"--version"_s, u"9.0103"_s} << false;
    }
    void versionOfTheProgram() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, made);
        putFile(path(u"new/Travilo_QuellanShop"_s), kNewProgram, kExecutable);
        const Outcome outcome = run(
            kPackage, arguments + QStringList{u"--program-dir"_s, path(u"new"_s), path(u"out"_s)});
        QVERIFY2((outcome.exitCode == 0) == made, qPrintable(outcome.output));
        const QStringList files = QDir(path(u"out"_s)).entryList(QDir::Files);
        QCOMPARE(files, made ? QStringList{u"Travilo_QuellanShop_9.0102.run"_s} : QStringList());
        if (!made)
            QVERIFY2(outcome.output.contains(
                         u"--version 9.0103 differs from the version of the program, 9.0102"_s),
                     qPrintable(outcome.output));
    }

    // A new program that needs a library this machine lacks would not start: the installer says
    // in Italian what is missing and leaves the program folder as it was. The library here is
    // one that only the machine where the installer was made has, as no package provides it.
    void refusesWhenALibraryIsMissing() {
        putFile(path(u"probe/probe.cpp"_s), "extern \"C\" int quellan_probe() { return 0; }\n");
        putFile(path(u"probe/main.cpp"_s),
                "#include <cstdio>\n#include <cstring>\nextern \"C\" int quellan_probe();\n"
                "int main(int argc, char** argv) {\n"
                "    if (argc == 2 && std::strcmp(argv[1], \"--version\") == 0)\n"
                "        std::puts(\"9.0102\");\n"
                "    return quellan_probe();\n}\n");
        const QString compiler = QStringLiteral(QUELLAN_CXX_COMPILER);
        QVERIFY(QDir().mkpath(path(u"probe/lib"_s)));
        const Outcome library =
            run(compiler, {u"-shared"_s, u"-fPIC"_s, u"-Wl,-soname,libquellanprobe.so.1"_s, u"-o"_s,
                           path(u"probe/lib/libquellanprobe.so.1"_s), path(u"probe/probe.cpp"_s)});
        QVERIFY2(library.exitCode == 0, qPrintable(library.output));
        QVERIFY(QDir().mkpath(path(u"new"_s)));
        const Outcome program =
            run(compiler, {u"-o"_s, path(u"new/Travilo_QuellanShop"_s), path(u"probe/main.cpp"_s),
                           u"-L"_s + path(u"probe/lib"_s), u"-l:libquellanprobe.so.1"_s});
        QVERIFY2(program.exitCode == 0, qPrintable(program.output));

        QProcessEnvironment builder = QProcessEnvironment::systemEnvironment();
        builder.insert(u"LD_LIBRARY_PATH"_s, path(u"probe/lib"_s));
        QProcess package;
        package.setProcessEnvironment(builder);
        package.setProcessChannelMode(QProcess::MergedChannels);
        package.start(kPackage, {u"--program-dir"_s, path(u"new"_s), path(u"out"_s)});
        QVERIFY(package.waitForFinished(120000));
        QVERIFY2(package.exitCode() == 0, package.readAll().constData());

        const QString folder = installedProgram(u"lacking"_s);
        const Outcome installed = run(path(u"out/Travilo_QuellanShop_9.0102.run"_s), {folder});
        QVERIFY(installed.exitCode != 0);
        for (const QString& text :
             {u"Travilo QUELLAN SHOP 9.0102 non è stato installato: su questo computer mancano "
              u"librerie che il programma richiede: libquellanprobe.so.1"_s,
              u"Nessun pacchetto Debian noto contiene: libquellanprobe.so.1"_s,
              QString(u"Nessun file della cartella "_s + folder + u" è stato cambiato."_s)})
            QVERIFY2(installed.output.contains(text), qPrintable(installed.output));
        verifyOldVersionIn(folder);
        // The program checks the installer before it keeps it, and shows what it says.
        const std::optional<QString> refusal =
            Await(CheckInstaller(path(u"out/Travilo_QuellanShop_9.0102.run"_s), u"9.0102"_s));
        QVERIFY(refusal);
        QVERIFY2(refusal->startsWith(u"L'aggiornamento scaricato è stato scartato perché non può "
                                     u"essere installato:\rTravilo QUELLAN SHOP 9.0102 non è stato "
                                     u"installato: su questo computer mancano librerie che il "
                                     u"programma richiede: libquellanprobe.so.1"_s),
                 qPrintable(*refusal));
        QVERIFY2(
            refusal->contains(u"Nessun pacchetto Debian noto contiene: libquellanprobe.so.1"_s),
            qPrintable(*refusal));
    }

    // An installer that is not whole refuses to install before it changes anything, and its
    // check says so too.
    void refusesAnInstallerThatIsNotWhole_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("said");
        const QString damaged =
            u"è danneggiato o incompleto: il suo contenuto non corrisponde alla "
            u"somma di controllo che porta con sé."_s;
        QTest::newRow("a payload byte changed") << u"flipped"_s << damaged;
        QTest::newRow("cut in its payload") << u"payload"_s << damaged;
        QTest::newRow("cut in its script") << u"script"_s << u"Syntax error"_s;
        QTest::newRow("cut before its payload") << u"marker"_s << u"è incompleto."_s;
    }
    void refusesAnInstallerThatIsNotWhole() {
        QFETCH(QString, fault);
        QFETCH(QString, said);
        putFile(path(u"new/grande.bin"_s), patternBytes(300000, 7, 251));
        const QString built = makeInstaller();
        QVERIFY(!built.isEmpty());
        QByteArray content = readFile(built);
        const qsizetype payload = content.indexOf("\n__PAYLOAD__\n") + 13;
        QVERIFY(payload > 13);
        if (fault == u"flipped"_s)
            content[payload + 100] = static_cast<char>(content[payload + 100] ^ 0x20);
        else if (fault == u"payload"_s)
            content.truncate(payload + (content.size() - payload) / 2);
        else if (fault == u"script"_s)
            content.truncate(payload / 2);
        else
            content.truncate(payload - 12); // up to its marker line
        const QString broken = path(u"out/rotto.run"_s);
        putFile(broken, content, kExecutable);
        const QString folder = installedProgram(u"not whole "_s + fault);

        const Outcome installed = run(broken, {folder});
        QVERIFY(installed.exitCode != 0);
        QVERIFY2(installed.output.contains(said), qPrintable(installed.output));
        verifyOldVersionIn(folder);
        const Outcome checked = run(broken, {u"--check"_s});
        QVERIFY(checked.exitCode != 0);
        QVERIFY2(checked.output.contains(said), qPrintable(checked.output));
    }

    // The check of a whole installer tells its version and changes nothing.
    void checkTellsTheVersion() {
        const QString built = makeInstaller();
        QVERIFY(!built.isEmpty());
        const Outcome checked = run(built, {u"--check"_s});
        QCOMPARE(checked.exitCode, 0);
        QCOMPARE(checked.output, u"9.0102\n"_s);
        QCOMPARE(Await(CheckInstaller(built, u"9.0102"_s)), std::nullopt);
        QCOMPARE(Await(CheckInstaller(built, u"9.0103"_s)),
                 std::optional(u"Aggiornamento scartato: il file Travilo_QuellanShop_9.0102.run "
                               u"contiene la versione 9.0102 del programma, non quella che il suo "
                               u"nome indica."_s));
    }

    // A file that answers the check otherwise than an installer of ours is refused with what it
    // said, or with what it failed to say.
    void checkOfAFileThatIsNoInstaller_data() {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QString>("refusal");
        const QString start =
            u"L'aggiornamento scaricato è stato scartato perché non può essere installato:\r"_s;
        QTest::newRow("silent")
            << QByteArray("#!/bin/sh\nexit 0\n")
            << QString(start + u"il file altro.run non indica la versione del programma che "
                               u"contiene."_s);
        QTest::newRow("failing") << QByteArray("#!/bin/sh\necho 'Non va.' >&2\nexit 3\n")
                                 << QString(start + u"Non va."_s);
        QTest::newRow("failing silently")
            << QByteArray("#!/bin/sh\nexit 1\n")
            << QString(start + u"il controllo del file altro.run è fallito."_s);
        QTest::newRow("no program")
            << QByteArray("nessun programma\n")
            << QString(start +
                       u"il file altro.run non si può avviare (execvp: Exec format error)."_s);
    }
    void checkOfAFileThatIsNoInstaller() {
        QFETCH(QByteArray, script);
        QFETCH(QString, refusal);
        putFile(path(u"out/altro.run"_s), script);
        QCOMPARE(Await(CheckInstaller(path(u"out/altro.run"_s), u"9.0102"_s)),
                 std::optional(refusal));
    }

    // While the installer checks itself the window keeps working, and a stop ends the check at
    // once: here a check that would take half a minute, stopped after a moment by the wait's stop
    // button or by the download window's.
    void checkCanBeStopped_data() {
        QTest::addColumn<bool>("byTheDownloadWindow");
        QTest::newRow("wait's stop") << false;
        QTest::newRow("download window's stop") << true;
    }
    void checkCanBeStopped() {
        QFETCH(bool, byTheDownloadWindow);
        putFile(path(u"out/lento.run"_s), "#!/bin/sh\nexec sleep 30\n");
        bool stopPressed = false;
        QTimer::singleShot(300, [&] {
            if (byTheDownloadWindow)
                stopPressed = true;
            else
                Waiting::RequestStop();
        });
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(Await(CheckInstaller(path(u"out/lento.run"_s), u"9.0102"_s,
                                      [&stopPressed] { return stopPressed; })),
                 std::optional(u"Controllo dell'aggiornamento interrotto dall'utente: verrà "
                               u"riproposto al prossimo avvio del programma."_s));
        QVERIFY2(clock.elapsed() < 20'000, "the check ran to its end");
    }

    // What the program does at exit with a downloaded installer, which comes without its
    // execute bit: it starts it, without waiting, on the program's own folder, whose name reaches
    // the installer whole whatever it holds.
    void handOffAtExit_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("space") << u"program folder"_s;
        QTest::newRow("double quote") << u"app\"x"_s;
        QTest::newRow("trailing backslash") << u"app\\"_s;
        QTest::newRow("backslash and quotes") << u"a\\\" \"b"_s;
        QTest::newRow("letters beyond Latin-1") << u"Программа Ωμέγα"_s;
        QTest::newRow("shell's own") << u"$HOME `id` ; *"_s;
        QTest::newRow("leading dash and blanks") << u"-x  y "_s;
    }
    void handOffAtExit() {
        QFETCH(QString, name);
        const QString built = makeInstaller();
        QVERIFY(!built.isEmpty());
        const QString downloaded = path(u"Update/Travilo_QuellanShop_9.0102.run"_s);
        putFile(downloaded, readFile(built));
        QDir(path(u"hand-off"_s)).removeRecursively();
        const QString folder = installedProgram(u"hand-off/"_s + name);
        // Folders a name cut at a quote or a blank would reach.
        const QString app = installedProgram(u"hand-off/app"_s);
        const QString program = installedProgram(u"hand-off/program"_s);
        RecordedNotices notices;

        StartInstaller(downloaded, folder + u'/', notices);

        // The installer runs on its own: every file of the new version, each renamed into place.
        QTRY_COMPARE_WITH_TIMEOUT(readFile(folder + u"/Travilo_QuellanShop"_s), kNewProgram, 60000);
        QTRY_COMPARE_WITH_TIMEOUT(readFile(folder + u"/plugins/a b.so"_s), QByteArray("plugin"),
                                  60000);
        verifyNewVersionIn(folder);
        verifyOldVersionIn(app);
        verifyOldVersionIn(program);
        QCOMPARE(
            QDir(path(u"hand-off"_s)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 3);
        QCOMPARE(notices.notices.size(), 0);
    }

    // The signature that scripts/package writes with an OpenSSL key is the one the update check
    // verifies with libsodium against the printed public key.
    void signature() {
        QVERIFY(sodium_init() >= 0);
        const QString key = path(u"key.pem"_s);
        QCOMPARE(run(u"openssl"_s, {u"genpkey"_s, u"-algorithm"_s, u"ed25519"_s, u"-out"_s, key})
                     .exitCode,
                 0);
        putFile(path(u"new/Travilo_QuellanShop"_s), kNewProgram, kExecutable);
        const Outcome made = run(kPackage, {u"--version"_s, u"9.0102"_s, u"--program-dir"_s,
                                            path(u"new"_s), u"--sign"_s, key, path(u"out"_s)});
        QVERIFY2(made.exitCode == 0, qPrintable(made.output));
        const QString output = made.output;
        const qsizetype at = output.indexOf(u"UpdatePublicKey="_s);
        QVERIFY2(at >= 0, qPrintable(output));
        const QByteArray publicKey =
            QByteArray::fromBase64(output.mid(at + 16).section(u'\n', 0, 0).trimmed().toLatin1());
        QCOMPARE(publicKey.size(), crypto_sign_PUBLICKEYBYTES);

        const QString installer = path(u"out/Travilo_QuellanShop_9.0102.run"_s);
        const QByteArray signature = readFile(installer + u".sig"_s);
        QCOMPARE(signature.size(), crypto_sign_BYTES);
        const auto verifies = [&](const QByteArray& content) {
            return crypto_sign_verify_detached(
                       reinterpret_cast<const unsigned char*>(signature.constData()),
                       reinterpret_cast<const unsigned char*>(content.constData()),
                       static_cast<unsigned long long>(content.size()),
                       reinterpret_cast<const unsigned char*>(publicKey.constData())) == 0;
        };
        // It covers the name, with its version, and then the bytes.
        const QByteArray content = readFile(installer);
        QVERIFY(verifies("Travilo_QuellanShop_9.0102.run\n" + content));
        QVERIFY(!verifies(content));
        QVERIFY(!verifies("Travilo_QuellanShop_9.0103.run\n" + content));
        QVERIFY(!verifies("Travilo_QuellanShop_9.0102.run\n" + content + '\n'));
    }
};

QTEST_GUILESS_MAIN(TestPackage)
#include "tst_package.moc"
