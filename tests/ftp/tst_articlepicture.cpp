#include "catalogue/ArticlePicture.h"
#include "data/FtpClient.h"
#include "support/Await.h"
#include "support/FtpServer.h"
#include "support/RecordedNotices.h"
#include "support/TestFiles.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

QByteArray jpegOf(int id, qsizetype size = 50000) {
    QByteArray bytes = "JPEG of " + QByteArray::number(id) + ' ';
    while (bytes.size() < size)
        bytes += QByteArray::number(bytes.size() * id);
    return bytes.left(size);
}

void putPicture(const FtpServer& server, int id, const QByteArray& content) {
    putFile(server.rootDir() + u"/DbTravilo/ArtImmagini_2293/%1.jpg"_s.arg(id), content);
}

} // namespace

// Stands in for the system's picture viewer: what it was asked to open, and what the file held
// at that moment.
class Viewer : public QObject {
    Q_OBJECT

public:
    QList<QUrl> urls;
    QList<QByteArray> contents;

public Q_SLOTS:
    void open(const QUrl& url) {
        urls.append(url);
        contents.append(readFile(url.toLocalFile()));
    }
};

class TestArticlePicture : public QObject {
    Q_OBJECT

    std::unique_ptr<Viewer> viewer;
    std::unique_ptr<QTemporaryDir> exeDir;
    std::unique_ptr<FtpClient> ftp;
    // What the pictures tell.
    RecordedNotices notices;

    QString exePath() const { return exeDir->path() + u'/'; }
    QString imgTmp() const { return exeDir->filePath(u"ImgTmp.jpg"_s); }

    void aim(const FtpServer& server) {
        ftp->Host = server.host();
        ftp->Port = server.port();
        ftp->Username = server.user();
        ftp->Password = server.password();
    }

    // The folder holds ImgTmp.jpg at most: no part of a download is left behind.
    void verifyNoLeftovers() {
        const QStringList entries = QDir(exeDir->path()).entryList(QDir::Files);
        QVERIFY2(entries.isEmpty() || entries == QStringList{u"ImgTmp.jpg"_s},
                 qPrintable(entries.join(u", "_s)));
    }

private Q_SLOTS:
    void init() {
        viewer = std::make_unique<Viewer>();
        QDesktopServices::setUrlHandler(u"file"_s, viewer.get(), "open");
        exeDir = std::make_unique<QTemporaryDir>();
        ftp = std::make_unique<FtpClient>();
    }
    void cleanup() {
        QDesktopServices::unsetUrlHandler(u"file"_s);
        ftp.reset();
        exeDir.reset();
        viewer.reset();
    }

    void twoArticlesOneAfterTheOther() {
        FtpServer server;
        putPicture(server, 15320, jpegOf(15320));
        putPicture(server, 15321, jpegOf(15321, 20000));
        aim(server);
        ArticlePicture picture(notices, *ftp, server.port(), exePath());

        QVERIFY(Await(picture.Show(15320)));
        QVERIFY(Await(picture.Show(15321)));

        QCOMPARE(viewer->urls,
                 (QList<QUrl>{QUrl::fromLocalFile(imgTmp()), QUrl::fromLocalFile(imgTmp())}));
        QCOMPARE(viewer->contents, (QList<QByteArray>{jpegOf(15320), jpegOf(15321, 20000)}));
        QVERIFY(ftp->Connected());
        QCOMPARE(ftp->CurrentDir(), u"/DbTravilo/ArtImmagini_2293"_s);
        QCOMPARE(server.sessions(), 1);
        verifyNoLeftovers();
    }

    // What ends a request early opens nothing and keeps the picture shown before.
    void failures_data() {
        QTest::addColumn<QString>("failure");
        QTest::newRow("missing picture") << u"missing"_s;
        QTest::newRow("empty picture") << u"empty"_s;
        QTest::newRow("no pictures folder") << u"no folder"_s;
        QTest::newRow("login refused") << u"login"_s;
        QTest::newRow("server down") << u"down"_s;
        QTest::newRow("server stalls in the transfer") << u"stall"_s;
    }
    void failures() {
        QFETCH(QString, failure);
        FtpServer::Options options;
        if (failure == u"stall"_s)
            options.stallAfter = 4096;
        FtpServer server(options);
        if (failure == u"no folder"_s)
            QVERIFY(QDir(server.rootDir()).mkpath(u"DbTravilo"_s));
        else
            putPicture(server, 15320, failure == u"empty"_s ? QByteArray() : jpegOf(15320));
        aim(server);
        ftp->StallSeconds = 1;
        if (failure == u"login"_s)
            ftp->Password = u"wrong"_s;
        if (failure == u"down"_s)
            server.kill();
        putFile(imgTmp(), "the picture shown before");
        ArticlePicture picture(notices, *ftp, server.port(), exePath());

        QVERIFY(!Await(picture.Show(failure == u"missing"_s ? 15321 : 15320)));

        QVERIFY(viewer->urls.isEmpty());
        QCOMPARE(readFile(imgTmp()), QByteArray("the picture shown before"));
        verifyNoLeftovers();
    }

