// Cart and order figures with the program driven as the main window drives it: a shop session
// signed in as the demo customer 1001 with 100 articles in the cart. The first press of the cart
// button lists the cart with its total and the notes and pictures of the rows a window shows; the
// second press writes the 100-row order, timed from the date dialog's answer to "Ordine
// confermato". Each is timed in turns with the bare fbclient execution of the very same
// statements in the same transactions (the listing's yardstick also reads every picture of the
// listing), on loopback, then with both databases through the link with latency at 10 and 30 ms
// of round trip, with the exchanges each side needs: all of them, and those in a row (the
// program's connections wait side by side where they can). The goals at 30 ms: the cart listing
// under 250 ms and the 100-row order under 350 ms. Before each order round the cart is filled
// again by a bare statement and listed for review, untimed.
//
//   bench_cart [--articles N] [--repeat N] [--latency-rounds N]

#include "BareFetch.h"
#include "BareSession.h"
#include "BenchShop.h"
#include "Figures.h"
#include "LatencyLink.h"
#include "ShownRows.h"
#include "SideBySide.h"
#include "cart/CartStatements.h"
#include "cart/OrderSubmission.h"
#include "catalogue/ArticleQuery.h"
#include "data/DbErrors.h"
#include "data/ProgramValues.h"
#include "data/Queries.h"
#include "support/Await.h"
#include "support/FirebirdServer.h"
#include "support/KitDatabases.h"

#include <QDateTime>
#include <QGuiApplication>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

struct Options {
    int articles = 3000;
    int repeat = 9;
    int latencyRounds = 3;
};

constexpr int kCartArticles = 100;
constexpr qint64 kIdCliente = 1001;
constexpr qint64 kIdCliLib = 5001;
const QString kCharSet = u"ISO8859_1"_s;
// The notice of an order sent begins so; the order's number follows.
const QString kConfirmed = u"Ordine confermato"_s;

// The goals through the link at 30 ms.
constexpr int kGoalRttMs = 30;
constexpr double kListingMs = 250.0;
constexpr double kOrderMs = 350.0;
// The exchanges in a row of the program that sent every statement after the one before: the cart
// listing's owner, listing, total and notes and pictures, and the order's 17 waits.
constexpr qint64 kListingExchangesBefore = 8;
constexpr qint64 kOrderExchangesBefore = 17;

Options parseOptions(const QStringList& arguments) {
    Options options;
    parseIntOptions(arguments,
                    {
                        {u"--articles"_s, &options.articles},
                        {u"--repeat"_s, &options.repeat},
                        {u"--latency-rounds"_s, &options.latencyRounds, 0},
                    },
                    "bench_cart");
    if (options.articles < kCartArticles)
        throw std::runtime_error("bench_cart: the catalogue needs at least 100 articles");
    return options;
}

double msSince(std::chrono::steady_clock::time_point start) {
    const std::chrono::duration<double, std::milli> taken =
        std::chrono::steady_clock::now() - start;
    return taken.count();
}

// The yardstick's connections, on loopback or through the link.
struct Bare {
    Bare(const QString& central, const QString& depot, const QString& password)
        : centralSession(central, u"SYSDBA"_s, password, {}, kCharSet),
          listing(central, u"SYSDBA"_s, password, kCharSet),
          depotSession(depot, u"SYSDBA"_s, password, u"UTENTE"_s, kCharSet) {}

    BareSession centralSession;
    // The listing's yardstick reads every picture of the listing to its last segment.
    BareConnection listing;
    BareSession depotSession;
};

// Customer 1001's cart: the first 100 articles, 2 of each.
void fillCart(BareSession& central) {
    central.runAlone(CartStatements::DeleteCart(kIdCliLib).toLatin1());
    central.runAlone(u"INSERT INTO CliLib_CarrelloArt (IdCliLib, IdArtDep, Quantita) SELECT FIRST "
                     u"%1 %2, IdArtDep, 2 FROM ArtGen ORDER BY ID"_s.arg(kCartArticles)
                         .arg(kIdCliLib)
                         .toLatin1());
}

// The listing as the session sends it: no search has chosen a sort column, so it names none.
QString cartListStatement() {
    return ArticleQuery::CartListStatement(QString(), kIdCliLib, kIdCliente);
}

