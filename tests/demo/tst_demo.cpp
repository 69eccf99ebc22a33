#include "support/FtpServer.h"

#include <QProcess>
#include <QTest>

using namespace Qt::StringLiterals;

// scripts/demo's choice of the ports of its FTP services. A port given on the command line that
// another service holds, or that cannot be one, stops the script at once with a message that says
// so, before it installs, builds or starts anything: a demo half started, with the program waiting
// on a service that is not its own, is what it must never give.
class tst_Demo : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void refusesAPortItCannotUse_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::newRow("pictures on a taken port")
            << QStringList{u"--ftp-port"_s, u"TAKEN"_s} << 1
            << u"port TAKEN (--ftp-port) is taken by another program"_s;
        QTest::newRow("installers on a taken port")
            << QStringList{u"--update-port"_s, u"TAKEN"_s, u"--reset"_s} << 1
            << u"port TAKEN (--update-port) is taken by another program"_s;
        QTest::newRow("both on one port")
            << QStringList{u"--ftp-port"_s, u"TAKEN"_s, u"--update-port"_s, u"TAKEN"_s} << 2
            << u"the pictures and the installers need two ports, not both TAKEN"_s;
        QTest::newRow("beyond the last port")
            << QStringList{u"--ftp-port"_s, u"65536"_s} << 2
            << u"--ftp-port needs a port number from 1 to 65535, not \"65536\""_s;
        QTest::newRow("no number") << QStringList{u"--update-port"_s, u"ftp"_s} << 2
                                   << u"--update-port needs a port number"_s;
        QTest::newRow("no value") << QStringList{u"--ftp-port"_s} << 2
                                  << u"--ftp-port needs a port number"_s;
    }
    void refusesAPortItCannotUse() {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        // Another FTP service, as the one a second demo or another program runs.
        const FtpServer other;
        const QString taken = QString::number(other.port());
        arguments.replaceInStrings(u"TAKEN"_s, taken);
        message.replace(u"TAKEN"_s, taken);

        QProcess demo;
        demo.setProcessChannelMode(QProcess::MergedChannels);
        demo.start(QStringLiteral(QUELLAN_SOURCE_DIR "/scripts/demo"), arguments);
        QVERIFY(demo.waitForFinished(30'000));
        const QString output = QString::fromUtf8(demo.readAll());
        QCOMPARE(demo.exitStatus(), QProcess::NormalExit);
        QVERIFY2(demo.exitCode() == exitCode, qPrintable(output));
        QVERIFY2(output.startsWith(u"scripts/demo: "_s + message), qPrintable(output));
        // It stopped before it set anything up.
        QVERIFY2(output.count(u'\n') <= 2, qPrintable(output));
    }
};

QTEST_GUILESS_MAIN(tst_Demo)
#include "tst_demo.moc"
