// How many shops one Firebird server carries: N shop sessions at once against a private server on
// loopback, each driven headless as the main window drives it (bench/BenchShop.h), all on this
// one thread, their connections each on a thread of its own. Each session signs in as a customer
// of its own and runs a day's mix in a loop: a search for a word of the demo catalogue, three page
// moves, a quantity into the cart through the cart cell's dialog, the review of the cart (the
// first press of the cart-confirm button) and, every tenth search, the order (its second press,
// with the delivery date proposed); between two actions a random pause of 0-200 ms.
//
//   bench_load [--sessions N,N,...] [--seconds S] [--articles N] [--page-cache N]
//              [--server-mode super]
//
// Prints per level the actions done, the throughput, the median and the 95th percentile of each
// kind of action, the notices that were not informations (errors) with the operations they ended,
// and the processor time this process, this thread and the server took over the level, next to
// the time that passed.

#include "BenchShop.h"
#include "Figures.h"
#include "cart/QuantityRules.h"
#include "data/CentralDatabase.h"
#include "data/DbErrors.h"
#include "data/DepotDatabase.h"
#include "support/Await.h"
#include "support/FirebirdServer.h"
#include "support/KitDatabases.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRandomGenerator>
#include <QThread>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <stdexcept>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    QList<int> sessions{10, 50, 200};
    int seconds = 60;
    int articles = 20000;
    int pageCache = 0; // 0: as the server kit sizes it
};

const QString kCharSet = u"ISO8859_1"_s;
// The customers the benchmark adds, one per session: depot IDs from kFirstCustomer, cart owners
// from kFirstCartOwner, all with the same password.
constexpr qint64 kFirstCustomer = 3001;
constexpr qint64 kFirstCartOwner = 7001;
const QString kPassword = u"carico"_s;
// Words of the demo catalogue's descriptions, as a user types them into the search dialog, which
// takes no word shorter than four letters.
const QStringList kWords{u"CARTA"_s,  u"PENNA"_s,   u"QUADERNO"_s, u"VERDE"_s,
                         u"COLLA"_s,  u"MATITA"_s,  u"AGENDA"_s,   u"VERDE | BLU"_s,
                         u"NASTRO"_s, u"FORBICI"_s, u"ROSSA"_s,    u"CARTELLINA"_s};
constexpr int kPageMoves = 3;
constexpr int kSearchesPerOrder = 10;
constexpr int kMaxThinkMs = 200;

enum Kind { Search, Page, CartWrite, Review, Order, KindCount };
const std::array<QString, KindCount> kKindNames{u"search"_s, u"page"_s, u"cart write"_s,
                                                u"review"_s, u"order"_s};

Options parseOptions(const QStringList& arguments) {
    Options options;
    const std::string usage = "usage: bench_load [--sessions N,N,...] [--seconds S] [--articles N] "
                              "[--page-cache N] [--server-mode super]";
    QStringList rest{arguments.value(0)};
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument != u"--sessions"_s && argument != u"--server-mode"_s) {
            rest << argument;
            continue;
        }
        if (i + 1 >= arguments.size())
            throw std::runtime_error(usage);
        const QString value = arguments.at(++i);
        if (argument == u"--server-mode"_s) {
            // The test support's server names no ServerMode in its firebird.conf: it runs as the
            // installation's default, SuperServer, and offers no other.
            if (value != u"super"_s)
                throw std::runtime_error("--server-mode: the test support's server starts as "
                                         "SuperServer only (super)");
            continue;
        }
        options.sessions.clear();
        for (const QString& part : value.split(u',')) {
            bool ok = false;
            const int sessions = part.toInt(&ok);
            if (!ok || sessions < 1)
                throw std::runtime_error(usage);
            options.sessions << sessions;
        }
    }
    parseIntOptions(rest,
                    {
                        {u"--seconds"_s, &options.seconds},
                        {u"--articles"_s, &options.articles},
                        {u"--page-cache"_s, &options.pageCache},
                    },
                    "bench_load");
    return options;
}

// The notices of all the sessions: informations are what the mix expects (the review's and the
// order's), anything else is an error, counted by its text.
class LoadNotices : public NoticeSink {
public:
    QCoro::Task<bool> notify(NoticeKind kind, QString text) override {
        if (kind != NoticeKind::Info)
            ++errors[text];
        co_return false;
    }

    QMap<QString, int> errors;
};

// A session's view that answers the quantity dialog of a cart cell with `quantity`.
class LoadShop : public BenchShop {
public:
    using BenchShop::BenchShop;

    QCoro::Task<bool> askQuantity(qint32& asked) override {
        asked = quantity;
        co_return true;
    }

    qint32 quantity = 1;
};