qsizetype bareListing(BareConnection& listing) {
    listing.fetch(ArticleQuery::CartOwnerStatement(kIdCliente).toLatin1());
    const qint64 rows = listing.fetch(cartListStatement().toLatin1()).rows;
    listing.fetch(ArticleQuery::CartTotalStatement(kIdCliLib, kIdCliente).toLatin1());
    return static_cast<qsizetype>(rows);
}

// The order's statements on the bare client, in the order and transactions of the program: the
// causale and the generator, then in one snapshot transaction with wait the counter, the number
// check, the writes in their blocks and the commit, then the deletion of the ordered cart rows.
qsizetype bareOrder(Bare& bare, const std::vector<CartStatements::DocumentRow>& rows) {
    BareSession& depot = bare.depotSession;
    const QDate today = QDate::currentDate();
    const qint32 year = AnnoReg(today);
    depot.runAlone(CartStatements::Causale(CartStatements::kOrderCausale).toLatin1());
    const qint64 id = depot.runAlone(CartStatements::NextDocumentId().toLatin1()).first;
    // The kit's causale: series W, numbered automatically, document type and counterparty 1.
    const QString series = u"W"_s;
    depot.start(true);
    QStringList writes;
    qint32 number = 1;
    const BareSession::Result counter =
        depot.run(CartStatements::SeriesNumber(year, series).toLatin1());
    if (counter.rows > 0)
        number = static_cast<qint32>(counter.first) + 1;
    else
        writes << CartStatements::InsertSeries(year, series);
    if (depot.run(CartStatements::NumberTaken(MeseInizioAnnoReg, year, series, number).toLatin1())
            .rows > 0)
        number =
            static_cast<qint32>(
                depot.run(CartStatements::HighestNumber(MeseInizioAnnoReg, year, series).toLatin1())
                    .first) +
            1;
    writes << CartStatements::StoreNumber(number, today, year, series);
    writes << CartStatements::InsertHeader(
        {id, 1, series, number, today, 1, kIdCliente, 0,
         OrderSubmission::ProposedDeliveryDate(QDateTime::currentDateTime())});
    QList<CartStatements::CartLine> listed;
    for (const CartStatements::DocumentRow& row : rows) {
        writes << CartStatements::InsertRow(id, row);
        listed.append({row.idArtDep, row.quantity});
    }
    for (const CartStatements::WriteBlock& block : CartStatements::WriteBlocks(writes))
        depot.run(block.text.toLatin1());
    depot.commit();
    for (const QString& statement : CartStatements::DeleteOrderedRows(kIdCliLib, listed))
        bare.centralSession.runAlone(statement.toLatin1());
    return static_cast<qsizetype>(rows.size());
}

// Exchanges through the link: all of them, and those in a row.
struct Trips {
    qint64 all = -1;
    qint64 inARow = -1;
};

// The figures of one link (or of loopback) for the two cases.
struct CartLines {
    int rtt = 0; // 0: loopback
    SideBySide listing;
    SideBySide order;
    Trips listingTrips;
    Trips bareListingTrips;
    Trips orderTrips;
    Trips bareOrderTrips;
};

class CartRun {
public:
    CartRun(const FirebirdServer& server, const KitDatabases& kit, BenchNotices& notices,
            LatencyLink* link)
        : m_shop(notices, server, kit, link ? link->port() : 0),
          m_bare(viaLink(server, kit.central, link), viaLink(server, kit.depot, link),
                 server.password()),
          m_notices(notices), m_link(link) {
        m_shop.searching = false;
        // Signed in: the search dialog that follows is cancelled.
        Await(session().confirm(kBenchCustomer));
        fillCart(m_bare.centralSession);
        // The rows of the order as the review table holds them after the first press.
        Await(session().confirmCart(kBenchCustomer));
        // The grid's page query is the session's central query of the pages.
        if (static_cast<const CentralQuery&>(*session().model().pageQuery()).SQL !=
            cartListStatement())
            throw std::runtime_error("the session listed the cart with another statement");
        const DataSet& review = *session().model().reviewTable();
        for (qsizetype r = 0; r < review.recordCount(); ++r) {
            const DataSet::Row& values = review.row(r);
            m_rows.push_back({values[review.fieldIndex(u"IDARTDEP"_s)].toLongLong(),
                              static_cast<qint32>(r + 1),
                              values[review.fieldIndex(u"DESCRIZIONE"_s)].toString(),
                              values[review.fieldIndex(u"QUANTITA"_s)].toLongLong(),
                              values[review.fieldIndex(u"PREZZODEPOSITO"_s)].toDouble(), false});
        }
        if (m_rows.size() != kCartArticles)
            throw std::runtime_error("the review does not hold the cart");
        leaveReview();
    }

