#include "data/ServerSettings.h"
#include "data/TIni.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>

using namespace Qt::StringLiterals;

namespace {

struct Outcome {
    int exitCode = -1;
    QString output;
};

// Runs `program` to its end; its output and error output together.
Outcome run(const QString& program, const QStringList& arguments,
            const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(240'000))
        return {-1, u"did not end: "_s + process.errorString()};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAll())};
}

const QString kVersion = QStringLiteral(QUELLAN_PROJECT_VERSION);
const QString kProgram = u"usr/lib/travilo-quellan-shop/Travilo_QuellanShop"_s;
const QString kLauncher = u"usr/bin/travilo-quellan-shop"_s;
const QString kSystemSettings = u"etc/travilo-quellan-shop/Travilo_QuellanShop.Ini"_s;
const QString kDoc = u"usr/share/doc/travilo-quellan-shop/"_s;

// The settings of the section "Server" as the program reads them, one entry per key.
QMap<QString, QString> serverValues(const QString& file) {
    const ServerSettings s = ServerSettings::read(TIni(file));
    return {{u"CentralHost"_s, s.centralHost},
            {u"CentralPort"_s, QString::number(s.centralPort)},
            {u"CentralDatabase"_s, s.centralDatabase},
            {u"CentralPassword"_s, s.centralPassword},
            {u"DepotHost"_s, s.depotHost},
            {u"DepotPort"_s, QString::number(s.depotPort)},
            {u"DepotDatabase"_s, s.depotDatabase},
            {u"DepotPassword"_s, s.depotPassword},
            {u"FtpHost"_s, s.ftpHost},
            {u"FtpPort"_s, QString::number(s.ftpPort)},
            {u"FtpUpdatePort"_s, QString::number(s.ftpUpdatePort)},
            {u"FtpUser"_s, s.ftpUser},
            {u"FtpPassword"_s, s.ftpPassword},
            {u"UpdatePublicKey"_s, s.updatePublicKey}};
}

} // namespace

// The Debian package that scripts/package makes from the build, as apt would install it.
class TestDebianPackage : public QObject {
    Q_OBJECT

    QTemporaryDir work;
    QString deb;
    QString debugSymbols;

    QString path(const QString& name) const { return work.filePath(name); }
    QString field(const QString& package, const QString& name) const {
        return run(u"dpkg-deb"_s, {u"--field"_s, package, name}).output.trimmed();
    }

