/*
 * Checks that TIni changes the settings file the way the Windows profile calls do, by putting
 * exact bytes down with putFile, writing one key and comparing the bytes read back with readFile.
 * The rows of writeChangesOnlyItsKey cover replaced and added keys, added sections, mixed or
 * missing line endings, a byte order mark, a single-byte file and names in another case. Two more
 * tests check that a TIni already open sees and keeps edits made to the file in the meantime, and
 * that a write leaves no second file in the folder. init removes the file before each test and
 * row, so each starts from its own content.
 */
#include "data/TIni.h"
#include "support/TestFiles.h"

#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// The settings file as the profile calls of Windows keep it: nothing cached, one key changed at a
// time in what the file holds at that moment, every other byte left as it was.
class tst_SettingsFile : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Every test works on this one file in the temporary folder.
    QString path() const { return m_dir.filePath(u"Travilo_QuellanShop.Ini"_s); }

private Q_SLOTS:
    // On the first run there is nothing to remove and the failed removal is ignored.
    void init() { QFile::remove(path()); }

    void writeChangesOnlyItsKey_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("key replaced") << QByteArray("[FMain]\r\nIdCliente=1\r\nPassword=a\r\n"
                                                    "[Server]\r\nCentralHost=h\r\n")
                                      << u"FMain"_s << u"Password"_s << u"b"_s
                                      << QByteArray("[FMain]\r\nIdCliente=1\r\nPassword=b\r\n"
                                                    "[Server]\r\nCentralHost=h\r\n");
        // Each line keeps its own ending; the rewritten line keeps the "\r\n" of the line it
        // replaced.
        QTest::newRow("mixed line endings, no final one")
            << QByteArray("[FMain]\nPassword=a\r\n; nota\n[Server]\r\nDepotPort=1") << u"FMain"_s
            << u"Password"_s << u"bb"_s
            << QByteArray("[FMain]\nPassword=bb\r\n; nota\n[Server]\r\nDepotPort=1");
        // The key gets a line ending written before it and the file still ends without one.
        QTest::newRow("key added to a last section without final line ending")
            << QByteArray("[Server]\r\nA=1\r\n[FMain]\r\nIdCliente=1") << u"FMain"_s
            << u"Password"_s << u"b"_s
            << QByteArray("[Server]\r\nA=1\r\n[FMain]\r\nIdCliente=1\r\nPassword=b");
        // The new key goes after the section's last key, before the blank line that separates it
        // from the next section.
        QTest::newRow("key added before the blank line of its section")
            << QByteArray("[FMain]\nIdCliente=1\n\n[Server]\nA=1\n") << u"FMain"_s << u"Password"_s
            << u"b"_s << QByteArray("[FMain]\nIdCliente=1\nPassword=b\n\n[Server]\nA=1\n");
        // A new section is set apart by a blank line and uses the file's line ending; the next row
        // shows "\n" used and the unfinished last line completed first.
        QTest::newRow("section added")
            << QByteArray("[Server]\r\nA=1\r\n") << u"FMain"_s << u"Password"_s << u"b"_s
            << QByteArray("[Server]\r\nA=1\r\n\r\n[FMain]\r\nPassword=b\r\n");
        QTest::newRow("section added after a last line without ending")
            << QByteArray("[Server]\nA=1") << u"FMain"_s << u"RighePerPagina"_s << u"20"_s
            << QByteArray("[Server]\nA=1\n\n[FMain]\nRighePerPagina=20\n");
        // With a byte order mark the mark and every other byte, including the two-byte letter,
        // stay as they were.
        QTest::newRow("byte order mark kept")
            << QByteArray("\xEF\xBB\xBF[FMain]\r\nPassword=a\r\n[Server]\r\nA=\xC3\xA8\r\n")
            << u"FMain"_s << u"Password"_s << u"b"_s
            << QByteArray("\xEF\xBB\xBF[FMain]\r\nPassword=b\r\n[Server]\r\nA=\xC3\xA8\r\n");
        // A file without a mark is read and written one byte per letter: U+00E8 is written as the
        // single byte 0xE8.
        QTest::newRow("ANSI file stays ANSI")
            << QByteArray("[FMain]\r\nPassword=a\r\n[Server]\r\nNome=Citt\xE0\r\n") << u"FMain"_s
            << u"Password"_s << u"\u00E8"_s
            << QByteArray("[FMain]\r\nPassword=\xE8\r\n[Server]\r\nNome=Citt\xE0\r\n");
        // "password = a" is found despite the case and the blanks around "="; the rewritten line
        // keeps the file's spelling of the key without the blanks.
        QTest::newRow("sections and keys without regard to case")
            << QByteArray("[fmain]\r\npassword = a\r\n") << u"FMain"_s << u"Password"_s << u"b"_s
            << QByteArray("[fmain]\r\npassword=b\r\n");
        // An empty file gets the section and the key with "\r\n" endings.
        QTest::newRow("empty file") << QByteArray() << u"FMain"_s << u"IdCliente"_s << u"7"_s
                                    << QByteArray("[FMain]\r\nIdCliente=7\r\n");
    }
    void writeChangesOnlyItsKey() {
        QFETCH(QByteArray, before);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QByteArray, after);
        putFile(path(), before);
        TIni ini(path());
        ini.WriteString(section, key, value);
        QCOMPARE(readFile(path()), after);
        // Reading back confirms the value comes back unchanged, in the single-byte row as well.
        QCOMPARE(ini.ReadString(section, key, QString()), value);
    }

    // What someone else writes into the file while a TIni is open on it stays: each write reads
    // the file as it is at that moment.
    void editBehindItsBackSurvives() {
        putFile(path(), "[FMain]\r\nIdCliente=1001\r\nPassword=demo\r\n"
                        "[Server]\r\nCentralHost=vecchio\r\n");
        TIni ini(path());
        QCOMPARE(ini.ReadString(u"Server"_s, u"CentralHost"_s, QString()), u"vecchio"_s);
        ini.WriteInteger(u"FMain"_s, u"AltezzaRiga"_s, 7);

        const QByteArray edited = "[FMain]\r\nIdCliente=1001\r\nPassword=demo\r\nAltezzaRiga=7\r\n"
                                  "[Server]\r\n; cambiato dall'amministratore\r\n"
                                  "CentralHost=nuovo\r\nDepotHost=deposito\r\n";
        // Another writer changes the file after the first write, adding a comment and a key to
        // another section.
        putFile(path(), edited);
        // This write starts from the file as it now is, so only the Password line changes.
        ini.WriteString(u"FMain"_s, u"Password"_s, u"nuova"_s);

        QByteArray expected = edited;
        expected.replace("Password=demo", "Password=nuova");
        QCOMPARE(readFile(path()), expected);
        // The read returns the other writer's value, so nothing read earlier was cached.
        QCOMPARE(ini.ReadString(u"Server"_s, u"CentralHost"_s, QString()), u"nuovo"_s);
    }

    // The file is replaced in one step: no temporary file is left beside it.
    void writeLeavesNoOtherFile() {
        putFile(path(), "[FMain]\r\nPassword=a\r\n");
        // The temporary TIni is destroyed at the end of the statement, before the folder is
        // listed.
        TIni(path()).WriteString(u"FMain"_s, u"Password"_s, u"b"_s);
        // Hidden files are listed too, so a leftover file whose name starts with a dot would also
        // be seen.
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{u"Travilo_QuellanShop.Ini"_s});
    }
};

QTEST_GUILESS_MAIN(tst_SettingsFile)
#include "tst_settingsfile.moc"
