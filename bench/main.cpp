// Page-load figures of the catalogue, with the program driven as the main window drives it: a
// shop session (signed in as the demo customer, the search dialog answered with each case's
// criteria) loads a page and the notes and pictures of the rows a window shows, read by the
// article's key on its second connection. Next to it, in the same rounds and in turns:
//
//  - the bare client fetch of the very same page statements with every blob of every row, on a
//    real Firebird server on loopback, then through a link with latency (bench/latency_proxy.py)
//    at 0, 10 and 30 ms of round trip, with the exchanges (waits for the server) each side needs;
//  - the minimal client (bench/MinimalClient.h), the fewest exchanges fbclient allows, on the
//    cases a user waits for most (a page button that awaits the read ahead under way, one that
//    finds no copy, a new search after the dialog, a 10-row page, an ID search), on loopback and
//    through the link at 10 and 30 ms, with the goals: the search button to the open dialog under
//    50 ms; "OK" to the rows in the grid within 1.2 times one round trip and the page statement's
//    own time (the minimal client's on loopback), the criteria typed key by key and "OK" pressed
//    right after the last key (no time to prepare the page) or 300 ms after it (the page
//    prepared meanwhile); at 30 ms a page button in at most 6 exchanges; on loopback every case
//    within 1.1 times the minimal client, paired round by round;
//
// then the grid painting a page, which decodes the pictures it shows.
//
//   bench_pageload [--articles N] [--repeat N] [--latency-rounds N] [--page-cache N]
//
// The latency cases take 3 timed rounds, or as many as --latency-rounds says (0: no latency
// cases): at 30 ms the bare fetch of a page's every blob takes seconds. --page-cache gives the
// central database that many pages of cache instead of the server kit's size for the catalogue.

#include "BareFetch.h"
#include "BenchShop.h"
#include "Figures.h"
#include "GridPaint.h"
#include "LatencyLink.h"
#include "MinimalClient.h"
#include "ShownRows.h"
#include "SideBySide.h"
#include "catalogue/ArticleBlobs.h"
#include "catalogue/ArticleQuery.h"
#include "catalogue/ArticleSearch.h"
#include "catalogue/SearchCondition.h"
#include "data/CentralDatabase.h"
#include "data/DbErrors.h"
#include "data/Queries.h"
#include "data/Statements.h"
#include "shop/ArticleTableModel.h"
#include "support/Await.h"
#include "support/FirebirdServer.h"
#include "support/KitDatabases.h"

#include <QApplication>
#include <QCoroTimer>
#include <QDateTime>
#include <QHash>
#include <QThread>

#include <algorithm>
#include <chrono>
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
    int latencyRounds = 3;
    int pageCache = 0; // 0: as the server kit sizes it
};

// The demo customer 1001 (cart owner 5001) signs in.
constexpr qint64 kIdCliente = 1001;
constexpr qint64 kIdCliLib = 5001;
constexpr int kRowsPerPage = 100;
constexpr int kRoundTripsMs[] = {0, 10, 30};
const QString kCharSet = u"ISO8859_1"_s;
// The search dialog's sort column, as it opens.
const QString kSearchOrder = u"DESCRIZIONE"_s;

// The goals against the minimal client.
constexpr int kGoalRttMs = 30;
constexpr qint64 kPageButtonExchanges = 6;
constexpr double kOpenDialogMs = 50.0;
constexpr double kRowsAfterOkRatio = 1.2;
constexpr double kLoopbackRatio = 1.1;
// How long the user types in the search dialog, a key at a time: the credentials are checked
// meanwhile.
constexpr int kTypingMs = 500;
// How long a user who looks at what they typed waits before "OK": the first page's statement is
// prepared meanwhile.
constexpr int kOkAfterPauseMs = 300;
// How long a page button case lets the read ahead of the next page end before its copies are
// forgotten, so that its press finds none and sends the page statement.
constexpr int kReadAheadEndsMs = 1000;

