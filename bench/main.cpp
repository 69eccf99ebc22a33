// Page-load figures of the catalogue: for each kind of search, the time the program takes to load
// a page (statements through the data layer, rows into memory, then the notes and pictures of the
// rows a window shows, read by the article's key on the program's second connection) next to the
// time of the bare client fetch of the very same page statements with every blob of every row, on
// a real Firebird server on loopback; then the same
// cases through a link with latency (bench/latency_proxy.py) at 0, 10 and 30 ms of round trip,
// with the request/response exchanges each side needs; then the grid painting a page, which
// decodes the pictures it shows.
//
//   bench_pageload [--articles N] [--repeat N] [--latency-rounds N] [--page-cache N]
//
// The latency cases take 3 timed rounds, or as many as --latency-rounds says (0: no latency
// cases): at 30 ms the bare fetch of a page's every blob takes seconds. --page-cache gives the
// central database that many pages of cache instead of the server kit's size for the catalogue.

#include "BareFetch.h"
#include "Figures.h"
#include "GridPaint.h"
#include "LatencyLink.h"
#include "ShownRows.h"
#include "SideBySide.h"
#include "catalogue/ArticleBlobs.h"
#include "catalogue/ArticleFields.h"
#include "catalogue/ArticleQuery.h"
#include "catalogue/ArticleSearch.h"
#include "catalogue/SearchCondition.h"
#include "data/CentralDatabase.h"
#include "data/DbErrors.h"
#include "data/ProgramValues.h"
#include "data/Queries.h"
#include "data/Statements.h"
#include "shop/ArticleTableModel.h"
#include "support/FirebirdServer.h"
#include "support/KitDatabases.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <stdexcept>
#include <sys/resource.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

struct Options {
    int articles = 100000;
    int repeat = 9;
    int latencyRounds = 3;
    int pageCache = 0; // 0: as the server kit sizes it
};

// The customer of the demo data with a cart: 1001, cart owner 5001.
constexpr qint64 kIdCliente = 1001;
constexpr int kRowsPerPage = 100;
constexpr int kRoundTripsMs[] = {0, 10, 30};
const QString kCharSet = u"ISO8859_1"_s;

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

// The statements of a page load as the bare fetch runs them, in the connection's character set.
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

// What the main window runs for a search and for a page button: its search flow on the central
// queries, with the grid's model on the page query and the notes and pictures of the rows the
// window shows read after the page, as its paint asks for them. Failures end in SilentAbort, as in
// the program.
struct Program {
    explicit Program(CentralDatabase& database)
        : qSrv(database), qArtGen(database), blobs(database), model(qArtGen, mdArtGen),
          search(qSrv, qArtGen) {
        ConfigurePageQuery(qArtGen);
        search.SetCustomer(kIdCliente);
        model.setIdCliente(kIdCliente);
        model.setBlobs(&blobs);
    }

    // A new search: the count, then its first page.
    qsizetype newSearch(const SearchCriteria& criteria) {
        search.Search(criteria, QString(), rowsPerPage);
        return loadPage();
    }
    // Page `page` of the last search, as the page buttons reach it.
    qsizetype goToPage(int page) {
        search.FirstPage();
        for (int i = 1; i < page; ++i)
            search.NextPage();
        return loadPage();
    }
    qsizetype loadPage(int shownRows = kShownRows) {
        search.LookUpCartOwner();
        search.OpenPage(rowsPerPage);
        readShownBlobs(model, blobs, shownRows);
        return qArtGen.recordCount();
    }

    int rowsPerPage = kRowsPerPage;

    CentralQuery qSrv;
    CentralQuery qArtGen;
    DataSet mdArtGen;
    ArticleBlobs blobs;
    ArticleTableModel model;
    ArticleSearch search;
};

// The page statement the program sent must be the one the bare fetch runs.
void requireSameStatement(const Program& program, const QByteArray& bareText, const QString& name) {
    if (program.qArtGen.SQL.toLatin1() != bareText)
        throw std::runtime_error(name.toStdString() + ": the program sent another page statement");
}

