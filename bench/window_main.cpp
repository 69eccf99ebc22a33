// The real window's figures: the time from a press of the search button to the open search dialog,
// and from its "OK", pressed after half a second of typing, to the grid painted on the screen; the
// time from a press of a page button to the grid painted; then to the grid painted again with the
// notes and pictures of the rows it shows (the next page button also once more after 300 ms on
// the page, when the session has read that page ahead), and the peak memory of the process, on a
// private Firebird server on loopback with the kit's demo catalogue; then the same through a link
// with latency (bench/latency_proxy.py in front of both databases) at 10 and 30 ms of round trip.
// Beside each case, the longest time the user-interface thread went without running its event
// loop (a timer there ticks every 10 ms); the same for a host that takes the connection and never
// answers and for a transfer whose server stops sending, each stopped by the stop button after
// three seconds. The goals, printed with "met" or "not met": the longest stall under 50 ms in
// every case, the search dialog open within 50 ms of the press at 30 ms of round trip, and the
// next page after 300 ms on the page painted within 50 ms of the press.
//
//   bench_window [--articles N] [--repeat N]   (needs a platform: QT_QPA_PLATFORM=offscreen)

#include "../tests/search/ShopFixture.h"
#include "Figures.h"
#include "LatencyLink.h"
#include "ShownRows.h"
#include "data/DepotDatabase.h"
#include "data/FtpClient.h"
#include "data/Waiting.h"
#include "forms/ArticleGrid.h"
#include "support/Await.h"
#include "support/FtpServer.h"
#include "support/ScriptedNotices.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

struct Options {
    int articles = 100000;
    int repeat = 9;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

struct Painted {
    double dialogMs = -1;  // a search: the dialog open, from the press
    double rowsMs = 0;     // the rows painted, their notes and pictures on the way
    double blobsMs = 0;    // painted again with the notes and pictures
    qint64 exchanges = -1; // with the database servers, through the link
    double stallMs = 0;    // the user-interface thread's longest time away from its event loop
};

// A timer on the user-interface thread that ticks every 10 ms and keeps the longest time between
// two ticks since the last reset: how long the thread went without running its event loop.
class StallClock {
public:
    StallClock() {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_longestMs = std::max(m_longestMs, static_cast<double>(m_since.nsecsElapsed()) / 1e6);
            m_since.start();
        });
        m_timer.start(10);
        reset();
    }
    void reset() {
        m_since.start();
        m_longestMs = 0;
    }
    // Counts the time since the last tick too.
    double longestMs() const {
        return std::max(m_longestMs, static_cast<double>(m_since.nsecsElapsed()) / 1e6);
    }

private:
    QTimer m_timer;
    QElapsedTimer m_since;
    double m_longestMs = 0;
};

StallClock* stallClock = nullptr;

// The goals' figures over the whole run: the longest stall of any case, the slowest median of the
// search dialog's opening at the round trip of its goal, and the slowest median of the next page
// pressed after 300 ms on the page.
constexpr double kGoalMs = 50;
constexpr int kDialogGoalRttMs = 30;
double worstStallMs = 0;
double worstDialogMs = -1;
double worstNextAfterPauseMs = 0;

double elapsedMs(const QElapsedTimer& clock) {
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

// How long the user types the words into the search dialog before pressing "OK".
constexpr int kTypingMs = 500;

// Answers the search dialog as a user does: the words typed for half a second, then "OK". It
// notes when the dialog showed and when "OK" was pressed, on the clock of the press.
class SearchAnswer : public QObject {
public:
    SearchAnswer(const QElapsedTimer& clock, QString words)
        : m_clock(clock), m_words(std::move(words)) {
        qApp->installEventFilter(this);
    }
    ~SearchAnswer() override { qApp->removeEventFilter(this); }
    SearchAnswer(const SearchAnswer&) = delete;
    SearchAnswer& operator=(const SearchAnswer&) = delete;

    double openMs = -1;
    double okMs = -1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Show || openMs >= 0 ||
            watched->objectName() != u"FSelArtGen"_s)
            return false;
        openMs = elapsedMs(m_clock);
        QPointer dialog = static_cast<QWidget*>(watched);
        QTimer::singleShot(kTypingMs, this, [this, dialog] {
            if (!dialog)
                return;
            // The dialog shows the last search's criteria: they are emptied first, as a user does
            // with "Cancella selezione".
            auto* clear = dialog->findChild<QPushButton*>(u"BtnCancellaSelezione"_s);
            if (clear->isEnabled())
                clear->click();
            ShopFixture::setBox(*dialog, u"EditDescrizione"_s, m_words);
            okMs = elapsedMs(m_clock);
            dialog->findChild<QPushButton*>(u"BtnOK"_s)->click();
        });
        return false;
    }

private:
    const QElapsedTimer& m_clock;
    QString m_words;
};