struct Figures {
    std::array<std::vector<double>, KindCount> ms;
    int aborted = 0; // operations that ended with a failure
};

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The value below which `share` of `sorted` (in ascending order) lies, by nearest rank.
double percentile(const std::vector<double>& sorted, double share) {
    if (sorted.empty())
        return 0.0;
    const auto rank =
        static_cast<std::size_t>(share * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted.at(std::min(rank, sorted.size() - 1));
}

// One session of the load: its view and session, its customer, its own random sequence.
struct Shopper {
    std::unique_ptr<LoadShop> shop;
    Credentials credentials;
    QRandomGenerator random;
    int searches = 0;
};

// Runs `action` and keeps its time under `kind`; a failure the session told and ended with is
// counted, not timed.
QCoro::Task<void> timed(Figures& figures, Kind kind,
                        const std::function<QCoro::Task<void>()>& action) {
    const Clock::time_point start = Clock::now();
    bool failed = false;
    try {
        co_await action();
    } catch (const SilentAbort&) {
        failed = true;
    }
    if (failed)
        ++figures.aborted;
    else
        figures.ms.at(static_cast<std::size_t>(kind)).push_back(millisecondsSince(start));
}

QCoro::Task<void> think(Shopper& shopper) {
    const std::chrono::milliseconds pause(shopper.random.bounded(kMaxThinkMs + 1));
    co_await QCoro::sleepFor(pause);
}

// The day's mix of one session until `deadline`.
QCoro::Task<void> shop(Shopper& shopper, Clock::time_point deadline, Figures& figures) {
    LoadShop& view = *shopper.shop;
    ShopSession& session = view.session();
    const Credentials credentials = shopper.credentials;
    const std::function<QCoro::Task<void>()> search = [&] { return session.search(credentials); };
    const std::function<QCoro::Task<void>()> review = [&] {
        return session.confirmCart(credentials);
    };
    const std::function<QCoro::Task<void>()> nextPage = [&] { return session.nextPage(); };
    const std::function<QCoro::Task<void>()> firstPage = [&] { return session.firstPage(); };
    int row = 0;
    const std::function<QCoro::Task<void>()> cartWrite = [&] {
        return session.cellClicked(ArticleColumn::Carrello, row);
    };
    while (Clock::now() < deadline) {
        view.criteria = SearchCriteria{
            .descrizione = kWords.at(shopper.random.bounded(static_cast<int>(kWords.size())))};
        co_await timed(figures, Search, search);
        ++shopper.searches;
        co_await think(shopper);
        for (int moves = 0; moves < kPageMoves; ++moves) {
            const bool forward = view.shown.nextPages || !view.shown.priorPages;
            const std::function<QCoro::Task<void>()>& pageMove = forward ? nextPage : firstPage;
            co_await timed(figures, Page, pageMove);
            co_await think(shopper);
        }
        // A row of the page shown, with a quantity its minimum purchase allows.
        const DataSet* page = session.model().dataSet();
        if (page && page->recordCount() > 0) {
            row = static_cast<int>(shopper.random.bounded(static_cast<int>(page->recordCount())));
            const qint64 step =
                QuantityRules::Step(page->row(row).at(page->fieldIndex(u"QMINACQ"_s)));
            view.quantity =
                static_cast<qint32>(std::max<qint64>(step, 1) * (1 + shopper.random.bounded(3)));
            if (!session.model().setCurrentRow(row))
                throw std::runtime_error("the grid did not take the row for the cart write");
            co_await timed(figures, CartWrite, cartWrite);
            co_await think(shopper);
        }
        co_await timed(figures, Review, review);
        co_await think(shopper);
        if (shopper.searches % kSearchesPerOrder == 0) {
            co_await timed(figures, Order, review);
            co_await think(shopper);
        }
    }
}

QCoro::Task<void> allOf(std::vector<QCoro::Task<void>>& tasks) {
    for (QCoro::Task<void>& task : tasks)
        co_await task;
}

// Processor time in milliseconds: this thread's, this process's, the server's processes'.
double threadCpuMs() {
    timespec time{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
    return static_cast<double>(time.tv_sec) * 1000.0 + static_cast<double>(time.tv_nsec) / 1e6;
}

double processCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto ms = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_usec) / 1000.0;
    };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// The processes of the private server: those whose FIREBIRD names its root folder.
QList<qint64> serverProcesses(const FirebirdServer& server) {
    const QByteArray root =
        "FIREBIRD=" + (QFileInfo(server.dataDir()).path() + u"/root"_s).toLocal8Bit();
    QList<qint64> pids;
    for (const QString& entry : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        QFile environ(u"/proc/%1/environ"_s.arg(entry));
        if (!ok || !environ.open(QIODevice::ReadOnly))
            continue;
        if (environ.readAll().split('\0').contains(root))
            pids << pid;
    }
    return pids;
}

