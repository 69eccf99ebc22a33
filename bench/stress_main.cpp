// Many clients sending their orders at the same moment in one numbering series: each client is a
// customer with a cart of its own on the central server, and its submission runs on connections
// of its own in a thread of its own, through the program's order submission (the claim of its
// cart rows, then the document), against a private Firebird server on loopback. Prints the time
// taken and, last, what the depot and the carts hold afterwards. A submission that wrote no
// document counts as a failure, and any failure makes the exit status 1.
//
//   bench_stress [--submissions N] [--rows N]

#include "Figures.h"
#include "cart/CartReview.h"
#include "cart/OrderSubmission.h"
#include "catalogue/ArticleFields.h"
#include "data/CentralDatabase.h"
#include "data/Databases.h"
#include "data/DbErrors.h"
#include "data/Notices.h"
#include "support/Await.h"
#include "support/FirebirdServer.h"
#include "support/KitDatabases.h"

#include <QCoreApplication>
#include <QMutex>
#include <QSet>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <latch>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

struct Options {
    int submissions = 50;
    int rows = 5;
};

const QString kCharSet = u"ISO8859_1"_s;

Options parseOptions(const QStringList& arguments) {
    Options options;
    parseIntOptions(arguments,
                    {
                        {u"--submissions"_s, &options.submissions},
                        {u"--rows"_s, &options.rows},
                    },
                    "bench_stress");
    return options;
}

// Notices of all the threads; anything but "Ordine confermato" is printed.
class ThreadNotices : public NoticeSink {
public:
    QCoro::Task<bool> notify(NoticeKind kind, QString text) override {
        if (kind != NoticeKind::Info) {
            const QMutexLocker lock(&m_mutex);
            print(u"notice: "_s + text);
        }
        co_return false;
    }

private:
    QMutex m_mutex;
};

DataSet depotRows(const fb::ConnectionParams& params, const QString& sql) {
    DepotDatabase depot;
    depot.setParams(params);
    DataSet rows;
    Await(depot.openAsync(sql, rows));
    depot.close();
    return rows;
}

// Client `client` is a customer of its own with a cart of its own: the cart owner key and the
// customer's ID.
qint64 cartOwnerOf(int client) {
    return 100000 + client;
}
qint64 customerOf(int client) {
    return 90000 + client;
}

// Puts the rows each client will order into its own cart on the central server, as a session
// does before its review: `rows` articles, each with the client's number + 1 pieces. Without
// them every claim would find nothing to take, and nothing would be written.
void fillCarts(const fb::ConnectionParams& params, int clients, int rows) {
    CentralDatabase central;
    central.setParams(params);
    for (int i = 0; i < clients; ++i) {
        QString block =
            u"EXECUTE BLOCK AS\nBEGIN\n"_s +
            u"INSERT INTO CliLib (ID, IdClienteLib) VALUES(%1, %2);\n"_s.arg(cartOwnerOf(i))
                .arg(customerOf(i));
        for (int r = 0; r < rows; ++r)
            block += u"INSERT INTO CliLib_CarrelloArt (IdCliLib, IdArtDep, Quantita) "
                     u"VALUES(%1, %2, %3);\n"_s.arg(cartOwnerOf(i))
                         .arg(r + 1)
                         .arg(i + 1);
        Await(central.executeAsync(block + u"END"_s));
    }
    central.disconnect();
}

// How many rows the clients' carts still hold.
qint64 rowsLeftInCarts(const fb::ConnectionParams& params, int clients) {
    CentralDatabase central;
    central.setParams(params);
    DataSet left;
    Await(central.readAsync(u"SELECT COUNT(*) FROM CliLib_CarrelloArt WHERE IdCliLib BETWEEN %1 "
                            u"AND %2"_s.arg(cartOwnerOf(0))
                                .arg(cartOwnerOf(clients - 1)),
                            left));
    central.disconnect();
    return left.row(0).at(0).toLongLong();
}