// The condition of a search as the search dialog makes it from its boxes, with the "WHERE " the
// search puts in front of it.
QString searchWhere(const SearchCriteria& criteria) {
    const SearchCondition condition = BuildSearchCondition(criteria);
    if (!condition.accepted())
        throw std::runtime_error(condition.refusal.toStdString());
    return u"WHERE "_s + condition.where;
}

Options parseOptions(const QStringList& arguments) {
    Options options;
    parseIntOptions(arguments,
                    {
                        {u"--articles"_s, &options.articles},
                        {u"--repeat"_s, &options.repeat},
                        {u"--latency-rounds"_s, &options.latencyRounds, 0},
                        {u"--page-cache"_s, &options.pageCache},
                    },
                    "bench_pageload");
    return options;
}

// The statements of a page load as the yardsticks run them, in the connection's character set.
std::vector<QByteArray> encoded(const QStringList& statements) {
    std::vector<QByteArray> texts;
    for (const QString& statement : statements)
        texts.push_back(statement.toLatin1());
    return texts;
}

// Runs the statements on the bare connection; the rows of the last one, the page.
qsizetype bareRun(BareConnection& bare, const std::vector<QByteArray>& statements) {
    qint64 rows = 0;
    for (const QByteArray& statement : statements)
        rows = bare.fetch(statement).rows;
    return static_cast<qsizetype>(rows);
}

// The program's notes-and-pictures statement, with the keys its reader sends at once, in the
// connection's character set: the minimal client prepares it once, as the reader does.
QByteArray notesStatement() {
    return ArticleQuery::ArticleBlobsStatement(ArticleBlobs::kBatch).toLatin1();
}

// Runs the statements on the minimal client, then the notes and pictures of the rows of the
// page (the last statement) that a window shows; the rows of the page.
qsizetype minimalRun(MinimalClient& minimal, const std::vector<QByteArray>& statements) {
    MinimalClient::Result page;
    for (const QByteArray& statement : statements)
        page = minimal.run(statement, kShownRows);
    if (!page.ids.isEmpty())
        minimal.readNotesAndPictures(page.ids);
    return static_cast<qsizetype>(page.rows);
}

// The program as the window runs it: the shop session on the settings file's servers, each load
// followed by the notes and pictures of the rows a window shows, as its paint asks for them.
// Failures end in SilentAbort after their notice, as in the program.
struct Program {
    Program(NoticeSink& notices, const FirebirdServer& server, const KitDatabases& kit,
            quint16 port = 0)
        : shop(notices, server, kit, port) {}

    ShopSession& session() { return shop.session(); }
    qsizetype shownRows() {
        readShownBlobs(session().model(), kShownRows);
        return session().model().rowCount();
    }

    // The search button: the dialog opens at once, `criteria` are typed into it key by key while
    // the credentials are checked on the depot, and "OK" comes `afterLastKeyMs` after the last
    // key; then the count beside the first page, and its notes and pictures. The time before the
    // answer is left out of the round; the time to the open dialog and from the answer to the
    // rows in the grid are kept.
    Round search(const SearchCriteria& criteria, int afterLastKeyMs = 0) {
        shop.criteria = criteria;
        shop.typingMs = kTypingMs;
        shop.afterLastKeyMs = afterLastKeyMs;
        using Clock = std::chrono::steady_clock;
        const Clock::time_point pressed = Clock::now();
        auto since = [](Clock::time_point from) {
            return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
        };
        std::optional<Clock::time_point> answered;
        double beforeAnswerMs = 0.0;
        std::optional<double> rowsMs;
        shop.atSearchDialog = [&] { dialogMs.push_back(since(pressed)); };
        shop.atSearchAnswer = [&] {
            if (atAnswer)
                atAnswer();
            answered = Clock::now();
            beforeAnswerMs = since(pressed);
        };
        const QMetaObject::Connection shown =
            QObject::connect(&session().model(), &QAbstractItemModel::modelReset, [&] {
                if (answered && !rowsMs && session().model().rowCount() > 0)
                    rowsMs = since(*answered);
            });
        Await(session().search(kBenchCustomer));
        QObject::disconnect(shown);
        shop.atSearchDialog = nullptr;
        shop.atSearchAnswer = nullptr;
        if (rowsMs)
            rowsAfterOkMs.push_back(*rowsMs);
        return {shownRows(), beforeAnswerMs};
    }
    Round press(QCoro::Task<void> (ShopSession::*button)()) {
        Await((session().*button)());
        return shownRows();
    }