    CartLines measure(int rtt, int rounds) {
        CartLines lines;
        lines.rtt = rtt;
        // The orders of an earlier measure emptied the cart.
        fillCart(m_bare.centralSession);
        if (m_link) {
            leaveReview();
            lines.listingTrips = trips([&] { listing(); });
            lines.bareListingTrips = trips([&] { bareListing(m_bare.listing); });
            prepareOrder();
            Trips atDate;
            Trips atConfirmed;
            m_shop.atDateDialog = [&] { atDate = tripsNow(); };
            m_notices.onInfo = [&](const QString& text) {
                if (text.startsWith(kConfirmed))
                    atConfirmed = tripsNow();
            };
            Await(session().confirmCart(kBenchCustomer));
            m_shop.atDateDialog = nullptr;
            m_notices.onInfo = nullptr;
            lines.orderTrips = {atConfirmed.all - atDate.all, atConfirmed.inARow - atDate.inARow};
            fillCart(m_bare.centralSession);
            lines.bareOrderTrips = trips([&] { bareOrder(m_bare, m_rows); });
            fillCart(m_bare.centralSession);
        }
        lines.listing = compareSideBySide(
            u"cart listing and total, %1 articles"_s.arg(kCartArticles), rounds,
            [&] { return listing(); }, [&] { return Round(bareListing(m_bare.listing)); },
            [&] { leaveReview(); });
        lines.order = compareSideBySide(
            u"order submission, %1 rows"_s.arg(kCartArticles), rounds, [&] { return order(); },
            [&] { return Round(bareOrder(m_bare, m_rows)); }, [&] { prepareOrder(); });
        return lines;
    }

private:
    static QString viaLink(const FirebirdServer& server, const QString& database,
                           const LatencyLink* link) {
        return link ? u"%1/%2:%3"_s.arg(server.host())
                          .arg(link->port())
                          .arg(database.section(u':', 1))
                    : database;
    }

    ShopSession& session() { return m_shop.session(); }

    Trips tripsNow() { return {m_link->roundTrips(), m_link->roundTripsInARow()}; }

    Trips trips(const std::function<void()>& work) {
        const Trips before = tripsNow();
        work();
        const Trips after = tripsNow();
        return {after.all - before.all, after.inARow - before.inARow};
    }

    // Back to searching, as the search button does: a review in progress ends.
    void leaveReview() { Await(session().search(kBenchCustomer)); }

    // The first press: the listing with its total, and the notes and pictures a window shows.
    Round listing() {
        Await(session().confirmCart(kBenchCustomer));
        readShownBlobs(session().model(), kShownRows);
        return session().model().rowCount();
    }

    // The cart filled again and listed for review, ready for the second press.
    void prepareOrder() {
        fillCart(m_bare.centralSession);
        leaveReview();
        Await(session().confirmCart(kBenchCustomer));
    }

    // The second press, timed from the date dialog's answer to "Ordine confermato".
    Round order() {
        const auto pressed = std::chrono::steady_clock::now();
        double atDate = 0.0;
        double atConfirmed = -1.0;
        m_shop.atDateDialog = [&] { atDate = msSince(pressed); };
        m_notices.onInfo = [&](const QString& text) {
            if (text.startsWith(kConfirmed))
                atConfirmed = msSince(pressed);
        };
        const qsizetype rows = session().model().reviewTable()->recordCount();
        Await(session().confirmCart(kBenchCustomer));
        m_shop.atDateDialog = nullptr;
        m_notices.onInfo = nullptr;
        if (atConfirmed < 0)
            throw std::runtime_error("the order was not confirmed");
        return {rows, msSince(pressed) - (atConfirmed - atDate)};
    }