// One case of the tables: a new search (page 0: the count, the cart owner and page 1) or a page
// button (the cart owner and the page).
struct PageCase {
    QString search;
    SearchCriteria criteria;
    int page = 0;
    int rowsPerPage = kRowsPerPage;
};

// A case made ready on one program: its name with what was found, the statements the bare fetch
// runs and the program's way to the same page.
struct Prepared {
    QString name;
    std::vector<QByteArray> statements;
    std::function<qsizetype(Program&)> run;
};

// A small catalogue has fewer pages: its last one stands in for the one asked for.
Prepared prepare(Program& program, const PageCase& pageCase) {
    program.rowsPerPage = pageCase.rowsPerPage;
    program.newSearch(pageCase.criteria); // the cart owner for the statements of the bare fetch
    const QString where = searchWhere(pageCase.criteria);
    const qint64 idCliLib = program.search.IdCliLib();
    const QString rows =
        pageCase.rowsPerPage == kRowsPerPage ? QString() : u", %1 rows"_s.arg(pageCase.rowsPerPage);
    Prepared prepared;
    if (pageCase.page == 0) {
        const std::optional<QString> searched = SearchedBarcode(pageCase.criteria);
        // A search for one article has no pages to speak of.
        const bool described = !pageCase.criteria.descrizione.isEmpty();
        prepared.name = pageCase.search + (described ? u", page 1"_s : QString()) + rows +
                        u" (%1 found)"_s.arg(program.search.ArticleCount());
        prepared.statements = encoded(
            {ArticleQuery::CountStatement(where, searched.has_value()),
             ArticleQuery::CartOwnerStatement(kIdCliente),
             searched ? ArticleQuery::BarcodePageStatement(*searched, idCliLib, kIdCliente)
                      : ArticleQuery::SearchPageStatement(where, QString(), idCliLib, kIdCliente,
                                                          pageCase.rowsPerPage, 1)});
        const SearchCriteria criteria = pageCase.criteria;
        prepared.run = [criteria](Program& p) { return p.newSearch(criteria); };
    } else {
        const int page = std::min(pageCase.page, static_cast<int>(program.search.PageCount()));
        prepared.name = pageCase.search + u", page "_s + QString::number(page) + rows;
        program.goToPage(page);
        prepared.statements =
            encoded({ArticleQuery::CartOwnerStatement(kIdCliente),
                     ArticleQuery::SearchPageStatement(where, QString(), idCliLib, kIdCliente,
                                                       pageCase.rowsPerPage, page)});
        prepared.run = [page](Program& p) { return p.goToPage(page); };
    }
    requireSameStatement(program, prepared.statements.back(), prepared.name);
    return prepared;
}