    // A picture that arrived but that nothing on the system can open is told, with the file it
    // was saved in, so that the user can open it some other way.
    void noProgramOpensThePicture() {
        FtpServer server;
        putPicture(server, 15320, jpegOf(15320));
        aim(server);
        ArticlePicture picture(notices, *ftp, server.port(), exePath());
        // No handler of our own, and no launcher the system could find.
        QDesktopServices::unsetUrlHandler(u"file"_s);
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", exeDir->path().toLocal8Bit());
        notices.cleared();

        const bool opened = Await(picture.Show(15320));
        qputenv("PATH", path);

        QVERIFY(!opened);
        QCOMPARE(notices.notices.size(), 1);
        QCOMPARE(notices.notices.at(0).kind, NoticeKind::Warning);
        QCOMPARE(notices.notices.at(0).text,
                 u"Impossibile visualizzare l'immagine: nessun programma di questo computer ha "
                 u"potuto aprirla.\rL'immagine è stata salvata nel file\r"_s +
                     QDir::toNativeSeparators(imgTmp()));
        QCOMPARE(readFile(imgTmp()), jpegOf(15320));
        verifyNoLeftovers();
    }

    // The update check leaves the client connected on the update port, in its own folder.
    void clientLeftOnTheUpdatePort() {
        FtpServer pictures;
        FtpServer::Options sameAccount;
        sameAccount.password = pictures.password();
        FtpServer updates(sameAccount);
        putPicture(pictures, 15320, jpegOf(15320));
        QVERIFY(QDir(updates.rootDir()).mkpath(u"Programma"_s));
        aim(updates);
        Await(ftp->ConnectAsync());
        Await(ftp->ChangeDirAsync(u"\\Programma"_s));
        ArticlePicture picture(notices, *ftp, pictures.port(), exePath());

        QVERIFY(Await(picture.Show(15320)));

        QCOMPARE(viewer->contents, QList<QByteArray>{jpegOf(15320)});
        QCOMPARE(ftp->Port, pictures.port());
        QTRY_VERIFY(updates.log().contains(u"<- QUIT"_s));
        QCOMPARE(pictures.sessions(), 1);
    }

    // A connection on the pictures port that another user left in another folder is reused.
    void clientLeftInAnotherFolder() {
        FtpServer server;
        putPicture(server, 15320, jpegOf(15320));
        QVERIFY(QDir(server.rootDir()).mkpath(u"Programma"_s));
        aim(server);
        Await(ftp->ConnectAsync());
        Await(ftp->ChangeDirAsync(u"\\Programma"_s));
        ArticlePicture picture(notices, *ftp, server.port(), exePath());

        QVERIFY(Await(picture.Show(15320)));
        QCOMPARE(viewer->contents, QList<QByteArray>{jpegOf(15320)});
        QCOMPARE(server.sessions(), 1);
    }

    // A connection that the server dropped between two requests is made anew.
    void connectionLostBetweenRequests() {
        FtpServer server;
        putPicture(server, 15320, jpegOf(15320));
        aim(server);
        ArticlePicture picture(notices, *ftp, server.port(), exePath());
        QVERIFY(Await(picture.Show(15320)));
        ftp->Disconnect();

        QVERIFY(Await(picture.Show(15320)));
        QCOMPARE(viewer->contents.size(), 2);
        QCOMPARE(server.sessions(), 2);
    }

    // A second request that arrives while a picture is still coming (the transfer lets window
    // events through) is ignored, and the first one ends as if alone.
    void secondRequestWhileOneRuns() {
        FtpServer::Options options;
        options.writeLimit = 256 * 1024;
        FtpServer server(options);
        putPicture(server, 15320, jpegOf(15320, 600000));
        putPicture(server, 15321, jpegOf(15321));
        aim(server);
        ArticlePicture picture(notices, *ftp, server.port(), exePath());
        QList<bool> inner;
        ftp->OnWork = [&](qint64 count) {
            if (count > 0 && inner.isEmpty())
                inner.append(Await(picture.Show(15321)));
        };

        QVERIFY(Await(picture.Show(15320)));

        QCOMPARE(inner, QList<bool>{false});
        QCOMPARE(viewer->contents, QList<QByteArray>{jpegOf(15320, 600000)});
        QVERIFY(!server.log().contains(u"15321"_s));
    }
};

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    TestArticlePicture test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_articlepicture.moc"