int run(const Options& options) {
    FirebirdServer server;
    const KitDatabases kit = KitDatabases::createOnServer(server, 100);
    const fb::ConnectionParams central{kit.central, u"SYSDBA"_s, server.password(),
                                       {},          kCharSet,    3};
    const fb::ConnectionParams depot{kit.depot,   u"SYSDBA"_s, server.password(),
                                     u"UTENTE"_s, kCharSet,    3};
    ThreadNotices notices;
    // Each client's orders wait for their cart's deletion in a file of its own.
    const QTemporaryDir orderedCarts;

    const int clients = options.submissions;
    fillCarts(central, clients, options.rows);
    std::latch ready(clients + 1);
    std::atomic<int> failures = 0;
    std::atomic<int> retries = 0;
    std::vector<qint64> documents(static_cast<std::size_t>(clients), 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i) {
        threads.emplace_back([&, i] {
            Databases db;
            db.DbTravilo.setParams(central);
            db.DbDep.setParams(depot);
            db.tellThrough(notices);
            // The cart listing the review starts from: the client's cart as the server holds it.
            DataSet listing;
            listing.setFieldDefs(MDArtGenFieldDefs());
            listing.open();
            for (int r = 0; r < options.rows; ++r) {
                DataSet::Row row(listing.fields().size());
                row[listing.fieldIndex(u"ID"_s)] = r + 1;
                row[listing.fieldIndex(u"IDARTDEP"_s)] = r + 1;
                row[listing.fieldIndex(u"DESCRIZIONE"_s)] = u"Articolo %1"_s.arg(r + 1);
                row[listing.fieldIndex(u"QUANTITA"_s)] = i + 1;
                row[listing.fieldIndex(u"PREZZODEPOSITO"_s)] = 1.25;
                listing.appendRow(row);
            }
            CartReview review(notices, db.MDArtGen, db.QSrv);
            review.Begin(listing);
            OrderSubmission order(notices, db,
                                  orderedCarts.filePath(u"client%1.Carrello"_s.arg(i)));
            // Connected before the start, so that the submissions meet at the counter.
            Await(db.DbDep.connectAsync());
            Await(db.DbTravilo.connectAsync());
            ready.arrive_and_wait();
            try {
                const OrderSubmission::Run submission = order.Begin();
                const SubmittedOrder written = Await(order.Submit(
                    submission, review, {customerOf(i), 0, cartOwnerOf(i)}, QDate::currentDate()));
                documents[static_cast<std::size_t>(i)] = written.documentId;
                retries += written.retries;
                // A claim refused, or anything else that wrote no document, is no order sent.
                if (written.documentId == 0 || written.cartChanged || written.writtenBefore)
                    ++failures;
            } catch (...) {
                ++failures;
            }
        });
    }
    ready.arrive_and_wait();
    const auto start = std::chrono::steady_clock::now();
    for (std::thread& thread : threads)
        thread.join();
    const std::chrono::duration<double, std::milli> taken =
        std::chrono::steady_clock::now() - start;

    QStringList ids;
    for (qint64 id : documents) {
        if (id != 0)
            ids << QString::number(id);
    }
    int written = 0;
    int withoutRows = 0;
    QSet<qint64> numbers;
    if (!ids.isEmpty()) {
        const DataSet rows = depotRows(
            depot, u"SELECT NumDoc, (SELECT COUNT(*) FROM RDoc WHERE IdTDoc=TDoc.ID) AS RowCount "
                   u"FROM TDoc WHERE ID IN ("_s +
                       ids.join(u", "_s) + u")"_s);
        written = static_cast<int>(rows.recordCount());
        for (qsizetype r = 0; r < rows.recordCount(); ++r) {
            numbers.insert(rows.row(r).at(0).toLongLong());
            if (rows.row(r).at(1).toLongLong() == 0)
                ++withoutRows;
        }
    }
    print(u"%1 simultaneous submissions of %2 rows in one series: %3 ms in all"_s.arg(clients)
              .arg(options.rows)
              .arg(QString::number(taken.count(), 'f', 0)));
    print(u"submissions %1, documents %2, distinct numbers %3, retries %4, failures %5, without "
          u"rows %6, cart rows left %7"_s.arg(clients)
              .arg(written)
              .arg(numbers.size())
              .arg(retries.load())
              .arg(failures.load())
              .arg(withoutRows)
              .arg(rowsLeftInCarts(central, clients)));
    return failures.load() == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    try {
        return run(parseOptions(QCoreApplication::arguments()));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_stress: %s\n", e.what());
    }
    return 1;
}