    // The environment of a user whose home is `home`, with nothing of the program in it yet.
    QProcessEnvironment userEnvironment(const QString& home) const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"HOME"_s, home);
        environment.remove(u"XDG_DATA_HOME"_s);
        environment.insert(u"XDG_CONFIG_HOME"_s, home + u"/.config"_s);
        QDir().mkpath(home + u"/firebird-lock"_s);
        environment.insert(u"FIREBIRD_LOCK"_s, home + u"/firebird-lock"_s);
        return environment;
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(work.isValid());
        const Outcome made =
            run(QStringLiteral(QUELLAN_SOURCE_DIR "/scripts/package"),
                {u"--build-dir"_s, QStringLiteral(QUELLAN_BUILD_DIR), path(u"out"_s)});
        QVERIFY2(made.exitCode == 0, qPrintable(made.output));
        const QString architecture = run(u"dpkg"_s, {u"--print-architecture"_s}).output.trimmed();
        deb = path(u"out/travilo-quellan-shop_%1_%2.deb"_s.arg(kVersion, architecture));
        debugSymbols =
            path(u"out/travilo-quellan-shop-dbgsym_%1_%2.ddeb"_s.arg(kVersion, architecture));
        QVERIFY2(QFile::exists(deb), qPrintable(made.output));
        QVERIFY2(QFile::exists(debugSymbols), qPrintable(made.output));
        QCOMPARE(run(u"dpkg-deb"_s, {u"--extract"_s, deb, path(u"root"_s)}).exitCode, 0);
        QCOMPARE(run(u"dpkg-deb"_s, {u"--extract"_s, debugSymbols, path(u"debug"_s)}).exitCode, 0);
    }

    void controlFields() {
        QCOMPARE(field(deb, u"Package"_s), u"travilo-quellan-shop"_s);
        QCOMPARE(field(deb, u"Version"_s), kVersion);
        QCOMPARE(field(debugSymbols, u"Package"_s), u"travilo-quellan-shop-dbgsym"_s);
        QCOMPARE(field(debugSymbols, u"Version"_s), kVersion);
        // The package's version is the one of the program it holds.
        QCOMPARE(run(path(u"root/"_s + kProgram), {u"--version"_s}).output.trimmed(), kVersion);
    }

    // The packages of the libraries the program links, and of Qt's Italian texts it loads, so
    // that apt brings them.
    void dependsOnTheLibraries_data() {
        QTest::addColumn<QString>("package");
        for (const char* package :
             {"libqt6core6", "libqt6gui6", "libqt6widgets6", "libqt6printsupport6", "libfbclient2",
              "libcurl4", "libsodium23", "qt6-translations-l10n"})
            QTest::newRow(package) << QString::fromLatin1(package);
    }
    void dependsOnTheLibraries() {
        QFETCH(QString, package);
        const QString depends = field(deb, u"Depends"_s);
        QSet<QString> names;
        for (const QString& alternatives : depends.split(u',')) {
            for (const QString& alternative : alternatives.split(u'|'))
                names.insert(alternative.trimmed().section(u' ', 0, 0));
        }
        QVERIFY2(names.contains(package), qPrintable(depends));
    }

    void installedFiles_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("executable");
        QTest::newRow("program") << kProgram << true;
        QTest::newRow("launcher") << kLauncher << true;
        QTest::newRow("menu entry")
            << u"usr/share/applications/travilo-quellan-shop.desktop"_s << false;
        QTest::newRow("icon") << u"usr/share/icons/hicolor/scalable/apps/travilo-quellan-shop.svg"_s
                              << false;
        QTest::newRow("system settings") << kSystemSettings << false;
        QTest::newRow("manual page") << u"usr/share/man/man1/travilo-quellan-shop.1.gz"_s << false;
        QTest::newRow("README") << kDoc + u"README.md.gz"_s << false;
        QTest::newRow("README's picture") << kDoc + u"docs/images/main-window.png"_s << false;
        QTest::newRow("example settings") << kDoc + u"Travilo_QuellanShop.Ini"_s << false;
        QTest::newRow("copyright") << kDoc + u"copyright"_s << false;
        QTest::newRow("changelog") << kDoc + u"changelog.gz"_s << false;
    }
    void installedFiles() {
        QFETCH(QString, file);
        QFETCH(bool, executable);
        const QFileInfo info(path(u"root/"_s + file));
        QVERIFY2(info.isFile(), qPrintable(info.filePath()));
        QCOMPARE(info.isExecutable(), executable);
    }

    // The program travels without its debug information, which the .ddeb holds, found by the
    // program's build id.
    void strippedWithTheSymbolsApart() {
        const Outcome sections =
            run(u"readelf"_s, {u"--section-headers"_s, u"--wide"_s, path(u"root/"_s + kProgram)});
        QCOMPARE(sections.exitCode, 0);
        QVERIFY2(sections.output.contains(u".text"_s), qPrintable(sections.output));
        QVERIFY2(!sections.output.contains(u".debug_info"_s), qPrintable(sections.output));

        const Outcome notes = run(u"readelf"_s, {u"--notes"_s, path(u"root/"_s + kProgram)});
        const qsizetype at = notes.output.indexOf(u"Build ID: "_s);
        QVERIFY2(at >= 0, qPrintable(notes.output));
        const QString buildId = notes.output.mid(at + 10).section(u'\n', 0, 0).trimmed();
        const QString symbols = path(
            u"debug/usr/lib/debug/.build-id/%1/%2.debug"_s.arg(buildId.left(2), buildId.mid(2)));
        const Outcome debugSections =
            run(u"readelf"_s, {u"--section-headers"_s, u"--wide"_s, symbols});
        QVERIFY2(debugSections.output.contains(u".debug_info"_s),
                 qPrintable(symbols + u": "_s + debugSections.output));
    }

    // Debian's own check of the package finds nothing to mend.
    void lintianAccepts() {
        const Outcome checked = run(u"lintian"_s, {u"--fail-on"_s, u"error,warning"_s,
                                                   u"--tag-display-limit"_s, u"0"_s, deb});
        QVERIFY2(checked.exitCode == 0, qPrintable(checked.output));
        const QRegularExpression tag(u"^[EW]: "_s, QRegularExpression::MultilineOption);
        QVERIFY2(!tag.match(checked.output).hasMatch(), qPrintable(checked.output));
    }

    // The settings an administrator fills in are a conffile, which an upgrade never overwrites
    // once edited, and the same example goes with the documentation.
    void systemSettingsAreAConffile() {
        const Outcome conffiles = run(u"dpkg-deb"_s, {u"--info"_s, deb, u"conffiles"_s});
        QCOMPARE(conffiles.exitCode, 0);
        QCOMPARE(conffiles.output.split(u'\n', Qt::SkipEmptyParts),
                 QStringList{u"/"_s + kSystemSettings});
        QCOMPARE(readFile(path(u"root/"_s + kDoc + u"Travilo_QuellanShop.Ini"_s)),
                 readFile(path(u"root/"_s + kSystemSettings)));
    }

    // The example sets nothing as installed. It holds every key of the section "Server", each
    // commented out with its default: uncommented, it gives the defaults, and with other values
    // every setting changes.
    void systemSettingsNameEveryKey() {
        const QString example = path(u"root/"_s + kSystemSettings);
        const QMap<QString, QString> defaults = serverValues(path(u"none.Ini"_s));
        QCOMPARE(serverValues(example), defaults);

        const QStringList lines = QString::fromUtf8(readFile(example)).split(u'\n');
        const QRegularExpression commentedKey(uR"(^;(\w+)=(.*)$)"_s);
        QStringList uncommented;
        QStringList changed;
        for (const QString& line : lines) {
            const QRegularExpressionMatch key = commentedKey.match(line);
            uncommented << (key.hasMatch() ? line.mid(1) : line);
            if (key.hasMatch())
                changed << key.captured(1) + (key.captured(1).endsWith(u"Port"_s)
                                                  ? u"=4321"_s
                                                  : u"=other "_s + key.captured(2));
            else
                changed << line;
        }
        putFile(path(u"uncommented.Ini"_s), uncommented.join(u'\n').toUtf8());
        QCOMPARE(serverValues(path(u"uncommented.Ini"_s)), defaults);

        putFile(path(u"changed.Ini"_s), changed.join(u'\n').toUtf8());
        const QMap<QString, QString> values = serverValues(path(u"changed.Ini"_s));
        for (auto value = values.cbegin(); value != values.cend(); ++value)
            QVERIFY2(value.value() != defaults.value(value.key()), qPrintable(value.key()));
    }

    // The changelog's latest entry is the version the package holds.
    void changelogNamesThisVersion() {
        const Outcome changelog =
            run(u"gzip"_s, {u"-dc"_s, path(u"root/"_s + kDoc + u"changelog.gz"_s)});
        QCOMPARE(changelog.exitCode, 0);
        QCOMPARE(changelog.output.section(u'\n', 0, 0).section(u' ', 0, 1),
                 u"travilo-quellan-shop (%1)"_s.arg(kVersion));
    }

    void menuEntry() {
        const QString entry = path(u"root/usr/share/applications/travilo-quellan-shop.desktop"_s);
        const Outcome valid = run(u"desktop-file-validate"_s, {entry});
        QVERIFY2(valid.exitCode == 0 && valid.output.isEmpty(), qPrintable(valid.output));
        const QStringList lines = QString::fromUtf8(readFile(entry)).split(u'\n');
        for (const QString& line : {u"Name=Travilo QUELLAN SHOP"_s, u"Exec=travilo-quellan-shop"_s,
                                    u"Icon=travilo-quellan-shop"_s, u"Categories=Office;"_s})
            QVERIFY2(lines.contains(line), qPrintable(line));
    }

    // The self-update made from the same build knows which Debian package brings each library
    // the program needs, to name it on a machine that lacks one.
    void updateNamesThePackages_data() {
        QTest::addColumn<QString>("need");
        QTest::newRow("Qt widgets") << uR"(lib libQt6Widgets\.so\.6 libqt6widgets6)"_s;
        QTest::newRow("Firebird client") << uR"(lib libfbclient\.so\.2 libfbclient2)"_s;
        QTest::newRow("libcurl") << uR"(lib libcurl\.so\.4 libcurl4)"_s;
        QTest::newRow("libsodium") << uR"(lib libsodium\.so\.23 libsodium23)"_s;
        QTest::newRow("X11 platform plugin") << uR"(file /\S+/platforms/libqxcb\.so libqt6gui6)"_s;
        QTest::newRow("its library") << uR"(lib libQt6XcbQpa\.so\.6 libqt6gui6)"_s;
    }
    void updateNamesThePackages() {
        QFETCH(QString, need);
        const QByteArray installer =
            readFile(path(u"out/Travilo_QuellanShop_%1.run"_s.arg(kVersion)));
        const qsizetype start = installer.indexOf("cat <<'NEEDS'\n");
        const qsizetype end = installer.indexOf("\nNEEDS\n");
        QVERIFY(start >= 0 && end > start);
        const QString needs = QString::fromUtf8(installer.mid(start, end - start));
        const QRegularExpression line(u"^"_s + need + u"$"_s, QRegularExpression::MultilineOption);
        QVERIFY2(line.match(needs).hasMatch(), qPrintable(needs));
    }

    // The launcher runs the user's own copy of the program, made from the installed one at the
    // first start and again when the installed one is newer; one that the program updated to a
    // newer version itself stays. Asked for the version, the copy it runs answers.
    void launcherRunsTheNewerCopy_data() {
        QTest::addColumn<QByteArray>("copy");
        QTest::addColumn<bool>("replaced");
        QTest::newRow("none yet") << QByteArray() << true;
        QTest::newRow("older") << QByteArray("#!/bin/sh\necho 9.0001\n") << true;
        QTest::newRow("newer") << QByteArray("#!/bin/sh\necho 99.0001\n") << false;
        QTest::newRow("broken") << QByteArray("#!/bin/sh\nexit 127\n") << true;
    }
    void launcherRunsTheNewerCopy() {
        QFETCH(QByteArray, copy);
        QFETCH(bool, replaced);
        const QTemporaryDir home;
        const QString userCopy = home.filePath(u".local/share/travilo-quellan-shop/"
                                               u"Travilo_QuellanShop"_s);
        if (!copy.isEmpty())
            putFile(userCopy, copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        const Outcome started =
            run(path(u"root/"_s + kLauncher), {u"--version"_s}, userEnvironment(home.path()));
        QVERIFY2(started.exitCode == 0, qPrintable(started.output));
        QCOMPARE(started.output.trimmed(), replaced ? kVersion : u"99.0001"_s);
        QCOMPARE(readFile(userCopy) == readFile(path(u"root/"_s + kProgram)), replaced);
    }

    // Started from the menu on a machine where nobody has set the servers up (the system
    // settings file the package installs is no more than an example), it asks for them in its
    // dialog, before it tries any database.
    void firstStartAsksForTheServers() {
        const QTemporaryDir home;
        const QString shownFile = home.filePath(u"shown windows"_s);
        QProcessEnvironment environment = userEnvironment(home.path());
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        environment.insert(u"LD_PRELOAD"_s, QStringLiteral(QUELLAN_SHOWN_WINDOWS));
        environment.insert(u"QUELLAN_SHOWN_WINDOWS"_s, shownFile);
        environment.insert(u"QUELLAN_SYSTEM_SETTINGS"_s,
                           path(u"root/etc/travilo-quellan-shop/Travilo_QuellanShop.Ini"_s));
        QProcess program;
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(path(u"root/"_s + kLauncher), {});
        QVERIFY(program.waitForStarted());
        const auto end = qScopeGuard([&] {
            program.kill();
            program.waitForFinished(30'000);
        });

        // Each window shown, as "title<tab>texts"; the wait ends at the dialog or at an error.
        const auto dialogOrError = [](const QString& window) {
            return window.startsWith(u"Impostazioni server\t"_s) ||
                   window.startsWith(u"Errore\t"_s);
        };
        QStringList windows;
        const auto shown = [&] {
            windows = QString::fromUtf8(readFile(shownFile)).split(u'\n');
            return std::any_of(windows.cbegin(), windows.cend(), dialogOrError);
        };
        QTRY_VERIFY_WITH_TIMEOUT(shown(), 30'000);
        const QString first = *std::find_if(windows.cbegin(), windows.cend(), dialogOrError);
        QVERIFY2(first.startsWith(u"Impostazioni server\t"_s), qPrintable(windows.join(u'\n')));
        QVERIFY2(first.contains(u"Database"_s) && first.contains(u"Porta"_s), qPrintable(first));
        QVERIFY(QFileInfo(home.filePath(u".local/share/travilo-quellan-shop/"
                                        u"Travilo_QuellanShop"_s))
                    .isExecutable());

        ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
        QVERIFY(program.waitForFinished(30'000));
    }
};

QTEST_GUILESS_MAIN(TestDebianPackage)
#include "tst_debianpackage.moc"