// The cases again through the link with latency, on connections of their own: for each round-trip
// time the medians of both sides and the exchanges each needs, counted on the untimed first round.
void runOverLatency(const FirebirdServer& server, const KitDatabases& kit,
                    const std::vector<PageCase>& cases, int rounds) {
    LatencyLink link(static_cast<quint16>(server.port()));
    // "host/port:path": the same database through the proxy's port.
    const QString linked = u"127.0.0.1/%1:%2"_s.arg(link.port()).arg(kit.central.section(u':', 1));
    CentralDatabase database;
    database.setParams({linked, u"SYSDBA"_s, server.password(), {}, kCharSet, 3});
    BareConnection bare(linked, u"SYSDBA"_s, server.password(), kCharSet);
    Program program(database);
    GlobalDB = &database;

    print(u"Through a link with latency (a proxy on 127.0.0.1 that holds each direction for half "
          u"the round trip), %1 timed rounds per case"_s.arg(rounds));
    print(u"%1 %2 %3 %4 %5 %6 %7"_s.arg(u"case"_s, -40)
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
            qint64 programTrips = -1;
            qint64 bareTrips = -1;
            auto counted = [&link](qint64& trips, const std::function<qsizetype()>& work) {
                if (trips >= 0)
                    return work();
                const qint64 before = link.roundTrips();
                const qsizetype rows = work();
                trips = link.roundTrips() - before;
                return rows;
            };
            const SideBySide result = compareSideBySide(
                prepared.name, rounds,
                [&] { return counted(programTrips, [&] { return prepared.run(program); }); },
                [&] {
                    return counted(bareTrips, [&] { return bareRun(bare, prepared.statements); });
                });
            print(u"%1 %2 %3 %4 %5 %6 %7"_s.arg(result.name, -40)
                      .arg(roundTripMs, 6)
                      .arg(result.rows, 5)
                      .arg(fixed(result.programMedian()), 11)
                      .arg(fixed(result.bareMedian()), 9)
                      .arg(programTrips, 11)
                      .arg(bareTrips, 10));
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

    CentralDatabase database;
    database.setParams({kit.central, u"SYSDBA"_s, server->password(), {}, kCharSet, 3});
    BareConnection bare(kit.central, u"SYSDBA"_s, server->password(), kCharSet);

    // A barcode and a key from the middle of the catalogue.
    CentralQuery lookup(database);
    OpenQuery(lookup, u"SELECT FIRST 1 B.Barcode, A.ID FROM BarGen B JOIN ArtGen A ON "_s
                      u"A.IdArtDep=B.IdArtDep AND A.IdDeposito=B.IdDeposito WHERE A.ID>="_s +
                          QString::number(options.articles / 2) + u" ORDER BY A.ID, B.Tipo"_s);
    const QString barcode = lookup.asString(u"Barcode"_s);
    const qint64 id = lookup.asInteger(u"ID"_s);
    OpenQuery(lookup, u"SELECT MON$PAGE_BUFFERS FROM MON$DATABASE"_s);
    print(u"Page cache of the central database: %1 pages"_s.arg(
        lookup.asInteger(u"MON$PAGE_BUFFERS"_s)));

    Program program(database);

    // Words of the demo catalogue with more than 50 pages of 100 articles.
    const SearchCriteria oneWord{.descrizione = u"CARTA"_s};
    const SearchCriteria twoWords{.descrizione = u"VERDE | BLU"_s};
    const SearchCriteria byBarcode{.barcode = barcode};
    const SearchCriteria byId{.id = QString::number(id)};
    for (const SearchCriteria* criteria : {&oneWord, &twoWords, &byBarcode, &byId})
        print(u"Condition: "_s + searchWhere(*criteria));

    const std::vector<PageCase> cases{
        {u"search CARTA"_s, oneWord, 0, kRowsPerPage},
        {u"search VERDE | BLU"_s, twoWords, 0, kRowsPerPage},
        {u"search CARTA"_s, oneWord, 2, kRowsPerPage},
        {u"search VERDE | BLU"_s, twoWords, 2, kRowsPerPage},
        {u"search CARTA"_s, oneWord, 2, 10},
        {u"search CARTA"_s, oneWord, 50, kRowsPerPage},
        {u"search VERDE | BLU"_s, twoWords, 50, kRowsPerPage},
        {u"barcode "_s + barcode, byBarcode, 0, kRowsPerPage},
        {u"ID "_s + QString::number(id), byId, 0, kRowsPerPage},
    };

    std::vector<SideBySide> results;
    for (const PageCase& pageCase : cases) {
        const Prepared prepared = prepare(program, pageCase);
        results.push_back(compareSideBySide(
            prepared.name, options.repeat, [&] { return prepared.run(program); },
            [&] { return bareRun(bare, prepared.statements); }));
    }
    print(QString());
    printTable(results);
    const double pageLoadPeakMb = peakMemoryMb();

    if (options.latencyRounds > 0) {
        print(QString());
        runOverLatency(*server, kit, cases, options.latencyRounds);
    }

    // The grid painting a full page of the first search.
    program.rowsPerPage = kRowsPerPage;
    program.newSearch(oneWord);
    print(QString());
    const GridPaint paint =
        measureGridPaint(program.model, options.repeat, [&] { program.loadPage(kRowsPerPage); });
    print(u"Grid painting: %1 rows, rows of 50 px; pictures decoded: %2 after the window's "
          u"paints, %3 after every row was painted"_s.arg(
              QString::number(program.qArtGen.recordCount()),
              QString::number(paint.decodedInWindow), QString::number(paint.decodedWholePage)));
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
    return 0;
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
