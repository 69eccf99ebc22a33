/*
 * Tests the system routines in a new temporary folder that is also the current folder, so relative
 * paths in data rows land there. It covers where the system settings file is looked for, copying a
 * file with its modification time, choosing or creating a workstation's settings file, and keeping
 * open descriptors from child processes. init and cleanup bracket every test function. Files are
 * written with chosen times so a test can check a copy's time and which file is newest.
 */
#include "system/SystemRoutines.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <optional>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Flushing before setting the time keeps a pending write from changing the modification time
// again. The size check compares UTF-8 bytes with UTF-16 units, so it succeeds only for one-byte
// characters, as in every text passed here.
bool writeFile(const QString& path, const QString& content, const QDateTime& written) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content.toUtf8()) == content.size() &&
           file.flush() && file.setFileTime(written, QFileDevice::FileModificationTime);
}

// The file's content; a null string when there is no file.
QString readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// A fixed time far from the moment of the run, so a copied time and an order by age can be told
// apart.
const QDateTime kLongAgo(QDate(2020, 1, 1), QTime(8, 0));

} // namespace

class TestSystemRoutines : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each test function, and each data row, gets a new empty folder; the current folder is saved
    // for cleanup.
    void init() {
        m_dir.emplace();
        QVERIFY(m_dir->isValid());
        m_savedCurrent = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_dir->path()));
    }
    // Restores the current folder before the temporary one is deleted, so the process is never
    // left inside a removed folder.
    void cleanup() {
        QDir::setCurrent(m_savedCurrent);
        m_dir.reset();
    }

    // The system settings file is the administrator's one under /etc unless the environment
    // names another, or none with an empty value.
    void systemSettingsPath_data() {
        // An empty optional means unset, which differs from set to an empty value: the third row
        // expects no path at all.
        QTest::addColumn<std::optional<QByteArray>>("variable");
        QTest::addColumn<QString>("path");
        QTest::newRow("not set") << std::optional<QByteArray>()
                                 << u"/etc/travilo-quellan-shop/Travilo_QuellanShop.Ini"_s;
        QTest::newRow("a file of its own")
            << std::optional<QByteArray>("/tmp/altro/Sistema.Ini") << u"/tmp/altro/Sistema.Ini"_s;
        QTest::newRow("empty: none") << std::optional<QByteArray>("") << QString();
    }
    void systemSettingsPath() {
        QFETCH(std::optional<QByteArray>, variable);
        QFETCH(QString, path);
        const QByteArray saved = qgetenv("QUELLAN_SYSTEM_SETTINGS");
        // qgetenv cannot tell unset from empty, so whether the variable was set is kept apart to
        // restore it exactly as found.
        const bool wasSet = qEnvironmentVariableIsSet("QUELLAN_SYSTEM_SETTINGS");
        if (variable)
            qputenv("QUELLAN_SYSTEM_SETTINGS", *variable);
        else
            qunsetenv("QUELLAN_SYSTEM_SETTINGS");
        // The result is compared only after the environment is restored, because a failing
        // QCOMPARE returns at once and would leave the variable changed.
        const QString found = SystemSettingsPath();
        if (wasSet)
            qputenv("QUELLAN_SYSTEM_SETTINGS", saved);
        else
            qunsetenv("QUELLAN_SYSTEM_SETTINGS");
        QCOMPARE(found, path);
    }

    // The folder holds "source.txt" ("new") and the subfolder "folder"; paths are relative to it,
    // which is the current folder. `existing` is put at "copy.txt" first, unless it is null.
    void copyFileTo_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("failIfExists");
        QTest::addColumn<QString>("existing");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("copyPath");
        QTest::addColumn<QString>("copyContent");

        QTest::newRow("new file") << u"source.txt"_s << u"copy.txt"_s << true << QString() << true
                                  << u"copy.txt"_s << u"new"_s;
        QTest::newRow("into a folder") << u"source.txt"_s << u"folder"_s << true << QString()
                                       << true << u"folder/source.txt"_s << u"new"_s;
        // A trailing separator still names the folder, so the copy keeps the source's name inside
        // it.
        QTest::newRow("into a folder named with a separator")
            << u"source.txt"_s << u"folder/"_s << true << QString() << true
            << u"folder/source.txt"_s << u"new"_s;
        // With failIfExists, the call reports false and the old content stays.
        QTest::newRow("existing file kept") << u"source.txt"_s << u"copy.txt"_s << true << u"old"_s
                                            << false << u"copy.txt"_s << u"old"_s;
        QTest::newRow("existing file replaced") << u"source.txt"_s << u"copy.txt"_s << false
                                                << u"old"_s << true << u"copy.txt"_s << u"new"_s;
        // A missing source reports false and leaves nothing to read at the target.
        QTest::newRow("missing source") << u"missing.txt"_s << u"copy.txt"_s << false << QString()
                                        << false << u"copy.txt"_s << QString();
    }
    void copyFileTo() {
        QFETCH(QString, source);
        QFETCH(QString, target);
        QFETCH(bool, failIfExists);
        QFETCH(QString, existing);
        QFETCH(bool, result);
        QFETCH(QString, copyPath);
        QFETCH(QString, copyContent);

        QVERIFY(writeFile(u"source.txt"_s, u"new"_s, kLongAgo));
        QVERIFY(QDir().mkdir(u"folder"_s));
        // The existing copy gets the current time, so a copy that succeeds shows that it took the
        // source's kLongAgo instead.
        if (!existing.isNull())
            QVERIFY(writeFile(u"copy.txt"_s, existing, QDateTime::currentDateTime()));

        QCOMPARE(CopyFileTo(source, target, failIfExists), result);
        QCOMPARE(readFile(copyPath), copyContent);
        if (result)
            QCOMPARE(QFileInfo(copyPath).lastModified(), kLongAgo);
    }

    // Files of the program "Prog" in one folder, written an hour apart in the order given, each
    // holding its own name; the workstation asking is `terminal`.
    void prepareStationIni_data() {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("terminal");
        QTest::addColumn<QString>("station");
        QTest::addColumn<QString>("content");

        // With no file from another workstation, the expected path still comes back, with nothing
        // to read there.
        QTest::newRow("first workstation")
            << QStringList() << u"HERE"_s << u"Prog_LCN_HERE.Ini"_s << QString();
        QTest::newRow("newest of the others copied")
            << QStringList{u"Prog_LCN_A.Ini"_s, u"Prog_LCN_B.Ini"_s} << u"HERE"_s
            << u"Prog_LCN_HERE.Ini"_s << u"Prog_LCN_B.Ini"_s;
        // B is written first and A an hour later, so A is the newest although it sorts first by
        // name.
        QTest::newRow("newest by time, not by name")
            << QStringList{u"Prog_LCN_B.Ini"_s, u"Prog_LCN_A.Ini"_s} << u"HERE"_s
            << u"Prog_LCN_HERE.Ini"_s << u"Prog_LCN_A.Ini"_s;
        QTest::newRow("own file kept")
            << QStringList{u"Prog_LCN_HERE.Ini"_s, u"Prog_LCN_A.Ini"_s} << u"HERE"_s
            << u"Prog_LCN_HERE.Ini"_s << u"Prog_LCN_HERE.Ini"_s;
        // Another program's file, the plain program file and another extension are all passed
        // over.
        QTest::newRow("other files ignored")
            << QStringList{u"Prog_LCN_A.Ini"_s, u"Other_LCN_B.Ini"_s, u"Prog.Ini"_s,
                           u"Prog_LCN_C.txt"_s}
            << u"HERE"_s << u"Prog_LCN_HERE.Ini"_s << u"Prog_LCN_A.Ini"_s;
        QTest::newRow("names compared without case")
            << QStringList{u"PROG_lcn_a.ini"_s} << u"HERE"_s << u"Prog_LCN_HERE.Ini"_s
            << u"PROG_lcn_a.ini"_s;
        // An empty terminal still gives a name, with nothing between the last underscore and the
        // extension.
        QTest::newRow("unnamed workstation") << QStringList{u"Prog_LCN_A.Ini"_s} << QString()
                                             << u"Prog_LCN_.Ini"_s << u"Prog_LCN_A.Ini"_s;
    }
    void prepareStationIni() {
        QFETCH(QStringList, files);
        QFETCH(QString, terminal);
        QFETCH(QString, station);
        QFETCH(QString, content);

        const QDir dir(m_dir->path());
        // File i is written i hours after kLongAgo, so later entries in the list are newer.
        for (qsizetype i = 0; i < files.size(); ++i)
            QVERIFY(writeFile(dir.filePath(files.at(i)), files.at(i), kLongAgo.addSecs(3600 * i)));

        const QString path = PrepareStationIni(m_dir->path(), u"Prog"_s, terminal);
        QCOMPARE(path, dir.filePath(station));
        QCOMPARE(readFile(path), content);
    }

    // A file opened without the close-on-start mark (as the embedded database engine opens its
    // databases) reaches a program started afterwards, and holds its lock there after this program
    // has ended; once the open files are kept from children, a real child no longer has it.
    void openFilesKeptFromChildren() {
        const QByteArray path = m_dir->filePath(u"database.fdb"_s).toLocal8Bit();
        // The plain system call without O_CLOEXEC leaves the descriptor inheritable, as a library
        // opening it this way would.
        const int fd = ::open(path.constData(), O_CREAT | O_RDWR, 0600);
        // A number above standard error shows a new descriptor, not one of the three a child gets
        // anyway.
        QVERIFY(fd > STDERR_FILENO);
        // Closes the descriptor on every way out, including a failed QVERIFY that returns early.
        const auto closeIt = qScopeGuard([fd] { ::close(fd); });
        const auto childHas = [fd] {
            QProcess child;
            // The shell tests whether the same descriptor number is open in itself, through the
            // Linux /proc file system; exit code 0 means it inherited the file.
            child.start(u"/bin/sh"_s, {u"-c"_s, u"test -e /proc/self/fd/%1"_s.arg(fd)});
            child.waitForFinished();
            return child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
        };
        // Seeing the file inherited first proves the check works, so the negative after the call
        // means something.
        QVERIFY(childHas());
        KeepOpenFilesFromChildren();
        QVERIFY(!childHas());
        // The program itself keeps the file.
        QVERIFY(::fcntl(fd, F_GETFD) >= 0);
    }

private:
    // Held in an optional so that init can make a new folder for each test function and cleanup
    // can delete it.
    std::optional<QTemporaryDir> m_dir;
    QString m_savedCurrent;
};

QTEST_GUILESS_MAIN(TestSystemRoutines)
#include "tst_systemroutines.moc"
