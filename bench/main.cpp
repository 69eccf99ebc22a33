// Page-load figures of the catalogue: for each kind of search, the time the program takes to load
// a page (statements through the data layer, rows into memory, pictures decoded) next to the time
// of the bare client fetch of the very same statements, on a real Firebird server on loopback.
//
//   bench_pageload [--articles N] [--repeat N]

#include "BareFetch.h"
#include "Figures.h"
#include "GridPaint.h"
#include "SideBySide.h"
#include "catalogue/ArticleQuery.h"
#include "catalogue/ArticleSearch.h"
#include "catalogue/ArticleTableModel.h"
#include "catalogue/SearchCondition.h"
#include "data/CentralDatabase.h"
#include "data/DbErrors.h"
#include "data/ProgramValues.h"
#include "data/Queries.h"
#include "data/Statements.h"
#include "support/FirebirdServer.h"
#include "support/KitDatabases.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <sys/resource.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

struct Options {
    int articles = 100000;
    int repeat = 9;
};

// The customer of the demo data with a cart: 1001, cart owner 5001.
constexpr qint64 kIdCliente = 1001;
constexpr int kRowsPerPage = 100;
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
// queries, with the grid's model on the page query, which decodes the pictures of every page it
// is given. Failures end in SilentAbort, as in the program.
struct Program {
    explicit Program(CentralDatabase& database)
        : qSrv(database), qArtGen(database), model(qArtGen, mdArtGen), search(qSrv, qArtGen) {
        search.setCustomer(kIdCliente);
        model.setIdCliente(kIdCliente);
    }

    // A new search: the count, then its first page.
    qsizetype newSearch(const SearchCriteria& criteria) {
        search.Search(criteria, QString(), kRowsPerPage);
        return loadPage();
    }
    // Page `page` of the last search, as the page buttons reach it.
    qsizetype goToPage(int page) {
        search.FirstPage();
        for (int i = 1; i < page; ++i)
            search.NextPage();
        return loadPage();
    }
    qsizetype loadPage() {
        search.LookUpCartOwner();
        search.OpenPage(kRowsPerPage);
        return qArtGen.recordCount();
    }

    CentralQuery qSrv;
    CentralQuery qArtGen;
    DataSet mdArtGen;
    ArticleTableModel model;
    ArticleSearch search;
};

// The page statement the program sent must be the one the bare fetch runs.
void requireSameStatement(const Program& program, const QByteArray& bareText, const QString& name) {
    if (program.qArtGen.SQL.toLatin1() != bareText)
        throw std::runtime_error(name.toStdString() + ": the program sent another page statement");
}