    BenchShop shop;
    // Called as the search dialog is answered.
    std::function<void()> atAnswer;
    // Of every search since they were emptied: the search button to the open dialog, and the
    // answer to the first rows in the grid's model.
    std::vector<double> dialogMs;
    std::vector<double> rowsAfterOkMs;
};

// One case of the tables: a new search (the count beside page 1) or a page button after the
// search (the cart owner and the page). The next page is read ahead once page 1 shows: its press
// awaits that read, and finds a copy; NextPageUncopied presses it once the copies have been
// forgotten (as a change of the ID boxes forgets them), so that the page statement goes out.
struct PageCase {
    enum Move { NewSearch, NextPage, NextPageUncopied, LastPage };
    QString search;
    SearchCriteria criteria;
    Move move = NewSearch;
    int rowsPerPage = kRowsPerPage;
    // A new search's wait from the last key to "OK".
    int afterLastKeyMs = 0;
};

// When a new search's "OK" comes.
QString okText(int afterLastKeyMs) {
    return afterLastKeyMs == 0 ? u"OK right after the last key"_s
                               : u"OK %1 ms after the last key"_s.arg(afterLastKeyMs);
}

// A case made ready on one program: its name with what was found, the page statements the
// yardsticks run, the program's way to the same page and what puts it back before each round.
struct Prepared {
    QString name;
    std::vector<QByteArray> statements;
    std::function<Round(Program&)> run;
    std::function<void(Program&)> setup;
};

Prepared prepare(Program& program, const PageCase& pageCase) {
    ShopSession& session = program.session();
    session.setRowsPerPage(pageCase.rowsPerPage);
    program.search(pageCase.criteria, pageCase.afterLastKeyMs);
    const qint32 found = program.shop.shown.countText.section(u' ', 1, 1).toInt();
    const quint16 pages = ArticleQuery::PageCountOf(found, pageCase.rowsPerPage);
    const QString where = searchWhere(pageCase.criteria);
    const qint64 idCliLib = kIdCliLib;
    const QString rows =
        pageCase.rowsPerPage == kRowsPerPage ? QString() : u", %1 rows"_s.arg(pageCase.rowsPerPage);
    Prepared prepared;
    if (pageCase.move == PageCase::NewSearch) {
        const std::optional<QString> searched = SearchedBarcode(pageCase.criteria);
        // A search for one article has no pages to speak of.
        const bool described = !pageCase.criteria.descrizione.isEmpty();
        prepared.name =
            pageCase.search + (described ? u", page 1"_s : QString()) + rows +
            u" (%1 found)"_s.arg(found) +
            (pageCase.afterLastKeyMs == 0 ? QString()
                                          : u", OK +%1 ms"_s.arg(pageCase.afterLastKeyMs));
        prepared.statements = encoded(
            {ArticleQuery::CountStatement(where, searched.has_value()),
             ArticleQuery::CartOwnerStatement(kIdCliente),
             searched ? ArticleQuery::BarcodePageStatement(*searched, idCliLib, kIdCliente)
                      : ArticleQuery::SearchPageStatement(where, kSearchOrder, idCliLib, kIdCliente,
                                                          pageCase.rowsPerPage, 1)});
        const SearchCriteria criteria = pageCase.criteria;
        const int afterLastKeyMs = pageCase.afterLastKeyMs;
        prepared.run = [criteria, afterLastKeyMs](Program& p) {
            return p.search(criteria, afterLastKeyMs);
        };
    } else {
        const bool uncopied = pageCase.move == PageCase::NextPageUncopied;
        const bool next = pageCase.move == PageCase::NextPage || uncopied;
        const int page = next ? std::min(2, static_cast<int>(pages)) : static_cast<int>(pages);
        const QString which = next ? u", page %1"_s.arg(page) + (uncopied ? u", no copy"_s : u""_s)
                                   : u", last page (%1)"_s.arg(page);
        prepared.name = pageCase.search + which + rows;
        prepared.statements =
            encoded({ArticleQuery::CartOwnerStatement(kIdCliente),
                     ArticleQuery::SearchPageStatement(where, kSearchOrder, idCliLib, kIdCliente,
                                                       pageCase.rowsPerPage, page)});
        const auto button = next ? &ShopSession::nextPage : &ShopSession::lastPage;
        prepared.run = [button](Program& p) { return p.press(button); };
        prepared.setup = [uncopied](Program& p) {
            Await(p.session().firstPage());
            if (uncopied) {
                Await(QCoro::sleepFor(std::chrono::milliseconds(kReadAheadEndsMs)));
                p.session().credentialsChanged();
            }
        };
        prepared.setup(program);
        prepared.run(program);
    }
    // The page statement the program sent must be the one the yardsticks run.
    // The grid's page query is the session's central query of the pages.
    const auto& pageQuery = static_cast<const CentralQuery&>(*session.model().pageQuery());
    if (pageQuery.SQL.toLatin1() != prepared.statements.back())
        throw std::runtime_error(prepared.name.toStdString() +
                                 ": the program sent another page statement");
    return prepared;
}

