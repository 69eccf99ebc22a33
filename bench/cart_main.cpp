// Cart and order figures: the cart listing with its total for a cart of 100 articles, and the
// submission of a 100-row order, each through the program's cart objects next to the bare
// fbclient execution of the very same statements in the same transactions, on a real Firebird
// server on loopback.
//
//   bench_cart [--articles N] [--repeat N]

#include "BareFetch.h"
#include "BareSession.h"
#include "Figures.h"
#include "ShownRows.h"
#include "SideBySide.h"
#include "cart/CartReview.h"
#include "cart/CartStatements.h"
#include "cart/OrderSubmission.h"
#include "catalogue/ArticleBlobs.h"
#include "catalogue/ArticleFields.h"
#include "catalogue/ArticleQuery.h"
#include "catalogue/ArticleSearch.h"
#include "data/Databases.h"
#include "data/DbErrors.h"
#include "data/Notices.h"
#include "data/ProgramValues.h"
#include "data/Statements.h"
#include "shop/ArticleTableModel.h"
#include "support/FirebirdServer.h"
#include "support/KitDatabases.h"

#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <stdexcept>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

struct Options {
    int articles = 3000;
    int repeat = 9;
};

constexpr int kCartArticles = 100;
constexpr qint64 kIdCliente = 1001;
constexpr qint64 kIdCliLib = 5001;
// The order is sent for the customer without a cart of their own, so that every round deletes
// the same (empty) cart and the listing's cart stays for the next round.
const OrderCustomer kOrderCustomer{1002, 0, 5002};
const QString kCharSet = u"ISO8859_1"_s;

Options parseOptions(const QStringList& arguments) {
    Options options;
    parseIntOptions(arguments,
                    {
                        {u"--articles"_s, &options.articles},
                        {u"--repeat"_s, &options.repeat},
                    },
                    "bench_cart");
    if (options.articles < kCartArticles)
        throw std::runtime_error("bench_cart: the catalogue needs at least 100 articles");
    return options;
}

// "Ordine confermato" after every round is no news here.
class QuietNotices : public NoticeSink {
public:
    bool notify(NoticeKind kind, const QString& text) override {
        if (kind != NoticeKind::Info)
            print(u"notice: "_s + text);
        return false;
    }
};

// The order statements on the bare client, in the order and transactions of the program.
qsizetype bareSubmission(BareSession& depot, BareSession& central, const QString& series,
                         qint16 tipoDoc, qint16 controparte,
                         const std::vector<CartStatements::DocumentRow>& rows) {
    const QDate today = QDate::currentDate();
    const qint32 year = AnnoReg(today);
    depot.runAlone(CartStatements::Causale(CartStatements::kOrderCausale).toLatin1());
    const qint64 id = depot.runAlone(CartStatements::NextDocumentId().toLatin1()).first;
    depot.start(true);
    qint32 number = 1;
    const BareSession::Result counter =
        depot.run(CartStatements::SeriesNumber(year, series).toLatin1());
    if (counter.rows > 0)
        number = static_cast<qint32>(counter.first) + 1;
    else
        depot.run(CartStatements::InsertSeries(year, series).toLatin1());
    if (depot.run(CartStatements::NumberTaken(MeseInizioAnnoReg, year, series, number).toLatin1())
            .rows > 0)
        number =
            static_cast<qint32>(
                depot.run(CartStatements::HighestNumber(MeseInizioAnnoReg, year, series).toLatin1())
                    .first) +
            1;
    depot.run(CartStatements::StoreNumber(number, today, year, series).toLatin1());
    const CartStatements::DocumentHeader header{id,
                                                tipoDoc,
                                                series,
                                                number,
                                                today,
                                                controparte,
                                                kOrderCustomer.idCliente,
                                                kOrderCustomer.idAgente,
                                                today};
    depot.run(CartStatements::InsertHeader(header).toLatin1());
    for (const CartStatements::DocumentRow& row : rows)
        depot.run(CartStatements::InsertRow(id, row).toLatin1());
    depot.commit();
    QList<CartStatements::CartLine> listed;
    for (const CartStatements::DocumentRow& row : rows)
        listed.append({row.idArtDep, row.quantity});
    for (const QString& statement :
         CartStatements::DeleteOrderedRows(kOrderCustomer.idCliLib, listed))
        central.runAlone(statement.toLatin1());
    return static_cast<qsizetype>(rows.size());
}