    BenchShop m_shop;
    Bare m_bare;
    BenchNotices& m_notices;
    LatencyLink* m_link;
    std::vector<CartStatements::DocumentRow> m_rows;
};

QString tripsText(const Trips& trips) {
    return trips.all < 0 ? u"-"_s : u"%1/%2"_s.arg(trips.all).arg(trips.inARow);
}

void printLines(const std::vector<CartLines>& all) {
    print(u"%1 %2 %3 %4 %5 %6 %7 %8"_s.arg(u"case"_s, -40)
              .arg(u"rtt ms"_s, 6)
              .arg(u"rows"_s, 5)
              .arg(u"program ms"_s, 11)
              .arg(u"bare ms"_s, 9)
              .arg(u"paired"_s, 7)
              .arg(u"prog. trips"_s, 11)
              .arg(u"bare trips"_s, 10));
    auto line = [](const SideBySide& r, int rtt, const Trips& programTrips,
                   const Trips& bareTrips) {
        print(u"%1 %2 %3 %4 %5 %6 %7 %8"_s.arg(r.name, -40)
                  .arg(rtt == 0 ? u"-"_s : QString::number(rtt), 6)
                  .arg(r.rows, 5)
                  .arg(fixed(r.programMedian()), 11)
                  .arg(fixed(r.bareMedian()), 9)
                  .arg(fixed(r.pairedRatio(), 2), 7)
                  .arg(tripsText(programTrips), 11)
                  .arg(tripsText(bareTrips), 10));
    };
    for (const CartLines& lines : all) {
        line(lines.listing, lines.rtt, lines.listingTrips, lines.bareListingTrips);
        line(lines.order, lines.rtt, lines.orderTrips, lines.bareOrderTrips);
    }
    print(u"(trips: exchanges through the link, all of them/those in a row; the order's time and "
          u"exchanges from the date dialog's answer to \"Ordine confermato\"; paired: median of "
          u"the ratios of each round)"_s);
    for (const CartLines& lines : all) {
        if (lines.rtt != kGoalRttMs)
            continue;
        auto goal = [](const QString& what, double ms, double limit, const Trips& trips,
                       qint64 before) {
            print(u"Goal: %1 under %2 ms at %3 ms: %4 ms, %5; exchanges in a row %6 (before: "
                  u"%7), all %8"_s.arg(what)
                      .arg(fixed(limit, 0))
                      .arg(kGoalRttMs)
                      .arg(fixed(ms))
                      .arg(ms < limit ? u"met"_s : u"NOT met"_s)
                      .arg(trips.inARow)
                      .arg(before)
                      .arg(trips.all));
        };
        goal(u"cart listing"_s, lines.listing.programMedian(), kListingMs, lines.listingTrips,
             kListingExchangesBefore);
        goal(u"100-row order"_s, lines.order.programMedian(), kOrderMs, lines.orderTrips,
             kOrderExchangesBefore);
    }
}

int run(const Options& options) {
    print(u"Cart benchmark, %1, load average %2, %3 articles, %4 timed rounds on loopback, %5 "
          u"through the link"_s.arg(QDateTime::currentDateTime().toString(u"yyyy-MM-dd HH:mm"_s),
                                    loadAverage(), QString::number(options.articles),
                                    QString::number(options.repeat),
                                    QString::number(options.latencyRounds)));
    FirebirdServer server;
    const KitDatabases kit = KitDatabases::createOnServer(server, options.articles);
    BenchNotices notices;

    std::vector<CartLines> lines;
    {
        CartRun loopback(server, kit, notices, nullptr);
        lines.push_back(loopback.measure(0, options.repeat));
    }
    if (options.latencyRounds > 0) {
        // Both databases through the link.
        LatencyLink link(static_cast<quint16>(server.port()));
        CartRun linked(server, kit, notices, &link);
        for (const int rtt : {10, kGoalRttMs}) {
            link.setRoundTripMs(rtt);
            lines.push_back(linked.measure(rtt, options.latencyRounds));
        }
    }
    print(QString());
    printLines(lines);
    return notices.problems == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    try {
        return run(parseOptions(QCoreApplication::arguments()));
    } catch (const SilentAbort&) {
        std::fputs("bench_cart: a statement failed (the message is above)\n", stderr);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_cart: %s\n", e.what());
    }
    return 1;
}