// Exchanges through `link` taken by `work`.
qint64 exchangesOf(LatencyLink& link, const std::function<void()>& work) {
    const qint64 before = link.roundTrips();
    work();
    return link.roundTrips() - before;
}

// The exchanges of one round of the program through `link`: those while the search dialog is
// open (the credential check; -1 for a page button) and those after its answer, or the whole page
// button's.
struct ProgramTrips {
    qint64 signIn = -1;
    qint64 load = -1;
};
ProgramTrips programTrips(LatencyLink& link, Program& program, const Prepared& prepared) {
    if (prepared.setup)
        prepared.setup(program);
    ProgramTrips trips;
    const qint64 pressed = link.roundTrips();
    qint64 answeredAt = -1;
    program.atAnswer = [&] { answeredAt = link.roundTrips(); };
    prepared.run(program);
    program.atAnswer = nullptr;
    const qint64 done = link.roundTrips();
    if (answeredAt >= 0)
        trips.signIn = answeredAt - pressed;
    trips.load = done - (answeredAt >= 0 ? answeredAt : pressed);
    return trips;
}

// The cases again through the link with latency, on connections of their own: for each round-trip
// time the medians of both sides and the exchanges each needs, counted on an untimed round.
void runOverLatency(NoticeSink& notices, const FirebirdServer& server, const KitDatabases& kit,
                    const std::vector<PageCase>& cases, int rounds) {
    LatencyLink link(static_cast<quint16>(server.port()));
    // "host/port:path": the same database through the proxy's port.
    const QString linked = u"127.0.0.1/%1:%2"_s.arg(link.port()).arg(kit.central.section(u':', 1));
    BareConnection bare(linked, u"SYSDBA"_s, server.password(), kCharSet);
    Program program(notices, server, kit, link.port());

    print(u"Through a link with latency (a proxy on 127.0.0.1 that holds each direction for half "
          u"the round trip), %1 timed rounds per case; a search's time and exchanges from the "
          u"dialog's answer on"_s.arg(rounds));
    print(u"%1 %2 %3 %4 %5 %6 %7"_s.arg(u"case"_s, -44)
              .arg(u"rtt ms"_s, 6)
              .arg(u"rows"_s, 5)
              .arg(u"program ms"_s, 11)
              .arg(u"bare ms"_s, 9)
              .arg(u"prog. trips"_s, 11)
              .arg(u"bare trips"_s, 10));
    for (const int roundTripMs : kRoundTripsMs) {
        link.setRoundTripMs(roundTripMs);
        for (const PageCase& pageCase : cases) {
            const Prepared prepared = prepare(program, pageCase);
            const qint64 loadTrips = programTrips(link, program, prepared).load;
            const qint64 bareTrips = exchangesOf(link, [&] { bareRun(bare, prepared.statements); });
            const SideBySide result = compareSideBySide(
                prepared.name, rounds, [&] { return prepared.run(program); },
                [&] { return Round(bareRun(bare, prepared.statements)); },
                [&] {
                    if (prepared.setup)
                        prepared.setup(program);
                });
            print(u"%1 %2 %3 %4 %5 %6 %7"_s.arg(result.name, -44)
                      .arg(roundTripMs, 6)
                      .arg(result.rows, 5)
                      .arg(fixed(result.programMedian()), 11)
                      .arg(fixed(result.bareMedian()), 9)
                      .arg(loadTrips, 11)
                      .arg(bareTrips, 10));
        }
    }
}