int run(const Options& options) {
    print(u"Starting a Firebird server and making a catalogue of %1 articles..."_s.arg(
        options.articles));
    FirebirdServer server;
    const KitDatabases kit = KitDatabases::createOnServer(server, options.articles);
    const QString password = server.password();

    // The program's side: its connections and the flows the main window drives.
    Databases db;
    db.DbTravilo.setParams({kit.central, u"SYSDBA"_s, password, {}, kCharSet, 3});
    db.DbDep.setParams({kit.depot, u"SYSDBA"_s, password, u"UTENTE"_s, kCharSet, 3});
    // The grid's model, as the window shows the listing: the page query leaves the blobs on the
    // server, the rows shown read theirs after it.
    ArticleBlobs blobs(db.DbTravilo);
    ConfigurePageQuery(db.QArtGen);
    ArticleTableModel model(db.QArtGen, db.MDArtGen);
    model.setBlobs(&blobs);
    ArticleSearch search(db.QSrv, db.QArtGen);
    search.SetCustomer(kIdCliente);
    search.SetCartMode(true);
    CartReview review(db.MDArtGen, db.QSrv);
    const QTemporaryDir orderedCart;
    OrderSubmission order(db, orderedCart.filePath(u"bench_cart.Carrello"_s));
    const DataSet& QArtGen = db.QArtGen;
    QuietNotices notices;
    NoticeSink* const previous = setNoticeSink(&notices);

    BareSession central(kit.central, u"SYSDBA"_s, password, {}, kCharSet);
    // The listing's yardstick reads every picture of the listing to its last segment.
    BareConnection listingBare(kit.central, u"SYSDBA"_s, password, kCharSet);
    BareSession depot(kit.depot, u"SYSDBA"_s, password, u"UTENTE"_s, kCharSet);
    central.runAlone(CartStatements::DeleteCart(kIdCliLib).toLatin1());
    central.runAlone(u"INSERT INTO CliLib_CarrelloArt (IdCliLib, IdArtDep, Quantita) SELECT FIRST "
                     u"%1 %2, IdArtDep, 2 FROM ArtGen ORDER BY ID"_s.arg(kCartArticles)
                         .arg(kIdCliLib)
                         .toLatin1());

    std::vector<SideBySide> results;
    const QByteArray owner = ArticleQuery::CartOwnerStatement(kIdCliente).toLatin1();
    const QByteArray listing =
        ArticleQuery::CartListStatement({}, kIdCliLib, kIdCliente).toLatin1();
    const QByteArray total = ArticleQuery::CartTotalStatement(kIdCliLib, kIdCliente).toLatin1();
    double shownTotal = 0.0;
    results.push_back(compareSideBySide(
        u"cart listing and total, %1 articles"_s.arg(kCartArticles), options.repeat,
        [&] {
            search.LookUpCartOwner();
            search.OpenPage(kCartArticles);
            readShownBlobs(model, blobs, kShownRows);
            shownTotal = search.CartTotal();
            return QArtGen.recordCount();
        },
        [&] {
            listingBare.fetch(owner);
            const qint64 rows = listingBare.fetch(listing).rows;
            listingBare.fetch(total);
            return static_cast<qsizetype>(rows);
        }));

    // The rows of the order as the review table holds them after the first press.
    std::vector<CartStatements::DocumentRow> rows;
    for (qsizetype r = 0; r < QArtGen.recordCount(); ++r) {
        const DataSet::Row& values = QArtGen.row(r);
        rows.push_back({values[QArtGen.fieldIndex(u"IDARTDEP"_s)].toLongLong(),
                        static_cast<qint32>(r + 1),
                        values[QArtGen.fieldIndex(u"DESCRIZIONE"_s)].toString(),
                        values[QArtGen.fieldIndex(u"QUANTITA"_s)].toLongLong(),
                        values[QArtGen.fieldIndex(u"PREZZODEPOSITO"_s)].toDouble(), false});
    }
    OpenQuery(db.QDep, CartStatements::Causale(CartStatements::kOrderCausale));
    const QString series = db.QDep.asString(u"SerieDoc"_s);
    const auto tipoDoc = static_cast<qint16>(db.QDep.asInteger(u"TipoDoc"_s));
    const auto controparte = static_cast<qint16>(db.QDep.asInteger(u"Controparte"_s));
    int retries = 0;
    results.push_back(compareSideBySide(
        u"order submission, %1 rows"_s.arg(kCartArticles), options.repeat,
        [&] {
            review.Begin(QArtGen, kIdCliente);
            const OrderSubmission::Run submission = order.Begin();
            const SubmittedOrder written =
                order.Submit(submission, review, kOrderCustomer, QDate::currentDate());
            retries += written.retries;
            return static_cast<qsizetype>(written.rows);
        },
        [&] { return bareSubmission(depot, central, series, tipoDoc, controparte, rows); }));

    setNoticeSink(previous);
    print(QString());
    printTable(results);
    print(u"Cart total shown: %1; rounds lost to other clients: %2"_s.arg(fixed(shownTotal, 2))
              .arg(retries));
    return 0;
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
