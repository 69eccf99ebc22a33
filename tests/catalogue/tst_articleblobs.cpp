#include "catalogue/ArticleBlobs.h"
#include "catalogue/ArticleQuery.h"
#include "data/CentralDatabase.h"
#include "data/ErrorLog.h"
#include "data/Waiting.h"
#include "support/Await.h"
#include "support/FirebirdServer.h"
#include "support/KitDatabases.h"

#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

// The notes and pictures read after their page, by the article's key, on a connection of their
// own, against a real server.
class tst_ArticleBlobs : public QObject {
    Q_OBJECT

    std::unique_ptr<FirebirdServer> m_server;
    CentralDatabase m_central;
    QTemporaryDir m_dir;

    void run(const QString& sql) {
        DataSet none;
        Await(m_central.runAsync(sql, none));
    }

    // The article's notes and picture as the page query would have read them.
    ArticleNotesAndPicture stored(qint64 id) {
        DataSet row;
        Await(m_central.runAsync(
            u"SELECT Note, Immagine FROM ArtGen WHERE ID="_s + QString::number(id), row));
        return {row.asString(u"Note"_s), row.asBytes(u"Immagine"_s)};
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        ErrorLogFileName = m_dir.filePath(u"errori.log"_s);
        m_server = std::make_unique<FirebirdServer>();
        const KitDatabases kit = KitDatabases::createOnServer(*m_server, 30);
        m_central.setParams(
            {kit.central, u"SYSDBA"_s, m_server->password(), {}, u"ISO8859_1"_s, 3});
        // Beside the kit's own: notes and pictures longer than a row carries, accented notes,
        // an empty note, an article without either.
        // Bytes made by the server: a statement's text cannot carry them.
        auto bytes = [](int length, const QString& pattern) {
            return u"LPAD(CAST('' AS VARCHAR(1) CHARACTER SET OCTETS), %1, x'%2')"_s.arg(length)
                .arg(pattern);
        };
        DataSet none;
        Await(m_central.runAsync(u"UPDATE ArtGen SET Note = '"_s +
                                     QString(ArticleQuery::kNoteTextLength + 5, u'n') +
                                     u"' || 'è fine' WHERE ID = 1"_s,
                                 none));
        Await(m_central.runAsync(
            u"UPDATE ArtGen SET Note = 'Perché sì, l''80%', Immagine = "_s +
                bytes(ArticleQuery::kPictureTextLength + 1, u"00FF7F410D0A"_s) + u" WHERE ID = 2"_s,
            none));
        Await(m_central.runAsync(u"UPDATE ArtGen SET Note = '', Immagine = "_s +
                                     bytes(ArticleQuery::kPictureTextLength, u"FF"_s) +
                                     u" WHERE ID = 3"_s,
                                 none));
        Await(m_central.runAsync(u"UPDATE ArtGen SET Note = NULL, Immagine = NULL WHERE ID = 4"_s,
                                 none));
    }

    // Short ones come in the row, long ones as blobs, and every one is what the server holds;
    // an article that is not there arrives empty. Requests made together go in one statement.
    void readAsStored() {
        ArticleBlobs blobs(m_central);
        QSignalSpy arrived(&blobs, &ArticleBlobs::arrived);
        const QList<qint64> ids{1, 2, 3, 4, 5, 6, 999999};
        for (const qint64 id : ids)
            blobs.request(id);
        blobs.request(2);
        QVERIFY(blobs.busy());
        QVERIFY(!blobs.find(1));
        QTRY_VERIFY_WITH_TIMEOUT(!blobs.busy(), 20000);
        QCOMPARE(arrived.count(), 1);
        QCOMPARE(arrived.at(0).at(0).value<QList<qint64>>(), ids);

        for (const qint64 id : ids.mid(0, 6)) {
            const ArticleNotesAndPicture* article = blobs.find(id);
            QVERIFY(article);
            const ArticleNotesAndPicture expected = stored(id);
            QCOMPARE(article->note, expected.note);
            QCOMPARE(article->picture, expected.picture);
        }
        QCOMPARE(blobs.find(1)->note.size(), ArticleQuery::kNoteTextLength + 5 + 6);
        QVERIFY(blobs.find(1)->note.endsWith(u"è fine"_s));
        QCOMPARE(blobs.find(2)->note, u"Perché sì, l'80%"_s);
        QCOMPARE(blobs.find(2)->picture.size(), ArticleQuery::kPictureTextLength + 1);
        QCOMPARE(blobs.find(3)->picture.size(), ArticleQuery::kPictureTextLength);
        QVERIFY(blobs.find(4)->note.isEmpty() && blobs.find(4)->picture.isEmpty());
        QVERIFY(!blobs.find(5)->picture.isEmpty());
        QVERIFY(blobs.find(999999)->picture.isEmpty());
    }