// One line of the minimal client's table.
struct MinimalLine {
    QString name;
    PageCase::Move move = PageCase::NewSearch;
    int afterLastKeyMs = 0;
    int rtt = 0; // 0: loopback, without the link
    SideBySide figures;
    qint64 programTrips = -1; // after the dialog for a search
    qint64 signInTrips = -1;  // while the dialog is open
    qint64 minimalTrips = -1;
    // A new search's medians: the search button to the open dialog, the answer to the rows in
    // the grid, and the page statement alone on the minimal client on loopback.
    double dialogMs = -1.0;
    double rowsAfterOkMs = -1.0;
    double pageAloneMs = -1.0;
};

QString tripsText(qint64 trips) {
    return trips < 0 ? u"-"_s : QString::number(trips);
}

// The program next to the minimal client on the cases a user waits for most: on loopback with
// `rounds` rounds, then through the link at 10 and 30 ms with `latencyRounds`.
std::vector<MinimalLine> runAgainstMinimal(NoticeSink& notices, const FirebirdServer& server,
                                           const KitDatabases& kit,
                                           const std::vector<PageCase>& cases, int rounds,
                                           int latencyRounds) {
    std::vector<MinimalLine> lines;
    // The page statement of each new search alone, on loopback: its own time on the server, by
    // the statement's text.
    QHash<QString, double> pageAloneMs;
    auto runCases = [&](Program& program, MinimalClient& minimal, LatencyLink* link, int rtt,
                        int caseRounds) {
        for (const PageCase& pageCase : cases) {
            const Prepared prepared = prepare(program, pageCase);
            MinimalLine line;
            line.move = pageCase.move;
            line.afterLastKeyMs = pageCase.afterLastKeyMs;
            line.rtt = rtt;
            program.dialogMs.clear();
            program.rowsAfterOkMs.clear();
            if (link) {
                const ProgramTrips trips = programTrips(*link, program, prepared);
                line.signInTrips = trips.signIn;
                line.programTrips = trips.load;
                line.minimalTrips =
                    exchangesOf(*link, [&] { minimalRun(minimal, prepared.statements); });
            }
            line.figures = compareSideBySide(
                prepared.name, caseRounds, [&] { return prepared.run(program); },
                [&] { return Round(minimalRun(minimal, prepared.statements)); },
                [&] {
                    if (prepared.setup)
                        prepared.setup(program);
                });
            line.name = line.figures.name;
            if (pageCase.move == PageCase::NewSearch) {
                line.dialogMs = SideBySide::median(program.dialogMs);
                line.rowsAfterOkMs = SideBySide::median(program.rowsAfterOkMs);
                // Measured once for each page statement: the cases that send the same one (a
                // search with "OK" at once and after a pause) are held to the same time.
                const QString page = QString::fromLatin1(prepared.statements.back());
                if (!link && !pageAloneMs.contains(page)) {
                    std::vector<double> alone;
                    for (int round = 0; round < caseRounds; ++round)
                        alone.push_back(timeMs([&] { minimal.run(prepared.statements.back()); }));
                    pageAloneMs.insert(page, SideBySide::median(alone));
                }
                line.pageAloneMs = pageAloneMs.value(page, -1.0);
            }
            lines.push_back(line);
        }
    };
    {
        Program program(notices, server, kit);
        MinimalClient minimal(kit.central, u"SYSDBA"_s, server.password(), kCharSet,
                              notesStatement(), ArticleBlobs::kBatch);
        runCases(program, minimal, nullptr, 0, rounds);
    }
    if (latencyRounds > 0) {
        LatencyLink link(static_cast<quint16>(server.port()));
        Program program(notices, server, kit, link.port());
        MinimalClient minimal(
            u"127.0.0.1/%1:%2"_s.arg(link.port()).arg(kit.central.section(u':', 1)), u"SYSDBA"_s,
            server.password(), kCharSet, notesStatement(), ArticleBlobs::kBatch);
        for (const int rtt : {10, kGoalRttMs}) {
            link.setRoundTripMs(rtt);
            runCases(program, minimal, &link, rtt, latencyRounds);
        }
    }
    return lines;
}