// Pictures the grid's model decoded for the page it shows.
int decodedPictures(const ArticleTableModel& model) {
    int decoded = 0;
    const int column = ArticleTableModel::indexOf(ArticleColumn::Immagine);
    for (int row = 0; row < model.rowCount(); ++row) {
        if (!model.index(row, column).data(ArticleTableModel::PictureRole).value<QImage>().isNull())
            ++decoded;
    }
    return decoded;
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
    const double kitMs =
        timeMs([&] { kit = KitDatabases::createOnServer(*server, options.articles); });
    print(u"Setup: server started in %1 s, databases with %2 articles made in %3 s"_s.arg(
        fixed(serverMs / 1000.0), QString::number(options.articles), fixed(kitMs / 1000.0)));

    CentralDatabase database;
    database.setParams({kit.central, u"SYSDBA"_s, server->password(), {}, kCharSet, 3});
    GlobalDB = &database;
    BareConnection bare(kit.central, u"SYSDBA"_s, server->password(), kCharSet);

    // A barcode and a key from the middle of the catalogue.
    CentralQuery lookup(database);
    OpenQuery(lookup, u"SELECT FIRST 1 B.Barcode, A.ID FROM BarGen B JOIN ArtGen A ON "_s
                      u"A.IdArtDep=B.IdArtDep AND A.IdDeposito=B.IdDeposito WHERE A.ID>="_s +
                          QString::number(options.articles / 2) + u" ORDER BY A.ID, B.Tipo"_s);
    const QString barcode = lookup.asString(u"Barcode"_s);
    const qint64 id = lookup.asInteger(u"ID"_s);

    Program program(database);
    std::vector<SideBySide> results;

    // A new search: count, cart owner, first page.
    auto searchCase = [&](const QString& name, const SearchCriteria& criteria) {
        program.newSearch(criteria); // the cart owner for the statements of the bare fetch
        const QString where = searchWhere(criteria);
        const std::optional<QString> searched = SearchedBarcode(criteria);
        const qint64 idCliLib = program.search.IdCliLib();
        const std::vector<QByteArray> statements =
            encoded({ArticleQuery::CountStatement(where, searched.has_value()),
                     ArticleQuery::CartOwnerStatement(kIdCliente),
                     searched ? ArticleQuery::BarcodePageStatement(*searched, idCliLib, kIdCliente)
                              : ArticleQuery::SearchPageStatement(where, QString(), idCliLib,
                                                                  kIdCliente, kRowsPerPage, 1)});
        requireSameStatement(program, statements.back(), name);
        results.push_back(compareSideBySide(
            name + u" (%1 found)"_s.arg(program.search.ArticleCount()), options.repeat,
            [&] { return program.newSearch(criteria); },
            [&] { return bareRun(bare, statements); }));
    };
    // A page button: cart owner and the page, no count. A small catalogue has fewer pages: its
    // last one stands in for the one asked for.
    auto pageCase = [&](const QString& search, const SearchCriteria& criteria, int wantedPage) {
        program.newSearch(criteria);
        const int page = std::min(wantedPage, static_cast<int>(program.search.PageCount()));
        const QString name = search + u", page "_s + QString::number(page);
        program.goToPage(page);
        const std::vector<QByteArray> statements =
            encoded({ArticleQuery::CartOwnerStatement(kIdCliente),
                     ArticleQuery::SearchPageStatement(searchWhere(criteria), QString(),
                                                       program.search.IdCliLib(), kIdCliente,
                                                       kRowsPerPage, page)});
        requireSameStatement(program, statements.back(), name);
        results.push_back(compareSideBySide(
            name, options.repeat, [&] { return program.goToPage(page); },
            [&] { return bareRun(bare, statements); }));
    };

    // Words of the demo catalogue with more than 50 pages of 100 articles.
    const SearchCriteria oneWord{.descrizione = u"CARTA"_s};
    const SearchCriteria twoWords{.descrizione = u"VERDE | BLU"_s};
    const SearchCriteria byBarcode{.barcode = barcode};
    const SearchCriteria byId{.id = QString::number(id)};
    for (const SearchCriteria* criteria : {&oneWord, &twoWords, &byBarcode, &byId})
        print(u"Condition: "_s + searchWhere(*criteria));

    searchCase(u"search CARTA, page 1"_s, oneWord);
    searchCase(u"search VERDE | BLU, page 1"_s, twoWords);
    pageCase(u"search CARTA"_s, oneWord, 50);
    pageCase(u"search VERDE | BLU"_s, twoWords, 50);
    searchCase(u"barcode "_s + barcode, byBarcode);
    searchCase(u"ID "_s + QString::number(id), byId);

    print(QString());
    printTable(results);
    const double pageLoadPeakMb = peakMemoryMb();

    // The grid painting a full page of the first search.
    program.newSearch(oneWord);
    print(QString());
    print(u"Grid painting: %1 rows, %2 pictures decoded by the model, rows of 50 px"_s.arg(
        QString::number(program.qArtGen.recordCount()),
        QString::number(decodedPictures(program.model))));
    const GridPaint paint = measureGridPaint(program.model, options.repeat);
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
