#include "data/DepotDatabase.h"
#include "data/FtpClient.h"
#include "data/TIni.h"
#include "data/Waiting.h"
#include "forms/BaseWindow.h"
#include "forms/InputData.h"
#include "forms/InputQuantita.h"
#include "forms/WaitWindow.h"
#include "search/ShopFixture.h"
#include "support/Await.h"
#include "support/FtpServer.h"
#include "support/RecordedNotices.h"
#include "support/ScriptedNotices.h"
#include "support/SilenceLimit.h"
#include "support/WhenOpen.h"
#include "support/WhenStopOffered.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QSlider>
#include <QStringList>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

const QString kStoppedByUser = u"Operazione interrotta dall'utente."_s;

// Counts the turns of a timer on the user-interface thread: a thread that waits on the network
// instead of its event loop lets it turn once at most.
class Ticks {
public:
    Ticks() {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { ++count; });
        m_timer.start(10);
    }
    int count = 0;

private:
    QTimer m_timer;
};

// Counts the times a window named `name` shows.
class ShowCount : public QObject {
public:
    ShowCount(QString name, int& count) : m_name(std::move(name)), m_count(count) {
        qApp->installEventFilter(this);
    }
    ~ShowCount() override { qApp->removeEventFilter(this); }
    ShowCount(const ShowCount&) = delete;
    ShowCount& operator=(const ShowCount&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->objectName() == m_name)
            ++m_count;
        return false;
    }

private:
    QString m_name;
    int& m_count;
};

// Puts a file of `size` bytes `fill` named `name` in the root folder of `server`.
bool serveFile(const FtpServer& server, const QString& name, qsizetype size, char fill) {
    QFile file(server.rootDir() + u'/' + name);
    return file.open(QIODevice::WriteOnly) && file.write(QByteArray(size, fill)) == size;
}

// Points `ftp` at `server`, with its user and password.
void pointAt(FtpClient& ftp, const FtpServer& server) {
    ftp.Host = server.host();
    ftp.Port = server.port();
    ftp.Username = server.user();
    ftp.Password = server.password();
}

void pressStop() {
    FAttendere->BtnInterrompi->click();
}

// Shows a session in place of the window and keeps what it was told of the session's waits that
// last. It asks nothing: its dialogs are cancelled.
class WaitsView : public ShopView {
public:
    void render(const ShopState& /*state*/, ShopState::Parts /*changed*/) override {}
    void showWait(const QString& /*message*/) override {}
    void closeWait() override {}
    QCoro::Task<bool> askSearch(SearchCriteria& /*criteria*/, QString& /*order*/,
                                SearchShown /*shown*/) override {
        co_return false;
    }
    QCoro::Task<bool> askQuantity(qint32& /*quantity*/) override { co_return false; }
    QCoro::Task<bool> askDeliveryDate(QDate& /*date*/) override { co_return false; }
    QCoro::Task<bool> askServerSettings() override { co_return false; }
    void emptyIdBoxes(bool /*customer*/, bool /*agent*/) override {}
    void focusCustomer() override {}
    void focusArticles() override {}
    QCoro::Task<bool> notify(NoticeKind kind, QString text) override {
        const bool yes = co_await notices.notify(kind, text);
        co_return yes;
    }

    void longWaitBegins(bool stoppable) override {
        told << (stoppable ? u"begins, stoppable"_s : u"begins, not stoppable"_s);
        if (clock)
            beganAfterMs = clock->elapsed();
        waitWindowAtBegin = FAttendere != nullptr;
    }
    void longWaitEnds() override { told << u"ends"_s; }

    RecordedNotices notices;
    QStringList told;
    // Since when the wait is counted, and when the view was told it began.
    const QElapsedTimer* clock = nullptr;
    qint64 beganAfterMs = -1;
    bool waitWindowAtBegin = false;
};

} // namespace

// Waits on servers that stop answering: the window keeps working, the wait offers a stop button,
// the stop (or the silence limit) ends it with an Italian message, and the next action works.
class tst_StopWait : public QObject {
    Q_OBJECT

    std::unique_ptr<ShopFixture> m_shop;
    // Offers the stop of the waits of the connections the tests make themselves, outside a
    // session, as the wait window does.
    WaitStopOffer m_stopOffer;

    TFMain& searched() {
        TFMain& w = m_shop->startAndSearch(u"EditDescrizione"_s, u"ZZFERMO"_s, u"1001"_s, {}, 10);
        [&w] { QCOMPARE(LabelCountPag(w)->text(), u"Pagina 1/3"_s); }();
        return w;
    }

private Q_SLOTS:
    void initTestCase() {
        m_shop = std::make_unique<ShopFixture>(40);
        DataSet none;
        Await(m_shop->central().runAsync(
            u"UPDATE ArtGen SET Descrizione='ZZFERMO' WHERE ID <= 30"_s, none));
        m_shop->central().disconnect();
    }
    void cleanupTestCase() { m_shop.reset(); }
    void cleanup() { DefaultSilenceLimit(); }