void printAgainstMinimal(const std::vector<MinimalLine>& lines) {
    print(u"Against the minimal client (the search's time and exchanges from the dialog's answer "
          u"on, after %1 ms of typing; sign-in: the exchanges while the dialog is open)"_s.arg(
              kTypingMs));
    print(u"%1 %2 %3 %4 %5 %6 %7 %8 %9"_s.arg(u"case"_s, -44)
              .arg(u"rtt ms"_s, 6)
              .arg(u"rows"_s, 5)
              .arg(u"program ms"_s, 11)
              .arg(u"minimal ms"_s, 11)
              .arg(u"paired"_s, 7)
              .arg(u"prog. trips"_s, 11)
              .arg(u"sign-in"_s, 8)
              .arg(u"min. trips"_s, 10));
    for (const MinimalLine& line : lines) {
        print(u"%1 %2 %3 %4 %5 %6 %7 %8 %9"_s.arg(line.name, -44)
                  .arg(line.rtt == 0 ? u"-"_s : QString::number(line.rtt), 6)
                  .arg(line.figures.rows, 5)
                  .arg(fixed(line.figures.programMedian()), 11)
                  .arg(fixed(line.figures.bareMedian()), 11)
                  .arg(fixed(line.figures.pairedRatio(), 2), 7)
                  .arg(tripsText(line.programTrips), 11)
                  .arg(tripsText(line.signInTrips), 8)
                  .arg(tripsText(line.minimalTrips), 10));
    }
    print(QString());
    print(u"Goals:"_s);
    auto goal = [](const QString& what, const QString& figure, const QString& limit, bool met) {
        print(u"  %1 %2 (goal %3): %4"_s.arg(what, -60).arg(figure, 6).arg(limit).arg(
            met ? u"met"_s : u"NOT met"_s));
    };
    for (const MinimalLine& line : lines) {
        const QString where = line.rtt == 0 ? u"loopback"_s : u"%1 ms"_s.arg(line.rtt);
        if (line.move == PageCase::NewSearch) {
            goal(line.name + u", "_s + where + u", search button to open dialog ms"_s,
                 fixed(line.dialogMs), u"< "_s + fixed(kOpenDialogMs, 0),
                 line.dialogMs >= 0 && line.dialogMs < kOpenDialogMs);
            const double limit = kRowsAfterOkRatio * (line.rtt + line.pageAloneMs);
            goal(line.name + u", "_s + where + u", "_s + okText(line.afterLastKeyMs) +
                     u" to rows in the grid ms"_s,
                 fixed(line.rowsAfterOkMs),
                 u"< %1 x (%2 + %3) = %4"_s.arg(fixed(kRowsAfterOkRatio, 1))
                     .arg(line.rtt)
                     .arg(fixed(line.pageAloneMs), fixed(limit)),
                 line.rowsAfterOkMs >= 0 && line.pageAloneMs >= 0 && line.rowsAfterOkMs < limit);
        }
        if (line.rtt == 0) {
            const double paired = line.figures.pairedRatio();
            goal(line.name + u", loopback, paired ratio"_s, fixed(paired, 2),
                 u"<= "_s + fixed(kLoopbackRatio, 1), paired <= kLoopbackRatio);
        } else if (line.rtt == kGoalRttMs && line.move != PageCase::NewSearch) {
            goal(line.name + u", exchanges"_s, QString::number(line.programTrips),
                 u"<= %1"_s.arg(kPageButtonExchanges),
                 line.programTrips >= 0 && line.programTrips <= kPageButtonExchanges);
        }
    }
}