double serverCpuMs(const QList<qint64>& pids) {
    double ticks = 0;
    for (qint64 pid : pids) {
        QFile stat(u"/proc/%1/stat"_s.arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // utime and stime, the 14th and 15th fields, after the command's closing parenthesis.
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        ticks += fields.value(11).toDouble() + fields.value(12).toDouble();
    }
    return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The busy share of the whole machine between two readings of /proc/stat's first line.
struct MachineTimes {
    double busy = 0;
    double total = 0;
};

MachineTimes machineTimes() {
    QFile stat(u"/proc/stat"_s);
    MachineTimes times;
    if (!stat.open(QIODevice::ReadOnly))
        return times;
    const QList<QByteArray> fields = stat.readLine().simplified().split(' ');
    for (qsizetype i = 1; i < fields.size(); ++i) {
        const double value = fields.at(i).toDouble();
        times.total += value;
        if (i != 4 && i != 5) // idle, iowait
            times.busy += value;
    }
    return times;
}

// The customers of the load, one per session, in the depot with a cart owner each in the central
// database.
void addCustomers(const FirebirdServer& server, const KitDatabases& kit, int count) {
    DepotDatabase depot;
    depot.setParams({kit.depot, u"SYSDBA"_s, server.password(), {}, kCharSet, 3});
    Await(depot.executeAsync(
        u"EXECUTE BLOCK AS DECLARE i INTEGER = 0; BEGIN WHILE (i < %1) DO BEGIN "
        u"INSERT INTO Clienti (ID, RagioneSociale, Indirizzo, Nome_Citta, Password) VALUES "
        u"(%2 + :i, 'Negozio ' || (%2 + :i), 'Via Roma 1', 'Bologna', '%3'); i = i + 1; END END"_s
            .arg(count)
            .arg(kFirstCustomer)
            .arg(kPassword)));
    Await(depot.commitAsync());
    depot.close();
    CentralDatabase central;
    central.setParams({kit.central, u"SYSDBA"_s, server.password(), {}, kCharSet, 3});
    Await(central.executeAsync(
        u"EXECUTE BLOCK AS DECLARE i INTEGER = 0; BEGIN WHILE (i < %1) DO BEGIN "
        u"INSERT INTO CliLib (ID, IdClienteLib) VALUES (%2 + :i, %3 + :i); i = i + 1; END END"_s
            .arg(count)
            .arg(kFirstCartOwner)
            .arg(kFirstCustomer)));
    central.disconnect();
}

// What the server runs with: its version and mode, and the page cache of each database.
QString serverSettings(const FirebirdServer& server, const KitDatabases& kit) {
    CentralDatabase central;
    central.setParams({kit.central, u"SYSDBA"_s, server.password(), {}, kCharSet, 3});
    DataSet rows;
    Await(central.readAsync(u"SELECT RDB$GET_CONTEXT('SYSTEM', 'ENGINE_VERSION') AS V, "
                            u"MON$PAGE_BUFFERS AS B, MON$PAGE_SIZE AS P FROM MON$DATABASE"_s,
                            rows));
    const QString version = rows.row(0).at(0).toString();
    const QString centralCache = u"%1 pages of %2 bytes"_s.arg(rows.row(0).at(1).toLongLong())
                                     .arg(rows.row(0).at(2).toLongLong());
    central.disconnect();
    DepotDatabase depot;
    depot.setParams({kit.depot, u"SYSDBA"_s, server.password(), {}, kCharSet, 3});
    DataSet depotRows;
    Await(depot.openAsync(u"SELECT MON$PAGE_BUFFERS AS B, MON$PAGE_SIZE AS P FROM MON$DATABASE"_s,
                          depotRows));
    const QString depotCache = u"%1 pages of %2 bytes"_s.arg(depotRows.row(0).at(0).toLongLong())
                                   .arg(depotRows.row(0).at(1).toLongLong());
    depot.close();
    return u"Firebird %1, SuperServer (the installation's default mode), page cache: central %2, "
           u"depot %3"_s.arg(version, centralCache, depotCache);
}

void printNotices(const LoadNotices& notices) {
    for (auto it = notices.errors.cbegin(); it != notices.errors.cend(); ++it)
        print(u"  notice %1 times: %2"_s.arg(it.value()).arg(it.key()));
}

void printLevel(int sessions, double seconds, const Figures& figures, const LoadNotices& notices,
                const QString& cpu) {
    qsizetype actions = 0;
    for (const std::vector<double>& ms : figures.ms)
        actions += static_cast<qsizetype>(ms.size());
    int errors = 0;
    for (int count : notices.errors)
        errors += count;
    print(u"%1 sessions: %2 actions in %3 s, %4 actions/s, errors %5, operations failed "
          u"%6"_s.arg(sessions)
              .arg(actions)
              .arg(fixed(seconds))
              .arg(fixed(static_cast<double>(actions) / seconds))
              .arg(errors)
              .arg(figures.aborted));
    print(u"  %1 %2 %3 %4"_s.arg(u"action"_s, -12)
              .arg(u"count"_s, 7)
              .arg(u"p50 ms"_s, 9)
              .arg(u"p95 ms"_s, 9));
    for (int kind = 0; kind < KindCount; ++kind) {
        std::vector<double> sorted = figures.ms.at(static_cast<std::size_t>(kind));
        std::sort(sorted.begin(), sorted.end());
        print(u"  %1 %2 %3 %4"_s.arg(kKindNames.at(static_cast<std::size_t>(kind)), -12)
                  .arg(sorted.size(), 7)
                  .arg(fixed(percentile(sorted, 0.5)), 9)
                  .arg(fixed(percentile(sorted, 0.95)), 9));
    }
    printNotices(notices);
    print(u"  "_s + cpu);
}

int run(const Options& options) {
    const int most = *std::max_element(options.sessions.cbegin(), options.sessions.cend());
    print(
        u"Load benchmark, %1, %2 cores, load average %3, Qt %4, %5 articles, %6 s per level"_s.arg(
            QDateTime::currentDateTime().toString(u"yyyy-MM-dd HH:mm"_s),
            QString::number(QThread::idealThreadCount()), loadAverage(),
            QString::fromLatin1(qVersion()), QString::number(options.articles),
            QString::number(options.seconds)));
    FirebirdServer server;
    QStringList kitOptions;
    if (options.pageCache > 0)
        kitOptions << u"--buffers"_s << QString::number(options.pageCache);
    const KitDatabases kit = KitDatabases::createOnServer(server, options.articles, kitOptions);
    addCustomers(server, kit, most);
    print(u"Server: "_s + serverSettings(server, kit));
    const QList<qint64> serverPids = serverProcesses(server);

    LoadNotices notices;
    std::vector<std::unique_ptr<Shopper>> shoppers;
    for (int sessions : options.sessions) {
        // The sessions of the level that are not there yet start and sign in, untimed.
        while (static_cast<int>(shoppers.size()) < sessions) {
            const auto index = static_cast<qint64>(shoppers.size());
            auto shopper = std::make_unique<Shopper>();
            shopper->shop = std::make_unique<LoadShop>(notices, server, kit);
            shopper->credentials = {QString::number(kFirstCustomer + index), {}, kPassword};
            shopper->random.seed(static_cast<quint32>(index + 1));
            shopper->shop->criteria = SearchCriteria{.descrizione = kWords.at(0)};
            Await(shopper->shop->session().confirm(shopper->credentials));
            shoppers.push_back(std::move(shopper));
        }
        if (!notices.errors.isEmpty()) {
            print(u"While the sessions started and signed in:"_s);
            printNotices(notices);
            notices.errors.clear();
        }
        Figures figures;
        const MachineTimes machineBefore = machineTimes();
        const double threadBefore = threadCpuMs();
        const double processBefore = processCpuMs();
        const double serverBefore = serverCpuMs(serverPids);
        const Clock::time_point start = Clock::now();
        const Clock::time_point deadline = start + std::chrono::seconds(options.seconds);
        std::vector<QCoro::Task<void>> tasks;
        for (int i = 0; i < sessions; ++i)
            tasks.push_back(shop(*shoppers.at(static_cast<std::size_t>(i)), deadline, figures));
        Await(allOf(tasks));
        const double wallMs = millisecondsSince(start);
        const MachineTimes machineAfter = machineTimes();
        const double machineBusy = (machineAfter.busy - machineBefore.busy) /
                                   std::max(1.0, machineAfter.total - machineBefore.total);
        const QString cpu =
            u"processor time over %1 s: this thread %2 s, this process %3 s, the server %4 s; "
            u"machine busy %5 %"_s.arg(fixed(wallMs / 1000.0))
                .arg(fixed((threadCpuMs() - threadBefore) / 1000.0))
                .arg(fixed((processCpuMs() - processBefore) / 1000.0))
                .arg(fixed((serverCpuMs(serverPids) - serverBefore) / 1000.0))
                .arg(fixed(100.0 * machineBusy, 0));
        printLevel(sessions, wallMs / 1000.0, figures, notices, cpu);
    }
    print(u"Peak memory of the program: %1 MB; load average at the end: %2"_s.arg(
        fixed(peakMemoryMb()), loadAverage()));
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    try {
        return run(parseOptions(QCoreApplication::arguments()));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_load: %s\n", e.what());
    }
    return 1;
}