    // Calls handed to one connection's thread before the earlier ones have ended wait their
    // turn: each runs, once, in the order they came, and each completes with its own outcome.
    void callsOnOneThreadTakeTurns() {
        Waiting::CallThread thread;
        QStringList ran;
        const auto step = [&ran](const QString& name, int ms) {
            return [&ran, name, ms] {
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                ran << name;
            };
        };
        const std::function<bool(bool)> cannotCancel = [](bool) { return false; };
        QCoro::Task<void> first = thread.call(step(u"first"_s, 200), cannotCancel);
        QCoro::Task<void> second = thread.call(step(u"second"_s, 0), cannotCancel);
        QCoro::Task<void> failing =
            thread.call([] { throw DatabaseError(u"refused"_s, 0, false); }, cannotCancel);
        Await(std::move(second));
        QCOMPARE(ran, (QStringList{u"first"_s, u"second"_s}));
        QVERIFY(first.isReady());
        QVERIFY_THROWS_EXCEPTION(DatabaseError, Await(std::move(failing)));
        QCOMPARE(ran.size(), 2);
    }

    // A server that stops in the middle of a page load, connections open, at its first
    // statement (the cart's owner) or at the page's own: the stop button, Esc on the busy window,
    // or the silence limit ends the wait; the page stays, and once the server goes on the next
    // press shows the next page. A stop by the user is no failure of the page load, which the
    // silence of the page's statement is.
    void frozenServer_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("atThePage");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("failures");
        const QString silence = u"Il server non risponde da 3 secondi: operazione interrotta.\r"
                                u"Controlla la funzionalità di Internet e riprova."_s;
        QTest::newRow("stop button") << u"button"_s << false << kStoppedByUser << 0;
        QTest::newRow("Esc") << u"Esc"_s << false << kStoppedByUser << 0;
        QTest::newRow("silence") << u"silence"_s << false << silence << 0;
        QTest::newRow("stop button, page") << u"button"_s << true << kStoppedByUser << 0;
        QTest::newRow("silence, page") << u"silence"_s << true << silence << 1;
    }
    void frozenServer() {
        QFETCH(QString, how);
        QFETCH(bool, atThePage);
        QFETCH(QString, message);
        QFETCH(int, failures);
        ScriptedNotices notices;
        TFMain& w = searched();
        if (how == u"silence"_s)
            SetSilenceLimit(3);
        const WhenStopOffered stop([&w, &how] {
            if (how == u"button"_s)
                pressStop();
            else if (how == u"Esc"_s)
                QTest::keyClick(&w, Qt::Key_Escape);
        });
        const Ticks ticks;
        // The page's rows go just before its statement, after the cart's owner was read.
        QMetaObject::Connection freezing;
        if (atThePage)
            freezing =
                QObject::connect(DsArtGen(w), &QAbstractItemModel::modelReset, [this, &freezing] {
                    QObject::disconnect(freezing);
                    m_shop->server().freeze(true);
                });
        else
            m_shop->server().freeze(true);
        // The last page, which nothing has read ahead: its load goes to the server.
        BtnLastPage(w)->click();
        QVERIFY(OperationEnds(w));
        QObject::disconnect(freezing);
        m_shop->server().freeze(false);

        QVERIFY(stop.offered);
        QVERIFY2(ticks.count >= 10, qPrintable(QString::number(ticks.count)));
        QCOMPARE(notices.texts(NoticeKind::Warning), QStringList{message});
        const QStringList errors = notices.texts(NoticeKind::Error);
        QCOMPARE(errors.size(), failures);
        for (const QString& error : errors)
            QVERIFY2(error.startsWith(u"Il programma non è riuscito ad accedere"_s),
                     qPrintable(error));
        QVERIFY(!FAttendere);
        QCOMPARE(LabelCountPag(w)->text(), u"Pagina 1/3"_s);
        BtnNextPage(w)->click();
        QVERIFY(OperationEnds(w));
        QCOMPARE(LabelCountPag(w)->text(), u"Pagina 2/3"_s);
        QCOMPARE(notices.texts(NoticeKind::Warning).size(), 1);
    }

    // A host that takes the connection and never answers: the stop ends the connect at once.
    void silentHost() {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        DepotDatabase depot;
        depot.setWaitObserver(&m_stopOffer);
        depot.setParams({u"127.0.0.1/%1:/nessuno.fdb"_s.arg(silent.serverPort()),
                         u"SYSDBA"_s,
                         u"x"_s,
                         {},
                         u"ISO8859_1"_s,
                         3});
        const WhenStopOffered stop(pressStop);
        const Ticks ticks;
        DataSet rows;
        try {
            Await(depot.openAsync(u"SELECT 1 FROM RDB$DATABASE"_s, rows));
            QFAIL("the connect to a silent host succeeded");
        } catch (const StoppedError& error) {
            QCOMPARE(error.reason(), StoppedError::Reason::User);
            QCOMPARE(error.message(), kStoppedByUser);
        }
        QVERIFY(stop.offered);
        QVERIFY2(ticks.count >= 10, qPrintable(QString::number(ticks.count)));
        QVERIFY(!depot.connected());
    }

    // A transfer whose server stops sending: the stop aborts it with an Italian message, and the
    // client works with the next server.
    void stalledTransfer() {
        FtpServer::Options options;
        options.stallAfter = 2000;
        FtpServer stalling(options);
        QVERIFY(serveFile(stalling, u"grande.bin"_s, 100'000, 'x'));
        const QTemporaryDir local;

        FtpClient ftp;
        ftp.setWaitObserver(&m_stopOffer);
        pointAt(ftp, stalling);
        Await(ftp.ConnectAsync());
        const WhenStopOffered stop(pressStop);
        const Ticks ticks;
        try {
            Await(ftp.GetAsync(u"grande.bin"_s, local.filePath(u"grande.bin"_s), true, false));
            QFAIL("the stalled transfer ended");
        } catch (const FtpAborted& error) {
            QCOMPARE(error.message(), kStoppedByUser);
        }
        QVERIFY(stop.offered);
        QVERIFY2(ticks.count >= 10, qPrintable(QString::number(ticks.count)));

        FtpServer working;
        QVERIFY(serveFile(working, u"piccolo.bin"_s, 5000, 'y'));
        pointAt(ftp, working);
        Await(ftp.ConnectAsync());
        Await(ftp.GetAsync(u"piccolo.bin"_s, local.filePath(u"piccolo.bin"_s), true, false));
        QCOMPARE(QFileInfo(local.filePath(u"piccolo.bin"_s)).size(), 5000);
    }

    // Each kind of FTP wait, stopped by the user: a connect to a host that never greets, and a
    // transfer whose server stops sending. The client's own limits lie far beyond the test, so
    // only the stop can end the wait, and it ends it with the user's message; the window works
    // meanwhile, and the client connects again afterwards.
    void ftpWaitStopped_data() {
        QTest::addColumn<bool>("transfer");
        QTest::newRow("connect") << false;
        QTest::newRow("transfer") << true;
    }
    void ftpWaitStopped() {
        QFETCH(bool, transfer);
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        FtpServer::Options options;
        options.stallAfter = 2000;
        FtpServer stalling(options);
        QVERIFY(serveFile(stalling, u"grande.bin"_s, 100'000, 'x'));
        const QTemporaryDir local;

        FtpClient ftp;
        ftp.setWaitObserver(&m_stopOffer);
        ftp.ConnectTimeoutMs = 120'000;
        ftp.StallSeconds = 120;
        pointAt(ftp, stalling);
        if (!transfer)
            ftp.Port = silent.serverPort();
        if (transfer)
            Await(ftp.ConnectAsync());
        const WhenStopOffered stop(pressStop);
        const Ticks ticks;
        try {
            if (transfer)
                Await(ftp.GetAsync(u"grande.bin"_s, local.filePath(u"grande.bin"_s), true, false));
            else
                Await(ftp.ConnectAsync());
            QFAIL("the wait ended without the stop");
        } catch (const FtpAborted& error) {
            QCOMPARE(error.message(), kStoppedByUser);
        }
        QVERIFY(stop.offered);
        QVERIFY2(ticks.count >= 10, qPrintable(QString::number(ticks.count)));
        QVERIFY(!ftp.Connected());

        FtpServer working;
        pointAt(ftp, working);
        Await(ftp.ConnectAsync());
        Await(ftp.ListNamesAsync());
        QVERIFY(ftp.Connected());
    }

    // The start-up is the window's first user action. While the brands wait on a frozen server
    // the window takes no keys: Enter starts no sign-in inside that wait, and Esc stops it. The
    // start then goes no further, and the sign-in the user starts reads the brands it did not.
    void startUpStopped() {
        ScriptedNotices notices;
        QStringList waits;
        bool escaped = false;
        QTimer keys;
        QObject::connect(&keys, &QTimer::timeout, [&] {
            if (escaped || !FAttendere)
                return;
            waits.append(FAttendere->Messaggio->text());
            if (!FAttendere->BtnInterrompi->isVisible())
                return;
            escaped = true;
            QTest::keyClick(&m_shop->window(), Qt::Key_Return);
            if (FAttendere)
                waits.append(FAttendere->Messaggio->text());
            QTest::keyClick(&m_shop->window(), Qt::Key_Escape);
        });
        m_shop->closeWindow();
        keys.start(20);
        m_shop->server().freeze(true);
        TFMain& w = m_shop->start(u"1001"_s, u"demo"_s);
        m_shop->server().freeze(false);
        keys.stop();

        QVERIFY(escaped);
        waits.removeDuplicates();
        QCOMPARE(waits, QStringList{u"Lettura dell'elenco delle marche"_s});
        QCOMPARE(notices.texts(NoticeKind::Warning), QStringList{kStoppedByUser});
        QVERIFY(notices.texts(NoticeKind::Error).isEmpty());
        QVERIFY(PanelPassword(w)->isVisible());
        QVERIFY(!TimerStart(w)->isActive());

        int brands = 0;
        ShopFixture::answerSearch([&brands](QWidget& dialog) {
            brands = dialog.findChild<QComboBox*>(u"EditMarca"_s)->count();
            ShopFixture::setBox(dialog, u"EditDescrizione"_s, u"ZZFERMO"_s);
        });
        BtnConferma(w)->click();
        QVERIFY(OperationEnds(w));
        QVERIFY(brands > 0);
        QCOMPARE(LabelCountPag(w)->text(), u"Pagina 1/3"_s);
        QCOMPARE(notices.texts(NoticeKind::Warning).size(), 1);
    }

    // The start-up's statements are the window's first operation. While the brands wait on a
    // frozen server, Conferma (clicked, pressed with the mouse, or Enter) starts no sign-in
    // beside them; once the server goes on, the stored sign-in follows, and its search dialog
    // opens once, with the brands read.
    void inputWhileTheBrandsLoad() {
        ScriptedNotices notices;
        int dialogs = 0;
        int dialogsAtThePresses = -1;
        int brands = 0;
        ShowCount shown(u"FSelArtGen"_s, dialogs);
        QTimer presses;
        QObject::connect(&presses, &QTimer::timeout, [&] {
            if (dialogsAtThePresses >= 0 || !FAttendere || !FAttendere->isVisible() ||
                FAttendere->Messaggio->text() != u"Lettura dell'elenco delle marche"_s)
                return;
            TFMain& w = m_shop->window();
            BtnConferma(w)->click();
            QTest::mouseClick(BtnConferma(w), Qt::LeftButton);
            QTest::keyClick(&w, Qt::Key_Return);
            QTest::qWait(300);
            dialogsAtThePresses = dialogs;
            m_shop->server().freeze(false);
        });
        ShopFixture::answerSearch([&brands](QWidget& dialog) {
            brands = dialog.findChild<QComboBox*>(u"EditMarca"_s)->count();
            ShopFixture::setBox(dialog, u"EditDescrizione"_s, u"ZZFERMO"_s);
        });
        m_shop->closeWindow();
        presses.start(20);
        m_shop->server().freeze(true);
        TFMain& w = m_shop->start(u"1001"_s, u"demo"_s);
        m_shop->server().freeze(false);
        presses.stop();

        QCOMPARE(dialogsAtThePresses, 0);
        QCOMPARE(dialogs, 1);
        QVERIFY(brands > 1);
        QCOMPARE(LabelCountPag(w)->text(), u"Pagina 1/3"_s);
        QVERIFY(notices.notices.isEmpty());
    }

    // A server that stops as the quantity confirmed in a cart cell's dialog is written: the stop
    // button or Esc ends the wait with the usual message, nothing is written and the row keeps
    // its quantity; once the server goes on, the same cell writes the quantity.
    void cartWriteStopped_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("stop button") << u"button"_s;
        QTest::newRow("Esc") << u"Esc"_s;
    }
    void cartWriteStopped() {
        QFETCH(QString, how);
        ScriptedNotices notices;
        TFMain& w = searched();
        m_shop->fillCart({}, {});
        const qint64 article = shownArticles(w).at(0);
        const WhenStopOffered stop([&w, &how] {
            if (how == u"button"_s)
                pressStop();
            else
                QTest::keyClick(&w, Qt::Key_Escape);
        });
        int dialogs = 0;
        const WhenOpen<TFInputQuantita> answer(u"FInputQuantita"_s, [&](TFInputQuantita& dialog) {
            ++dialogs;
            auto* edit = dialog.findChild<QLineEdit*>(u"EditQuantita"_s);
            edit->selectAll();
            QTest::keyClicks(edit, u"3"_s);
            m_shop->server().freeze(dialogs == 1);
            QTest::keyClick(edit, Qt::Key_Return);
        });
        ShopFixture::useCell(w, 0, ArticleColumn::Carrello, Qt::Key_unknown);
        QVERIFY(OperationEnds(w));
        m_shop->server().freeze(false);

        QCOMPARE(dialogs, 1);
        QVERIFY(stop.offered);
        QCOMPARE(notices.texts(NoticeKind::Warning), QStringList{kStoppedByUser});
        QCOMPARE(notices.texts(NoticeKind::Error), QStringList());
        QVERIFY(!FAttendere);
        QCOMPARE(m_shop->storedCart(), ShopFixture::Cart{});
        const DataSet& page = pageQuery(w);
        QCOMPARE(page.row(0).at(page.fieldIndex(u"QUANTITA"_s)).toLongLong(), qint64(0));

        ShopFixture::useCell(w, 0, ArticleColumn::Carrello, Qt::Key_unknown);
        QVERIFY(OperationEnds(w));
        QCOMPARE(dialogs, 2);
        QCOMPARE(m_shop->storedCart(), (ShopFixture::Cart{{article, 3}}));
        QCOMPARE(notices.texts(NoticeKind::Warning).size(), 1);
        m_shop->fillCart({}, {});
    }

    // A connect to a frozen server given up by the user completes once the server goes on: the
    // attachment it made is ended at once, not left open on the server until the program ends.
    void connectGivenUpIsDetached() {
        const DataSet before =
            m_shop->centralRows(u"SELECT MAX(MON$ATTACHMENT_ID) AS M FROM MON$ATTACHMENTS"_s);
        const qint64 last = before.asInteger(u"M"_s);
        m_shop->server().freeze(true);
        {
            fb::Attachment attachment;
            QTimer::singleShot(300, [] { Waiting::RequestStop(); });
            QVERIFY_THROWS_EXCEPTION(StoppedError,
                                     Await(attachment.attachAsync(m_shop->central().params())));
            QVERIFY(!attachment.isAttached());
        }
        m_shop->server().freeze(false);
        // The connect goes on on its own thread, ends its attachment and then the thread.
        QVERIFY(Waiting::CallsLeftBehindEnd(30'000));
        const DataSet later = m_shop->centralRows(
            u"SELECT COUNT(*) AS N FROM MON$ATTACHMENTS WHERE MON$SYSTEM_FLAG = 0 AND "
            u"MON$ATTACHMENT_ID <> CURRENT_CONNECTION AND MON$ATTACHMENT_ID > "_s +
            QString::number(last));
        QCOMPARE(later.asInteger(u"N"_s), 0);
    }

    // Work handed to a connection's thread without waiting (a goodbye, the end of a transaction
    // let go) does not hold the window: handing returns while the work still waits. The thread
    // runs what it was handed one after the other and the calls made after it behind it; what a
    // handed work throws stops neither it nor the calls after it.
    void handedWorkTakesItsTurn() {
        Waiting::CallThread thread;
        std::mutex guard;
        QStringList ran;
        const auto note = [&guard, &ran](const QString& name) {
            const std::lock_guard lock(guard);
            ran << name;
        };
        const auto ranSoFar = [&guard, &ran] {
            const std::lock_guard lock(guard);
            return ran;
        };
        std::promise<void> gate;
        std::shared_future<void> opened = gate.get_future().share();
        thread.hand([note, opened] {
            opened.wait();
            note(u"goodbye"_s);
        });
        thread.hand([] { throw DatabaseError(u"refused"_s, 0, false); });
        thread.hand([note] { note(u"rollback"_s); });
        QVERIFY(ranSoFar().isEmpty());
        QTimer::singleShot(100, [&gate] { gate.set_value(); });
        const std::function<void()> call = [note] { note(u"call"_s); };
        Await(thread.call(call, [](bool) { return false; }));
        QCOMPARE(ranSoFar(), (QStringList{u"goodbye"_s, u"rollback"_s, u"call"_s}));
    }

    // A call stopped while it still waits behind handed work is never made: the user was told it
    // was stopped. The thread, left to the work under way, ends once that has, and the program's
    // end waits for it.
    void callStoppedBeforeItsTurnIsNotMade() {
        auto made = std::make_shared<std::atomic<bool>>(false);
        std::promise<void> gate;
        std::shared_future<void> opened = gate.get_future().share();
        {
            Waiting::CallThread thread;
            thread.hand([opened] { opened.wait(); });
            QTimer::singleShot(100, [] { Waiting::RequestStop(); });
            const std::function<void()> call = [made] { *made = true; };
            QVERIFY_THROWS_EXCEPTION(StoppedError,
                                     Await(thread.call(call, [](bool) { return false; })));
            QVERIFY(thread.givenUp());
        }
        QVERIFY(!Waiting::CallsLeftBehindEnd(0));
        gate.set_value();
        QVERIFY(Waiting::CallsLeftBehindEnd(10'000));
        QVERIFY(!*made);
    }

    // A connection's thread that still runs handed work when the connection goes is not waited
    // for: it is left to end the work, and the program's end waits for it.
    void handedWorkOutlivesItsConnection() {
        auto ended = std::make_shared<std::atomic<bool>>(false);
        {
            Waiting::CallThread thread;
            thread.hand([ended] {
                std::this_thread::sleep_for(std::chrono::milliseconds(800));
                *ended = true;
            });
        }
        QVERIFY(!*ended);
        QVERIFY(!Waiting::CallsLeftBehindEnd(0));
        QVERIFY(Waiting::CallsLeftBehindEnd(10'000));
        QVERIFY(*ended);
    }

    // The goodbye to a frozen server does not hold the window: detach returns before the server
    // goes on. The connect made next waits behind the goodbye on the connection's thread, so that
    // once it is made the old connection has gone from the server.
    void detachFromAFrozenServer() {
        fb::Attachment attachment;
        Await(attachment.attachAsync(m_shop->central().params()));
        fb::Transaction reading;
        Await(reading.startAsync(attachment, fb::Isolation::ReadOnlyCommitted));
        DataSet rows;
        Await(fb::executeAsync(attachment, reading,
                               u"SELECT CURRENT_CONNECTION FROM RDB$DATABASE"_s, rows));
        const qint64 first = rows.row(0).at(0).toLongLong();
        Await(reading.commitAsync());

        m_shop->server().freeze(true);
        bool unfrozen = false;
        QTimer::singleShot(1000, [this, &unfrozen] {
            m_shop->server().freeze(false);
            unfrozen = true;
        });
        attachment.detach();
        QVERIFY(!unfrozen);
        QVERIFY(!attachment.isAttached());
        Await(attachment.attachAsync(m_shop->central().params()));
        QVERIFY(unfrozen);
        const DataSet old = m_shop->centralRows(
            u"SELECT COUNT(*) AS N FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = "_s +
            QString::number(first));
        QCOMPARE(old.asInteger(u"N"_s), 0);
    }

    // A call given up goes on on its own thread, and the program's end waits for it: the
    // database client's clean-up at exit must not run under it.
    void callLeftBehind() {
        auto ended = std::make_shared<std::atomic<bool>>(false);
        Waiting::CallThread thread;
        auto started = std::make_shared<std::atomic<bool>>(false);
        const std::function<void()> slow = [started, ended] {
            *started = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(800));
            *ended = true;
        };
        // Stopped once it runs: a call stopped before its turn would not run at all.
        QTimer stopOnceStarted;
        QObject::connect(&stopOnceStarted, &QTimer::timeout, [started] {
            if (*started)
                Waiting::RequestStop();
        });
        stopOnceStarted.start(20);
        QVERIFY_THROWS_EXCEPTION(StoppedError,
                                 Await(thread.call(slow, [](bool) { return false; })));
        QVERIFY(!*ended);
        QVERIFY(!Waiting::CallsLeftBehindEnd(0));
        QVERIFY(Waiting::CallsLeftBehindEnd(10'000));
        QVERIFY(*ended);
    }

    // A session tells its own view of its waits that last, with no window to show them: a read
    // on the frozen server is told once it has gone on long enough to offer its stop, as a wait
    // the user may stop, and its end after it. Another session, whose connections wait for
    // nothing meanwhile, tells its view nothing.
    void sessionWaitsReachItsView() {
        ScriptedNotices notices;
        m_shop->start();
        const QTemporaryDir files;
        const auto placesFor = [&files](const QString& cart) {
            return ShopPlaces::InFolder(ProgramSettings(), files.path() + u'/',
                                        files.filePath(cart));
        };
        WaitsView waiting;
        WaitsView idle;
        ShopSession first(placesFor(u"primo.Carrello"_s));
        ShopSession second(placesFor(u"secondo.Carrello"_s));
        first.setView(&waiting);
        second.setView(&idle);
        QVERIFY(Await(first.start()));
        QVERIFY(Await(second.start()));
        waiting.told.clear();
        idle.told.clear();

        QElapsedTimer clock;
        clock.start();
        waiting.clock = &clock;
        m_shop->server().freeze(true);
        const auto unfreeze = qScopeGuard([this] { m_shop->server().freeze(false); });
        constexpr int kFrozenMs = Waiting::kStopOfferedAfterMs + 1500;
        QTimer::singleShot(kFrozenMs, Qt::PreciseTimer, [this] { m_shop->server().freeze(false); });
        QVERIFY(Await(first.start()));
        QVERIFY2(clock.elapsed() >= kFrozenMs, qPrintable(QString::number(clock.elapsed())));

        QCOMPARE(waiting.told, (QStringList{u"begins, stoppable"_s, u"ends"_s}));
        QVERIFY2(waiting.beganAfterMs >= Waiting::kStopOfferedAfterMs &&
                     waiting.beganAfterMs < kFrozenMs,
                 qPrintable(QString::number(waiting.beganAfterMs)));
        // Nothing but the view heard of it: no wait window opened for it.
        QVERIFY(!waiting.waitWindowAtBegin);
        QVERIFY(!FAttendere);
        QVERIFY(idle.told.isEmpty());
        first.close();
        second.close();
    }

    // A new search whose first page the server leaves unanswered, its count beside it: the stop
    // ends the wait with the user's message alone, and nothing of the search shows (no rows, no
    // count, no page, no page button). Whatever the count brings afterwards changes nothing: once
    // the server answers again, the next search shows its own.
    void searchStoppedAtItsPage() {
        TFMain& w = searched();
        ScriptedNotices notices;
        const WhenStopOffered stop(pressStop);
        bool frozen = false;
        QMetaObject::Connection freezing;
        ShopFixture::answerSearch([&](QWidget& dialog) {
            ShopFixture::setBox(dialog, u"EditDescrizione"_s, u"ZZFERMO"_s);
            // The grid empties just before the page's statement goes out.
            freezing = QObject::connect(DsArtGen(w), &QAbstractItemModel::modelReset, [&] {
                QObject::disconnect(freezing);
                frozen = true;
                m_shop->server().freeze(true);
            });
        });
        BtnRicerca(w)->click();
        QVERIFY(OperationEnds(w));
        QObject::disconnect(freezing);
        m_shop->server().freeze(false);
        QVERIFY(frozen);
        QVERIFY(stop.offered);
        QCOMPARE(notices.texts(NoticeKind::Warning), QStringList{kStoppedByUser});
        QCOMPARE(notices.texts(NoticeKind::Error), QStringList());
        QVERIFY(!FAttendere);
        QCOMPARE(DsArtGen(w)->rowCount(), 0);
        QVERIFY(LabelCountRec(w)->text().isEmpty());
        QVERIFY(LabelCountPag(w)->text().isEmpty());
        QVERIFY(!BtnNextPage(w)->isEnabled());
        QVERIFY(!BtnLastPage(w)->isEnabled());

        ShopFixture::answerSearch([](QWidget& dialog) {
            ShopFixture::setBox(dialog, u"EditDescrizione"_s, u"ZZFERMO"_s);
        });
        BtnRicerca(w)->click();
        QVERIFY(OperationEnds(w));
        QCOMPARE(LabelCountRec(w)->text(), u"N. 30 articoli selezionati"_s);
        QCOMPARE(LabelCountPag(w)->text(), u"Pagina 1/3"_s);
        QCOMPARE(DsArtGen(w)->rowCount(), 10);
        QCOMPARE(notices.notices.size(), 1);
    }

    // The search dialog opens at once while the depot does not answer the check. No wait window
    // comes over the dialog, even once the check's wait has lasted; "OK" pressed then shows the
    // check's wait, its stop offered, and once the server answers the search goes on.
    void okWhileTheCheckWaits() {
        TFMain& w = searched();
        ScriptedNotices notices;
        bool waitOverDialog = true;
        m_shop->server().freeze(true);
        ShopFixture::answerSearch([&](QWidget& dialog) {
            // Long enough for the check's wait to offer its stop, were it shown.
            QTest::qWait(Waiting::kStopOfferedAfterMs + 500);
            waitOverDialog = FAttendere != nullptr || !dialog.isVisible();
            ShopFixture::setBox(dialog, u"EditDescrizione"_s, u"ZZFERMO"_s);
        });
        BtnRicerca(w)->click();
        QTRY_VERIFY(FAttendere && FAttendere->BtnInterrompi->isVisible());
        QVERIFY(!waitOverDialog);
        QCOMPARE(FAttendere->Messaggio->text(), u"Verifica delle credenziali"_s);
        m_shop->server().freeze(false);
        QVERIFY(OperationEnds(w));
        QVERIFY(!FAttendere);
        QCOMPARE(LabelCountRec(w)->text(), u"N. 30 articoli selezionati"_s);
        QCOMPARE(LabelCountPag(w)->text(), u"Pagina 1/3"_s);
        QCOMPARE(DsArtGen(w)->rowCount(), 10);
        QVERIFY(w.windowTitle().endsWith(u" - Bologna"_s));
        QCOMPARE(notices.notices.size(), 0);
    }

    // The cart button on a server that stops as the cart's owner is read beside the connection of
    // the total being made, or as the cart listing and its total wait side by side, each on a
    // connection of its own. The stop button ends the waits with the usual message alone; a
    // server lost meanwhile is told as the owner's read or the listing that failed. Either way no
    // total is shown, the cart is not reviewed and keeps its rows, and once the server is back
    // the next press lists it for review.
    void cartListingInterrupted_data() {
        QTest::addColumn<bool>("lost");
        QTest::addColumn<bool>("atTheListing");
        QTest::addColumn<int>("failures");
        QTest::newRow("stop button, owner") << false << false << 0;
        QTest::newRow("stop button, listing") << false << true << 0;
        QTest::newRow("server lost, owner") << true << false << 1;
        QTest::newRow("server lost, listing") << true << true << 2;
    }
    void cartListingInterrupted() {
        QFETCH(bool, lost);
        QFETCH(bool, atTheListing);
        QFETCH(int, failures);
        ScriptedNotices notices;
        TFMain& w = searched();
        const QList<qint64> articles = shownArticles(w).mid(0, 2);
        m_shop->fillCart(articles, {2, 3});
        const ShopFixture::Cart cart{{articles[0], 2}, {articles[1], 3}};
        const WhenStopOffered stop([this, lost] {
            if (lost)
                m_shop->server().kill();
            else
                pressStop();
        });
        // The grid lets go of the page just before the listing and its total are sent.
        QMetaObject::Connection freezing;
        if (atTheListing)
            freezing =
                QObject::connect(DsArtGen(w), &QAbstractItemModel::modelReset, [this, &freezing] {
                    QObject::disconnect(freezing);
                    m_shop->server().freeze(true);
                });
        else
            m_shop->server().freeze(true);
        BtnConfermaCarrello(w)->click();
        QVERIFY(OperationEnds(w));
        QObject::disconnect(freezing);
        if (lost)
            m_shop->server().restart();
        else
            m_shop->server().freeze(false);

        QVERIFY(stop.offered);
        const QStringList errors = notices.texts(NoticeKind::Error);
        if (lost) {
            QCOMPARE(notices.texts(NoticeKind::Warning), QStringList());
            QCOMPARE(errors.size(), failures);
            // The listing's failure is followed by the page's.
            QCOMPARE(errors.last().startsWith(u"Il programma non è riuscito ad accedere"_s),
                     atTheListing);
        } else {
            QCOMPARE(notices.texts(NoticeKind::Warning), QStringList{kStoppedByUser});
            QCOMPARE(errors, QStringList());
        }
        QVERIFY(!FAttendere);
        QVERIFY(!DsArtGen(w)->reviewMode());
        QVERIFY(!LabelImportoTotale(w)->isVisible());
        QCOMPARE(m_shop->storedCart(), cart);

        BtnConfermaCarrello(w)->click();
        QVERIFY(OperationEnds(w));
        QVERIFY(DsArtGen(w)->reviewMode());
        QCOMPARE(DsArtGen(w)->rowCount(), 2);
        QVERIFY(LabelImportoTotale(w)->isVisible());
        QCOMPARE(notices.texts(NoticeKind::Error), errors);
        m_shop->fillCart({}, {});
    }

    // The second press on a server that stops as the order's first statements wait: the depot's
    // reads that decide the document beside the claim of the cart rows on the central server.
    // The stop button ends both waits with the usual message alone; a server lost meanwhile is
    // told once. Either way nothing is on the depot, the cart keeps its rows and the review
    // stays, and once the server is back the next press sends the order.
    void orderInterruptedBesideTheClaim_data() {
        QTest::addColumn<bool>("lost");
        QTest::newRow("stop button") << false;
        QTest::newRow("server lost") << true;
    }
    void orderInterruptedBesideTheClaim() {
        QFETCH(bool, lost);
        ScriptedNotices notices;
        TFMain& w = searched();
        const QList<qint64> articles = shownArticles(w).mid(0, 2);
        m_shop->fillCart(articles, {2, 3});
        const ShopFixture::Cart cart{{articles[0], 2}, {articles[1], 3}};
        BtnConfermaCarrello(w)->click();
        QVERIFY(OperationEnds(w));
        QVERIFY(DsArtGen(w)->reviewMode());
        const auto documents = [this] {
            return m_shop->depotRows(u"SELECT COUNT(*) FROM TDoc"_s).asInteger(u"COUNT"_s);
        };
        const qint64 before = documents();
        int dialogs = 0;
        const WhenOpen<TFInputData> date(u"FInputData"_s, [this, &dialogs](TFInputData& dialog) {
            // The first answer goes to a server that stops at once.
            m_shop->server().freeze(++dialogs == 1);
            auto* edit = dialog.findChild<QDateEdit*>(u"DateEdit"_s);
            edit->setDate(QDate::currentDate());
            QTest::keyClick(edit, Qt::Key_Return);
        });
        const WhenStopOffered stop([this, lost] {
            if (lost)
                m_shop->server().kill();
            else
                pressStop();
        });
        BtnConfermaCarrello(w)->click();
        QVERIFY(OperationEnds(w));
        if (lost)
            m_shop->server().restart();
        else
            m_shop->server().freeze(false);

        QVERIFY(stop.offered);
        QCOMPARE(notices.texts(NoticeKind::Warning),
                 lost ? QStringList() : QStringList{kStoppedByUser});
        QCOMPARE(notices.texts(NoticeKind::Error).size(), lost ? 1 : 0);
        QVERIFY(notices.texts(NoticeKind::Info).filter(u"Ordine confermato"_s).isEmpty());
        QVERIFY(DsArtGen(w)->reviewMode());
        QCOMPARE(m_shop->storedCart(), cart);
        QCOMPARE(documents(), before);

        bool searchOpened = false;
        ShopFixture::cancelSearch(&searchOpened);
        BtnConfermaCarrello(w)->click();
        QVERIFY(OperationEnds(w));
        QCOMPARE(dialogs, 2);
        QVERIFY(searchOpened);
        QCOMPARE(documents(), before + 1);
        QCOMPARE(m_shop->storedCart(), ShopFixture::Cart{});
        QVERIFY(notices.texts(NoticeKind::Info).last().startsWith(u"Ordine confermato"_s));
        QCOMPARE(notices.texts(NoticeKind::Error).size(), lost ? 1 : 0);
    }

    // The window manager's close button while a page load waits on a frozen server: the wait
    // ends at once and the window closes with its settings written. Last: the program is closing
    // from here on.
    void closeWhileWaiting() {
        ScriptedNotices notices;
        TFMain& w = searched();
        TrackBar(w)->setValue(3);
        const WhenStopOffered stop([&w] {
            QCloseEvent close;
            QSpontaneKeyEvent::setSpontaneous(&close);
            QApplication::instance()->notify(&w, &close);
        });
        m_shop->server().freeze(true);
        // The last page, which nothing has read ahead: its load waits on the server.
        BtnLastPage(w)->click();
        QVERIFY(OperationEnds(w));
        m_shop->server().freeze(false);
        QVERIFY(stop.offered);
        QVERIFY(!w.isVisible());
        QCOMPARE(TIni(SettingsIniPath).ReadInteger(u"FMain"_s, u"AltezzaRiga"_s, 0), 3);
    }
};

QTEST_MAIN(tst_StopWait)
#include "tst_stopwait.moc"