QString sizeText(QSize size) {
    return u"%1x%2"_s.arg(size.width()).arg(size.height());
}

int run(const Options& options) {
    print(u"Page-load benchmark, %1, %2 cores, load average %3, Qt %4, %5 articles, %6 timed "
          u"rounds per case"_s.arg(QDateTime::currentDateTime().toString(u"yyyy-MM-dd HH:mm"_s),
                                   QString::number(QThread::idealThreadCount()), loadAverage(),
                                   QString::fromLatin1(qVersion()),
                                   QString::number(options.articles),
                                   QString::number(options.repeat)));

    std::optional<FirebirdServer> server;
    const double serverMs = timeMs([&] { server.emplace(); });
    KitDatabases kit;
    QStringList kitOptions;
    if (options.pageCache > 0)
        kitOptions << u"--buffers"_s << QString::number(options.pageCache);
    const double kitMs =
        timeMs([&] { kit = KitDatabases::createOnServer(*server, options.articles, kitOptions); });
    print(u"Setup: server started in %1 s, databases with %2 articles made in %3 s"_s.arg(
        fixed(serverMs / 1000.0), QString::number(options.articles), fixed(kitMs / 1000.0)));
    BenchNotices notices;

    CentralDatabase database;
    database.setParams({kit.central, u"SYSDBA"_s, server->password(), {}, kCharSet, 3});
    database.tellThrough(notices);
    BareConnection bare(kit.central, u"SYSDBA"_s, server->password(), kCharSet);

    // A barcode and a key from the middle of the catalogue.
    CentralQuery lookup(database);
    Await(OpenQueryAsync(lookup,
                         u"SELECT FIRST 1 B.Barcode, A.ID FROM BarGen B JOIN ArtGen A ON "_s
                         u"A.IdArtDep=B.IdArtDep AND A.IdDeposito=B.IdDeposito WHERE A.ID>="_s +
                             QString::number(options.articles / 2) + u" ORDER BY A.ID, B.Tipo"_s));
    const QString barcode = lookup.asString(u"Barcode"_s);
    const qint64 id = lookup.asInteger(u"ID"_s);
    Await(OpenQueryAsync(lookup, u"SELECT MON$PAGE_BUFFERS FROM MON$DATABASE"_s));
    print(u"Page cache of the central database: %1 pages"_s.arg(
        lookup.asInteger(u"MON$PAGE_BUFFERS"_s)));
    database.disconnect();

    // Words of the demo catalogue with more than 50 pages of 100 articles.
    const SearchCriteria oneWord{.descrizione = u"CARTA"_s};
    const SearchCriteria twoWords{.descrizione = u"VERDE | BLU"_s};
    const SearchCriteria byBarcode{.barcode = barcode};
    const SearchCriteria byId{.id = QString::number(id)};
    for (const SearchCriteria* criteria : {&oneWord, &twoWords, &byBarcode, &byId})
        print(u"Condition: "_s + searchWhere(*criteria));

    const std::vector<PageCase> cases{
        {u"search CARTA"_s, oneWord, PageCase::NewSearch, kRowsPerPage},
        {u"search VERDE | BLU"_s, twoWords, PageCase::NewSearch, kRowsPerPage},
        {u"search CARTA"_s, oneWord, PageCase::NextPage, kRowsPerPage},
        {u"search VERDE | BLU"_s, twoWords, PageCase::NextPage, kRowsPerPage},
        {u"search CARTA"_s, oneWord, PageCase::NextPage, 10},
        {u"search CARTA"_s, oneWord, PageCase::LastPage, kRowsPerPage},
        {u"search VERDE | BLU"_s, twoWords, PageCase::LastPage, kRowsPerPage},
        {u"barcode "_s + barcode, byBarcode, PageCase::NewSearch, kRowsPerPage},
        {u"ID "_s + QString::number(id), byId, PageCase::NewSearch, kRowsPerPage},
    };

    std::vector<SideBySide> results;
    {
        Program program(notices, *server, kit);
        for (const PageCase& pageCase : cases) {
            const Prepared prepared = prepare(program, pageCase);
            results.push_back(compareSideBySide(
                prepared.name, options.repeat, [&] { return prepared.run(program); },
                [&] { return Round(bareRun(bare, prepared.statements)); },
                [&] {
                    if (prepared.setup)
                        prepared.setup(program);
                }));
        }
    }
    print(QString());
    print(u"Next to the bare fetch of every blob (a search's time from the dialog's answer on)"_s);
    printTable(results);
    const double pageLoadPeakMb = peakMemoryMb();

    print(QString());
    const std::vector<PageCase> minimalCases{
        {u"search CARTA"_s, oneWord, PageCase::NextPage, kRowsPerPage},
        {u"search CARTA"_s, oneWord, PageCase::NextPageUncopied, kRowsPerPage},
        {u"search CARTA"_s, oneWord, PageCase::NewSearch, kRowsPerPage},
        {u"search CARTA"_s, oneWord, PageCase::NewSearch, kRowsPerPage, kOkAfterPauseMs},
        {u"search CARTA"_s, oneWord, PageCase::NextPage, 10},
        {u"ID "_s + QString::number(id), byId, PageCase::NewSearch, kRowsPerPage},
    };
    printAgainstMinimal(runAgainstMinimal(notices, *server, kit, minimalCases, options.repeat,
                                          options.latencyRounds));

    if (options.latencyRounds > 0) {
        print(QString());
        runOverLatency(notices, *server, kit, cases, options.latencyRounds);
    }

    // The grid painting a full page of the first search.
    Program program(notices, *server, kit);
    program.session().setRowsPerPage(kRowsPerPage);
    program.search(oneWord);
    print(QString());
    ShopSession& session = program.session();
    const GridPaint paint = measureGridPaint(session.model(), options.repeat, [&] {
        Await(session.firstPage());
        readShownBlobs(session.model(), kRowsPerPage);
    });
    print(u"Grid painting: %1 rows, rows of 50 px; pictures decoded: %2 after the window's "
          u"paints, %3 after every row was painted"_s.arg(
              QString::number(session.model().rowCount()), QString::number(paint.decodedInWindow),
              QString::number(paint.decodedWholePage)));
    auto paintLine = [](const QString& what, double ms) {
        print(u"  %1 %2 ms"_s.arg(what, -44).arg(fixed(ms), 7));
    };
    paintLine(sizeText(paint.window) + u", first paint of the page"_s, paint.firstMs);
    paintLine(sizeText(paint.window) + u", painted again"_s, paint.repaintMs);
    paintLine(sizeText(paint.wholePage) + u" (every row), first paint"_s, paint.wholePageMs);
    print(QString());
    print(u"Peak memory of the program: %1 MB after the page loads, %2 MB after the painting "
          u"(images included); load average at the end: %3"_s.arg(
              fixed(pageLoadPeakMb), fixed(peakMemoryMb()), loadAverage()));
    return notices.problems == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char* argv[]) {
    // Nothing of the benchmark is shown: the grid paints into an image.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    try {
        return run(parseOptions(QCoreApplication::arguments()));
    } catch (const SilentAbort&) {
        std::fputs("bench_pageload: a statement failed (the message is above)\n", stderr);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_pageload: %s\n", e.what());
    }
    return 1;
}