// Presses `button` and waits until the grid has painted what the press loaded, then until it has
// painted the notes and pictures its rows asked for. A search's dialog is answered with `words`,
// and its times run from "OK".
Painted pressAndPaint(ShopFixture& shop, QAbstractButton* button, const QString& words = {}) {
    TFMain& w = shop.window();
    QElapsedTimer clock;
    clock.start();
    std::optional<SearchAnswer> answer;
    if (!words.isEmpty())
        answer.emplace(clock, words);
    stallClock->reset();
    button->click();
    // A page button's operation goes on after the click, until its rows are in the model.
    while (UserActionRunning(w))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    DbGrid(w)->viewport()->repaint();
    Painted painted;
    const double fromOkMs = answer ? std::max(answer->okMs, 0.0) : 0.0;
    if (answer)
        painted.dialogMs = answer->openMs;
    painted.rowsMs = elapsedMs(clock) - fromOkMs;
    // The rows the grid shows, from the top where a page loaded puts it.
    const int lastShown = DbGrid(w)->rowAt(DbGrid(w)->viewport()->height() - 1);
    waitForShownBlobs(*DbGrid(w)->articleModel(),
                      lastShown < 0 ? DbGrid(w)->articleModel()->rowCount() : lastShown + 1);
    DbGrid(w)->viewport()->repaint();
    painted.blobsMs = elapsedMs(clock) - fromOkMs;
    painted.stallMs = stallClock->longestMs();
    return painted;
}

// How long the user looks at a page before pressing the next page button, in the figure of a
// press that finds the page read ahead.
constexpr int kLookingAtThePageMs = 300;