    // More requests than one statement reads are read in turns; what a new page forgets while a
    // read runs is not kept when it arrives.
    void batchesAndForgetting() {
        ArticleBlobs blobs(m_central);
        QSignalSpy arrived(&blobs, &ArticleBlobs::arrived);
        for (qint64 id = 1; id <= ArticleBlobs::kBatch + 5; ++id)
            blobs.request(id);
        QTRY_VERIFY_WITH_TIMEOUT(!blobs.busy(), 20000);
        QCOMPARE(arrived.count(), 2);
        QCOMPARE(arrived.at(0).at(0).value<QList<qint64>>().size(), ArticleBlobs::kBatch);
        QVERIFY(blobs.find(ArticleBlobs::kBatch + 5));

        blobs.forget();
        QVERIFY(!blobs.find(1));
        blobs.request(7);
        QCoreApplication::processEvents(); // the read of 7 begins
        QVERIFY(blobs.busy());
        blobs.forget();
        QTRY_VERIFY_WITH_TIMEOUT(!blobs.busy(), 20000);
        QCOMPARE(arrived.count(), 2);
        QVERIFY(!blobs.find(7));
    }

    // A picture replaced after the reading connection's transaction began: the next page gets
    // the one the server holds now, and the open transaction keeps no old version alive.
    void changedRow() {
        ArticleBlobs blobs(m_central);
        const QByteArray before = stored(5).picture;
        blobs.request(5);
        QTRY_VERIFY_WITH_TIMEOUT(!blobs.busy(), 20000);
        QCOMPARE(blobs.find(5)->picture, before);
        DataSet reading;
        Await(m_central.runAsync(
            u"SELECT T.MON$TRANSACTION_ID FROM MON$TRANSACTIONS T JOIN MON$ATTACHMENTS A "_s
            u"ON A.MON$ATTACHMENT_ID = T.MON$ATTACHMENT_ID WHERE T.MON$READ_ONLY = 1 "_s
            u"AND A.MON$SYSTEM_FLAG = 0 AND A.MON$ATTACHMENT_ID <> CURRENT_CONNECTION"_s,
            reading));
        QCOMPARE(reading.recordCount(), 1);

        run(u"UPDATE ArtGen SET Immagine = x'0102030405' WHERE ID = 5"_s);
        blobs.forget();
        blobs.request(5);
        QTRY_VERIFY_WITH_TIMEOUT(!blobs.busy(), 20000);
        QCOMPARE(blobs.find(5)->picture, QByteArray::fromHex("0102030405"));
        DataSet oldest;
        Await(m_central.runAsync(u"SELECT MON$OLDEST_ACTIVE FROM MON$DATABASE"_s, oldest));
        QVERIFY(oldest.asInteger(u"MON$OLDEST_ACTIVE"_s) >
                reading.asInteger(u"MON$TRANSACTION_ID"_s));
        run(u"UPDATE ArtGen SET Immagine = x'"_s + QString::fromLatin1(before.toHex()) +
            u"' WHERE ID = 5"_s);
    }

    // The window goes while the reading side connects ahead to a host that takes the connection
    // and never answers, a connect nothing can cut: the reader does not hold the closing, and
    // its thread, left to end by itself, is waited for by the program's end until it has.
    void closedWhileConnectingToASilentHost() {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        CentralDatabase nowhere;
        nowhere.setParams({u"127.0.0.1/%1:/nessuno.fdb"_s.arg(silent.serverPort()),
                           u"SYSDBA"_s,
                           u"x"_s,
                           {},
                           u"ISO8859_1"_s,
                           3});
        std::unique_ptr<QTcpSocket> connection;
        {
            ArticleBlobs blobs(nowhere);
            blobs.connectAhead();
            QTRY_VERIFY_WITH_TIMEOUT(silent.hasPendingConnections(), 20000);
            connection.reset(silent.nextPendingConnection());
        }
        QVERIFY(!Waiting::CallsLeftBehindEnd(0));
        // The host goes: the connect fails, and the thread ends.
        connection.reset();
        silent.close();
        QTRY_VERIFY_WITH_TIMEOUT(Waiting::CallsLeftBehindEnd(0), 20000);
    }

    // The server goes away while the grid waits: the read fails into the error log, the cells
    // stay empty and are not asked for again on that page; the next page reads them once the
    // server is back, on a new connection.
    void serverLost() {
        ArticleBlobs blobs(m_central);
        blobs.request(6);
        QTRY_VERIFY_WITH_TIMEOUT(!blobs.busy(), 20000);
        QFile::remove(ErrorLogFileName);

        m_server->kill();
        blobs.forget();
        blobs.request(6);
        QTRY_VERIFY_WITH_TIMEOUT(!blobs.busy(), 20000);
        QVERIFY(blobs.find(6));
        QVERIFY(blobs.find(6)->picture.isEmpty());
        QFile log(ErrorLogFileName);
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromLatin1(log.readAll())
                    .contains(u"Lettura delle note e delle immagini non riuscita"_s));
        blobs.request(6);
        QVERIFY(!blobs.busy());

        m_server->restart();
        blobs.forget();
        blobs.request(6);
        QTRY_VERIFY_WITH_TIMEOUT(!blobs.busy(), 20000);
        QCOMPARE(blobs.find(6)->picture, stored(6).picture);
    }
};

QTEST_GUILESS_MAIN(tst_ArticleBlobs)
#include "tst_articleblobs.moc"