// Lets the window work for `ms` milliseconds.
void pause(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Case {
    QString name;
    QString words;
};

// Signs in with a first search, in a window of 1280 x 720 pixels with pages of 100 rows.
void signIn(ShopFixture& shop) {
    shop.startAndSearch(u"EditDescrizione"_s, u"CARTA"_s, u"1001"_s, {}, 100).resize(1280, 720);
}

// Each case's search and next page, `rounds` times; the medians, and the exchanges of the first
// round when a link counts them.
void runCases(ShopFixture& shop, int rounds, const QString& rtt, LatencyLink* link) {
    TFMain& w = shop.window();
    const std::vector<Case> cases = {{u"search CARTA, page 1"_s, u"CARTA"_s},
                                     {u"search VERDE | BLU, page 1"_s, u"VERDE | BLU"_s}};
    auto line = [&rtt](const QString& name, int rows, const std::vector<Painted>& runs) {
        std::vector<double> dialogMs;
        std::vector<double> rowsMs;
        std::vector<double> blobsMs;
        double stallMs = 0;
        for (const Painted& p : runs) {
            if (p.dialogMs >= 0)
                dialogMs.push_back(p.dialogMs);
            rowsMs.push_back(p.rowsMs);
            blobsMs.push_back(p.blobsMs);
            stallMs = std::max(stallMs, p.stallMs);
        }
        worstStallMs = std::max(worstStallMs, stallMs);
        if (!dialogMs.empty() && rtt == QString::number(kDialogGoalRttMs))
            worstDialogMs = std::max(worstDialogMs, median(dialogMs));
        print(
            u"%1 %2 %3 %4 %5 %6 %7 %8"_s.arg(name, -32)
                .arg(rtt, 6)
                .arg(rows, 5)
                .arg(dialogMs.empty() ? u"-"_s : fixed(median(dialogMs)), 9)
                .arg(fixed(median(rowsMs)), 14)
                .arg(fixed(median(blobsMs)), 18)
                .arg(runs.front().exchanges < 0 ? u"-"_s : QString::number(runs.front().exchanges),
                     10)
                .arg(fixed(stallMs), 16));
        return median(rowsMs);
    };
    for (const Case& c : cases) {
        std::vector<Painted> search;
        std::vector<Painted> next;
        std::vector<Painted> nextAfterPause;
        for (int round = 0; round < rounds; ++round) {
            for (auto [button, runs] :
                 {std::pair{BtnRicerca(w), &search}, std::pair{BtnNextPage(w), &next},
                  std::pair{BtnNextPage(w), &nextAfterPause}}) {
                // The user looks at the page for a while before the last press: the next page
                // has been read ahead meanwhile.
                if (runs == &nextAfterPause)
                    pause(kLookingAtThePageMs);
                const qint64 before = link ? link->roundTrips() : 0;
                runs->push_back(pressAndPaint(shop, button, runs == &search ? c.words : QString()));
                if (link)
                    runs->back().exchanges = link->roundTrips() - before;
            }
        }
        const int rows = DsArtGen(w)->rowCount();
        line(c.name, rows, search);
        line(c.name.section(u',', 0, 0) + u", next page"_s, rows, next);
        const double afterPauseMs =
            line(c.name.section(u',', 0, 0) + u", next +300 ms"_s, rows, nextAfterPause);
        worstNextAfterPauseMs = std::max(worstNextAfterPauseMs, afterPauseMs);
    }
}

void printHeader() {
    print(u"A search's times run from its dialog's \"OK\"; \"dialog\" is the press to the open "
          u"dialog."_s);
    print(u"%1 %2 %3 %4 %5 %6 %7 %8"_s.arg(u"case"_s, -32)
              .arg(u"rtt ms"_s, 6)
              .arg(u"rows"_s, 5)
              .arg(u"dialog ms"_s, 9)
              .arg(u"ms to the rows"_s, 14)
              .arg(u"ms to the pictures"_s, 18)
              .arg(u"exchanges"_s, 10)
              .arg(u"longest stall ms"_s, 16));
}

// Runs `wait`, pressing the stop button three seconds after it began; the longest stall.
double stoppedAfterThreeSeconds(const std::function<void()>& wait) {
    QTimer::singleShot(3000, [] { Waiting::RequestStop(); });
    stallClock->reset();
    try {
        wait();
    } catch (const AppError& stopped) {
        print(u"  (ended: "_s + stopped.message() + u')');
    }
    return stallClock->longestMs();
}

// A host that takes the connection and never answers, and an FTP server that stops after 2,000
// bytes of a download.
void runSilentServers() {
    QTcpServer silent;
    if (!silent.listen(QHostAddress::LocalHost))
        throw std::runtime_error("cannot listen on loopback");
    DepotDatabase depot;
    depot.setParams({u"127.0.0.1/%1:/nessuno.fdb"_s.arg(silent.serverPort()),
                     u"SYSDBA"_s,
                     u"x"_s,
                     {},
                     u"ISO8859_1"_s,
                     3});
    const double silentMs = stoppedAfterThreeSeconds([&depot] {
        DataSet rows;
        Await(depot.openAsync(u"SELECT 1 FROM RDB$DATABASE"_s, rows));
    });
    print(u"%1 %2"_s.arg(u"silent host, stopped after 3 s"_s, -32).arg(fixed(silentMs), 85));
    worstStallMs = std::max(worstStallMs, silentMs);

    FtpServer::Options options;
    options.stallAfter = 2000;
    FtpServer stalling(options);
    QFile file(stalling.rootDir() + u"/grande.bin"_s);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write the FTP server's file");
    file.write(QByteArray(100'000, 'x'));
    file.close();
    const QTemporaryDir local;
    FtpClient ftp;
    ftp.Host = stalling.host();
    ftp.Port = stalling.port();
    ftp.Username = stalling.user();
    ftp.Password = stalling.password();
    Await(ftp.ConnectAsync());
    const double stalledMs = stoppedAfterThreeSeconds([&ftp, &local] {
        Await(ftp.GetAsync(u"grande.bin"_s, local.filePath(u"grande.bin"_s), true, false));
    });
    print(u"%1 %2"_s.arg(u"stalled transfer, stopped after 3 s"_s, -32).arg(fixed(stalledMs), 85));
    worstStallMs = std::max(worstStallMs, stalledMs);
}

int run(const Options& options) {
    print(u"Window benchmark, %1, %2 cores, load average %3, %4 articles, %5 rounds"_s.arg(
        QDateTime::currentDateTime().toString(u"yyyy-MM-dd HH:mm"_s),
        QString::number(QThread::idealThreadCount()), loadAverage(),
        QString::number(options.articles), QString::number(options.repeat)));
    ShopFixture shop(options.articles);
    ScriptedNotices notices;
    StallClock clock;
    stallClock = &clock;
    printHeader();
    signIn(shop);
    runCases(shop, options.repeat, u"-"_s, nullptr);
    const double loopbackPeakMb = peakMemoryMb();

    // Both databases through the link: the window starts again on it.
    LatencyLink link(static_cast<quint16>(shop.server().port()));
    shop.setDatabasePort(link.port());
    signIn(shop);
    for (const int rtt : {10, 30}) {
        link.setRoundTripMs(rtt);
        runCases(shop, std::min(options.repeat, 3), QString::number(rtt), &link);
    }
    runSilentServers();
    const auto verdict = [](double ms) {
        return u"%1 ms, %2"_s.arg(fixed(ms), ms < kGoalMs ? u"met"_s : u"not met"_s);
    };
    print(u"Goal: the longest stall under 50 ms in every case: "_s + verdict(worstStallMs));
    print(u"Goal: the search button to the open dialog under 50 ms at %1 ms of round trip: "_s.arg(
              kDialogGoalRttMs) +
          verdict(worstDialogMs));
    print(u"Goal: the next page after 300 ms on the page to the rows under 50 ms: "_s +
          verdict(worstNextAfterPauseMs));
    for (const auto& notice : notices.notices) {
        if (notice.kind != NoticeKind::Info)
            print(u"notice: "_s + notice.text);
    }
    print(u"Peak memory of the window's process: %1 MB on loopback, %2 MB at the end; load "
          u"average at the end: %3"_s.arg(fixed(loopbackPeakMb), fixed(peakMemoryMb()),
                                          loadAverage()));
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    // The offscreen platform says at every dialog what it cannot do; the figures are what counts.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type != QtWarningMsg || !text.startsWith(u"This plugin does not support"_s))
            std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    });
    QApplication app(argc, argv);
    try {
        Options options;
        parseIntOptions(QCoreApplication::arguments(),
                        {{u"--articles"_s, &options.articles}, {u"--repeat"_s, &options.repeat}},
                        "bench_window");
        return run(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_window: %s\n", e.what());
    }
    return 1;
}
