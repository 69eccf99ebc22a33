#include "ShopConnections.h"
#include "cart/CartReview.h"
#include "cart/CartStatements.h"
#include "cart/OrderHistory.h"
#include "cart/OrderSubmission.h"
#include "catalogue/ArticleFields.h"
#include "data/DbErrors.h"
#include "data/Waiting.h"
#include "support/Await.h"
#include "support/RecordedNotices.h"
#include "support/SilenceLimit.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <array>
#include <atomic>
#include <future>
#include <latch>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// A row of the cart listing as the review takes it.
struct Line {
    qint64 idArtDep;
    QString description;
    int quantity;
    double price;
};

// Starts `review` with a listing of `lines` for customer 1001.
void fillReview(CartReview& review, const QList<Line>& lines) {
    DataSet listing;
    listing.setFieldDefs(MDArtGenFieldDefs());
    listing.open();
    const auto at = [&listing](const QString& name) { return listing.fieldIndex(name); };
    for (const Line& line : lines) {
        DataSet::Row row(listing.fields().size());
        row[at(u"BARCODE"_s)] = u""_s;
        row[at(u"ID"_s)] = line.idArtDep;
        row[at(u"IDARTDEP"_s)] = line.idArtDep;
        row[at(u"DESCRIZIONE"_s)] = line.description;
        row[at(u"QUANTITA"_s)] = line.quantity;
        row[at(u"PREZZODEPOSITO"_s)] = line.price;
        listing.appendRow(row);
    }
    if (!review.Begin(listing))
        qFatal("the review did not start");
}

// Notices from several threads at once.
class CountedNotices : public NoticeSink {
public:
    CountedNotices() = default;
    CountedNotices(const CountedNotices&) = delete;
    CountedNotices& operator=(const CountedNotices&) = delete;

    QCoro::Task<bool> notify(NoticeKind kind, QString text) override {
        const QMutexLocker lock(&m_mutex);
        texts << text;
        if (kind != NoticeKind::Info)
            ++problems;
        co_return false;
    }

    QMutex m_mutex;
    QStringList texts;
    int problems = 0;
};

// The notice of a written order names its number as the history writes it: series/number.
bool isConfirmed(const QString& notice) {
    return QRegularExpression(u"^Ordine confermato: n\\. \\S+/\\d+$"_s).match(notice).hasMatch();
}
bool confirmedOnly(const QStringList& notices) {
    return notices.size() == 1 && isConfirmed(notices.constFirst());
}
const QString kMissingCausale = u"Causale \"ORC\" non trovata della tabella delle causali sul "
                                u"server Quellan (Contattare l'assistenza)!"_s;

} // namespace

// The order document on the depot: its numbering, header and rows, what happens when other
// clients submit at the same moment, when the server dies half-way, when the button is pressed
// twice, and what the order takes out of the server cart: the listed rows, once, even when the
// deletion fails or the program ends before it.
class tst_OrderSubmission : public QObject {
    Q_OBJECT

    static constexpr qint64 kCartOwner = 5001; // the cart of customer 1001 in the kit
    const OrderCustomer m_customer{1001, 0, kCartOwner};
    const QDate m_delivery{2020, 1, 2}; // a past date is accepted as the user picked it

    std::unique_ptr<CartServer> m_server;
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<ShopConnections> m_shop;
    // What the connections and the flows tell; it outlives connections made anew within a test.
    RecordedNotices m_notices;
    std::unique_ptr<CartReview> m_review;
    std::unique_ptr<OrderSubmission> m_order;

    QString orderedCartPath() const { return m_folder->filePath(u"shop.Carrello"_s); }
    bool orderedCartWaits() const { return QFile::exists(orderedCartPath()); }

    SubmittedOrder submit(QDate today, const OrderCustomer& customer) {
        const OrderSubmission::Run run = m_order->Begin();
        return Await(m_order->Submit(run, *m_review, customer, m_delivery, today));
    }
    SubmittedOrder submit(QDate today) { return submit(today, m_customer); }

    enum Stop { ServerLost, ProgramEnds };
    void refuseCartDeletion(bool refuse) {
        if (refuse) {
            m_server->central(u"CREATE EXCEPTION TestNoDelete 'no delete'"_s);
            m_server->central(u"CREATE TRIGGER TestNoDelete FOR CliLib_CarrelloArt BEFORE DELETE "
                              u"AS BEGIN EXCEPTION TestNoDelete; END"_s);
        } else {
            m_server->central(u"DROP TRIGGER TestNoDelete"_s);
            m_server->central(u"DROP EXCEPTION TestNoDelete"_s);
        }
    }

    DataSet depot(const QString& sql) { return m_server->depot(sql); }
    qint64 depotCount(const QString& sql) { return depot(sql).row(0).at(0).toLongLong(); }
    qint64 documentsOf(int year) {
        return depotCount(u"SELECT COUNT(*) FROM TDoc WHERE EXTRACT(YEAR FROM DataReg)="_s +
                          QString::number(year));
    }
    qint64 cartRows() {
        return m_server->central(u"SELECT COUNT(*) FROM CliLib_CarrelloArt WHERE IdCliLib=5001"_s)
            .asInteger(u"COUNT"_s);
    }
    // The cart of owner 5001 as "IdArtDep:Quantita" in article order.
    QStringList cart() {
        const DataSet rows =
            m_server->central(u"SELECT IdArtDep, Quantita FROM "
                              u"CliLib_CarrelloArt WHERE IdCliLib=5001 ORDER BY 1"_s);
        QStringList stored;
        for (qsizetype r = 0; r < rows.recordCount(); ++r)
            stored << rows.row(r).at(0).toString() + u':' + rows.row(r).at(1).toString();
        return stored;
    }
    void fillCart() {
        m_server->central(u"DELETE FROM CliLib_CarrelloArt WHERE IdCliLib=5001"_s);
        m_server->central(u"INSERT INTO CliLib_CarrelloArt VALUES(5001, 11, 2)"_s);
        m_server->central(u"INSERT INTO CliLib_CarrelloArt VALUES(5001, 12, 3)"_s);
    }
    // The server cart of `owner` holds `lines` and nothing else.
    void putInCart(qint64 owner, const QList<Line>& lines) {
        m_server->central(u"DELETE FROM CliLib_CarrelloArt WHERE IdCliLib=%1"_s.arg(owner));
        // A block holds at most 255 statements on one table.
        for (qsizetype next = 0; next < lines.size(); next += 200) {
            QString block = u"EXECUTE BLOCK AS BEGIN"_s;
            for (const Line& line : lines.mid(next, 200))
                block += u" INSERT INTO CliLib_CarrelloArt VALUES(%1, %2, %3);"_s.arg(owner)
                             .arg(line.idArtDep)
                             .arg(line.quantity);
            m_server->central(block + u" END"_s);
        }
    }
    // The cart of customer 1001 holds `lines`, and the review lists them.
    void listCart(const QList<Line>& lines) {
        putInCart(kCartOwner, lines);
        fillReview(*m_review, lines);
    }
    const QList<Line> m_lines{{11, u"Penna"_s, 2, 1.5}, {12, u"Matita"_s, 3, 0.5}};
    void setCounter(int year, int number) {
        depot(u"INSERT INTO SerieDocumenti (Anno, Serie, Numero, Descrizione) VALUES (%1, 'W', "
              u"%2, 'Test')"_s.arg(year)
                  .arg(number));
    }
    qint64 newDocumentId() {
        return depotCount(u"SELECT GEN_ID(GEN_TDoc_ID, 1) FROM RDB$DATABASE"_s);
    }
    void addDocument(int year, int number, qint64 id) {
        depot(u"INSERT INTO TDoc (ID, Codcausale, TipoDoc, SerieDoc, NumDoc, DataDoc, DataReg, "
              u"NumerazioneAutomatica) VALUES (%3, 'ORC', 1, 'W', %2, '%1-06-01', '%1-06-01', "
              u"'T')"_s.arg(year)
                  .arg(number)
                  .arg(id));
    }
    // Another session of the same customer, on another computer: its own connections, its own
    // record file, its review of the cart as the test lists it.
    struct OtherSession {
        OtherSession(CartServer& server, const QList<Line>& lines)
            : shop(server), review(shop.notices, shop.MDArtGen, shop.QSrv),
              order(shop.notices, shop, folder.filePath(u"other.Carrello"_s)) {
            fillReview(review, lines);
        }
        SubmittedOrder submit(const OrderCustomer& customer, QDate delivery, QDate today) {
            const OrderSubmission::Run run = order.Begin();
            return Await(order.Submit(run, review, customer, delivery, today));
        }
        QTemporaryDir folder;
        ShopConnections shop;
        CartReview review;
        OrderSubmission order;
    };
    void addDocument(int year, int number) {
        depot(u"INSERT INTO TDoc (ID, Codcausale, TipoDoc, SerieDoc, NumDoc, DataDoc, DataReg, "
              u"NumerazioneAutomatica) VALUES (GEN_ID(GEN_TDoc_ID, 1), 'ORC', 1, 'W', %2, "
              u"'%1-06-01', '%1-06-01', 'T')"_s.arg(year)
                  .arg(number));
    }

    // A moment of a submission, held by the server itself as a slow server holds it: a trigger
    // of the test's finds the statement or the commit that reaches the moment and keeps it
    // running, in a loop that ends once the test lets it go (or when the server stops or cancels
    // it). Meanwhile `act` runs on the test's side, from the event loop that the submission's
    // wait turns, as another client, the user or a failing machine would act: it kills or
    // freezes a server, writes as another client or stops the wait. The first statement or
    // commit to reach the moment is held, and only that one.
    class ServerHold {
    public:
        enum class Database { Central, Depot };
        // The moment is a row event, `rowEvent` ("TDoc BEFORE INSERT") with `condition` on its
        // row, or, with `transactionEvent` ("COMMIT", "START"), that event of a transaction in
        // which the row event happened: a row trigger marks the transaction (USER_TRANSACTION),
        // or its connection (USER_SESSION) to reach the connection's next transaction.
        struct Moment {
            QString rowEvent;
            QString condition = u"TRUE"_s;
            QString transactionEvent = {};
            QString markScope = u"USER_TRANSACTION"_s;
        };
        // `name` names the trigger and its sequences: two holds at once have names of their own.
        ServerHold(CartServer& server, Database database, Databases& program, Moment moment,
                   std::function<void(ServerHold&)> act, QString name = u"TestHold"_s)
            : m_server(server), m_database(database), m_program(program), m_name(std::move(name)),
              m_transactionHold(!moment.transactionEvent.isEmpty()), m_act(std::move(act)) {
            // Database triggers reach the connections made after them: the program's connect
            // again at their next statement.
            m_program.closeAll();
            for (const QString& sequence : sequences())
                run(u"CREATE SEQUENCE "_s + sequence);
            run(u"ALTER SEQUENCE %1Armed RESTART WITH 1"_s.arg(m_name));
            const QString hold =
                u"IF (GEN_ID(%1Armed, -1) = 0) THEN BEGIN Step = GEN_ID(%1Reached, "
                u"1); WHILE (GEN_ID(%1Released, 0) = 0) DO BEGIN END END"_s.arg(m_name);
            if (m_transactionHold) {
                run(u"CREATE TRIGGER %1Mark FOR %2 AS DECLARE Marked INTEGER; BEGIN IF (%3) THEN "
                    u"Marked = RDB$SET_CONTEXT('%4', '%1', '1'); END"_s.arg(
                        m_name, moment.rowEvent, moment.condition, moment.markScope));
                run(u"CREATE TRIGGER %1 ON TRANSACTION %2 AS DECLARE Step BIGINT; BEGIN IF "
                    u"(RDB$GET_CONTEXT('%3', '%1') IS NOT NULL) THEN BEGIN %4 END END"_s.arg(
                        m_name, moment.transactionEvent, moment.markScope, hold));
            } else {
                run(u"CREATE TRIGGER %1 FOR %2 AS DECLARE Step BIGINT; BEGIN IF (%3) THEN "
                    u"BEGIN %4 END END"_s.arg(m_name, moment.rowEvent, moment.condition, hold));
            }
            QObject::connect(&m_poll, &QTimer::timeout, [this] { look(); });
            m_poll.start(20);
        }
        // The program's connections go first: the server drops no trigger of a table in use.
        ~ServerHold() {
            m_poll.stop();
            m_program.closeAll();
            try {
                run(u"DROP TRIGGER "_s + m_name);
                if (m_transactionHold)
                    run(u"DROP TRIGGER %1Mark"_s.arg(m_name));
                for (const QString& sequence : sequences())
                    run(u"DROP SEQUENCE "_s + sequence);
            } catch (const std::exception& e) {
                qCritical("The test's hold stays on the server: %s", e.what());
            }
        }
        ServerHold(const ServerHold&) = delete;
        ServerHold& operator=(const ServerHold&) = delete;

        // Lets the held statement or commit go on.
        void release() { run(u"SELECT GEN_ID(%1Released, 1) FROM RDB$DATABASE"_s.arg(m_name)); }
        // Whether the server held the moment (and `act` ran).
        bool held() const { return m_acted; }

    private:
        DataSet run(const QString& sql) const {
            return m_database == Database::Central ? m_server.central(sql) : m_server.depot(sql);
        }
        void look() {
            // Each look reads the server in an event loop of its own, which turns this timer too.
            if (m_acted || m_looking)
                return;
            m_looking = true;
            const bool reached =
                run(u"SELECT GEN_ID(%1Reached, 0) FROM RDB$DATABASE"_s.arg(m_name)).row(0).at(0) !=
                0;
            m_looking = false;
            if (!reached)
                return;
            m_acted = true;
            m_poll.stop();
            m_act(*this);
        }

        QStringList sequences() const {
            return {m_name + u"Armed"_s, m_name + u"Reached"_s, m_name + u"Released"_s};
        }

        CartServer& m_server;
        const Database m_database;
        Databases& m_program;
        const QString m_name;
        const bool m_transactionHold;
        std::function<void(ServerHold&)> m_act;
        QTimer m_poll;
        bool m_looking = false;
        bool m_acted = false;
    };
    using Held = ServerHold::Database;

    // The moments of a submission that the tests hold. The depot's writes of the document: its
    // header (the first block, once the number is decided, before the header is written) and
    // the row at position `position`.
    static ServerHold::Moment headerWritten() { return {u"TDoc BEFORE INSERT"_s}; }
    static ServerHold::Moment rowWritten(int position) {
        return {u"RDoc BEFORE INSERT"_s, u"NEW.Pos = %1"_s.arg(position)};
    }
    // The depot's commit of the document.
    static ServerHold::Moment documentCommitted() {
        return {u"TDoc AFTER INSERT"_s, u"TRUE"_s, u"COMMIT"_s};
    }
    // The central commit of the claim of the cart rows.
    static ServerHold::Moment claimCommitted() {
        return {u"CliLib_CarrelloArt AFTER DELETE"_s, u"TRUE"_s, u"COMMIT"_s};
    }
    // The start of the depot transaction that follows one in which a header was sent, written
    // or refused.
    static ServerHold::Moment nextRoundStarts() {
        return {u"TDoc BEFORE INSERT"_s, u"TRUE"_s, u"START"_s, u"USER_SESSION"_s};
    }

    // Another client writes document `number` once this submission has decided its number and
    // sends its header.
    std::unique_ptr<ServerHold> takeNumberOnce(int year, int number) {
        return std::make_unique<ServerHold>(*m_server, Held::Depot, *m_shop, headerWritten(),
                                            [this, year, number](ServerHold& hold) {
                                                addDocument(year, number);
                                                hold.release();
                                            });
    }

    // Records, for every row written to the numbering series and the document tables, the text
    // and the transaction of the statement that wrote it, as the depot received it. The record is
    // made in a transaction of its own, so that it also keeps what a rollback undid.
    class WriteWitness {
    public:
        WriteWitness(CartServer& server, Databases& program)
            : m_server(server), m_program(program) {
            m_server.depot(u"CREATE TABLE TestWriteLog (Id INTEGER GENERATED BY DEFAULT AS "
                           u"IDENTITY, Tbl VARCHAR(31), Tx BIGINT, Txt BLOB SUB_TYPE TEXT)"_s);
            for (const QString& table : kTables) {
                m_server.depot(
                    u"CREATE TRIGGER TestWriteLog_%1 FOR %1 AFTER INSERT OR UPDATE AS DECLARE "
                    u"VARIABLE Tx BIGINT; BEGIN Tx = CURRENT_TRANSACTION; IN AUTONOMOUS "
                    u"TRANSACTION DO INSERT INTO TestWriteLog (Tbl, Tx, Txt) SELECT '%1', :Tx, "
                    u"MON$SQL_TEXT FROM MON$STATEMENTS WHERE MON$ATTACHMENT_ID = "
                    u"CURRENT_CONNECTION AND MON$STATE = 1; END"_s.arg(table));
            }
        }
        // The program's connections go first: the server drops no trigger of a table in use.
        ~WriteWitness() {
            m_program.closeAll();
            try {
                for (const QString& table : kTables)
                    m_server.depot(u"DROP TRIGGER TestWriteLog_"_s + table);
                m_server.depot(u"DROP TABLE TestWriteLog"_s);
            } catch (const std::exception& e) {
                qCritical("The statement witness stays on the depot: %s", e.what());
            }
        }
        WriteWitness(const WriteWitness&) = delete;
        WriteWitness& operator=(const WriteWitness&) = delete;

        // The rows written, as "table" in order.
        QStringList tables() const { return column(1); }
        // The distinct statements that wrote, in the order they first wrote.
        QStringList statements() const {
            QStringList distinct;
            for (const QString& text : column(3)) {
                if (!distinct.contains(text))
                    distinct << text;
            }
            return distinct;
        }
        // The distinct transactions that wrote.
        QSet<qint64> transactions() const {
            QSet<qint64> distinct;
            for (const QString& tx : column(2))
                distinct.insert(tx.toLongLong());
            return distinct;
        }

    private:
        QStringList column(int c) const {
            const DataSet log =
                m_server.depot(u"SELECT Id, Tbl, Tx, Txt FROM TestWriteLog ORDER BY Id"_s);
            QStringList values;
            for (qsizetype r = 0; r < log.recordCount(); ++r)
                values << log.row(r).at(c).toString();
            return values;
        }

        inline static const QStringList kTables{u"SerieDocumenti"_s, u"TDoc"_s, u"RDoc"_s};
        CartServer& m_server;
        Databases& m_program;
    };

    // A review of `count` rows with descriptions of `length` characters, articles 1 to count.
    void fillLongReview(int count, int length) {
        QList<Line> lines;
        for (int i = 1; i <= count; ++i)
            lines.append({i, u"ARTICOLO %1 "_s.arg(i).leftJustified(length, u'X'), 1, 2.0});
        listCart(lines);
    }

private Q_SLOTS:
    void initTestCase() { m_server = std::make_unique<CartServer>(30, CartServer::Apart); }

    void init() {
        m_folder = std::make_unique<QTemporaryDir>();
        m_shop = std::make_unique<ShopConnections>(*m_server);
        m_shop->tellThrough(m_notices);
        m_review = std::make_unique<CartReview>(m_notices, m_shop->MDArtGen, m_shop->QSrv);
        m_order = std::make_unique<OrderSubmission>(m_notices, *m_shop, orderedCartPath());
        listCart(m_lines);
    }

    void cleanup() {
        m_order.reset();
        m_review.reset();
        m_shop.reset();
        m_folder.reset();
    }

    void proposedDeliveryDate_data() {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QDate>("proposed");
        QTest::newRow("13:59") << QDateTime({2026, 3, 10}, {13, 59, 59}) << QDate(2026, 3, 10);
        QTest::newRow("14:00") << QDateTime({2026, 3, 10}, {14, 0}) << QDate(2026, 3, 11);
        QTest::newRow("midnight") << QDateTime({2026, 3, 10}, {0, 0}) << QDate(2026, 3, 10);
        QTest::newRow("23:59 on New Year's Eve")
            << QDateTime({2026, 12, 31}, {23, 59}) << QDate(2027, 1, 1);
    }
    void proposedDeliveryDate() {
        QFETCH(QDateTime, now);
        QFETCH(QDate, proposed);
        QCOMPARE(OrderSubmission::ProposedDeliveryDate(now), proposed);
    }

    // What the main window and the notice say of an order: the number as the history writes it
    // (series/number) when the causale numbers the documents, the date, and no more than that it
    // went for one an earlier press wrote.
    void orderSentText_data() {
        QTest::addColumn<qint32>("number");
        QTest::addColumn<QString>("series");
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("notice");
        const QDate day(2026, 12, 13);
        QTest::newRow("numbered") << 42 << u"OC"_s << day
                                  << u"Ordine n. OC/42 del 13/12/2026 inviato"_s
                                  << u"Ordine confermato: n. OC/42"_s;
        QTest::newRow("series padded")
            << 7 << u"W    "_s << QDate(2027, 1, 2) << u"Ordine n. W/7 del 02/01/2027 inviato"_s
            << u"Ordine confermato: n. W/7"_s;
        QTest::newRow("no series")
            << 42 << QString() << day << u"Ordine n. 42 del 13/12/2026 inviato"_s
            << u"Ordine confermato: n. 42"_s;
        QTest::newRow("not numbered")
            << 0 << u"OC"_s << day << u"Ordine del 13/12/2026 inviato"_s << u"Ordine confermato"_s;
        QTest::newRow("written before")
            << 0 << QString() << QDate() << u"Ordine inviato"_s << u"Ordine confermato"_s;
    }
    void orderSentText() {
        QFETCH(qint32, number);
        QFETCH(QString, series);
        QFETCH(QDate, date);
        QFETCH(QString, text);
        QFETCH(QString, notice);
        SubmittedOrder order;
        order.number = number;
        order.series = series;
        order.date = date;
        QCOMPARE(OrderSentText(order), text);
        QCOMPARE(OrderConfirmedText(order), notice);
        // The history writes the same number.
        if (number > 0)
            QVERIFY(notice.endsWith(OrderNumberText(number, series)));
    }

    void statementTexts_data() {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<QString>("text");
        CartStatements::DocumentHeader header{77, 1,    u"W"_s, 43,           {2026, 3, 10},
                                              1,  1001, 501,    {2026, 3, 11}};
        QTest::newRow("header")
            << CartStatements::InsertHeader(header)
            << u"INSERT INTO TDoc \r(ID, Codcausale, TipoDoc, SerieDoc, NumDoc,\rDataDoc, "
               u"DataReg, Controparte, IdControparte, IdAgente, Ordine_DataConsegna)\rVALUES(77, "
               u"'ORC', 1, 'W', 43, \r'03/10/2026', '03/10/2026', 1, 1001, 501, '03/11/2026')"_s;
        QTest::newRow("row")
            << CartStatements::InsertRow(77, {12, 2, u"L'uva"_s, 6, 12.5, true})
            << u"INSERT INTO RDoc (IdTDoc, IdArticolo, Pos, CodPdc, Descrizione, Quantita, "
               u"ImportoUnitInput, Omaggio) VALUES(\r77, 12, 2, '', 'L' || ASCII_CHAR(39) || "
               u"'uva', 6, 12.50000, 'T')"_s;
        QTest::newRow("causale") << CartStatements::Causale(u"ORC"_s)
                                 << u"SELECT SerieDoc, NumerazioneAutomatica, TipoIVA, "
                                    u"Controparte, TipoDoc FROM Causali WHERE Codice='ORC'"_s;
        QTest::newRow("generator") << CartStatements::NextDocumentId()
                                   << u"SELECT GEN_ID(GEN_TDoc_ID, 1) FROM RDB$DATABASE"_s;
        QTest::newRow("counter") << CartStatements::SeriesNumber(2026, u"W"_s)
                                 << u"SELECT Numero FROM SerieDocumenti WHERE Anno=2026 AND "
                                    u"Serie='W'"_s;
        QTest::newRow("new series")
            << CartStatements::InsertSeries(2026, u"W"_s)
            << u"INSERT INTO SerieDocumenti (Anno, Serie, Numero, Descrizione)\rVALUES(2026, "
               u"'W', 0, 'Ordini da Clienti');"_s;
        QTest::newRow("number taken")
            << CartStatements::NumberTaken(0, 2026, u"W"_s, 42)
            << u"SELECT ID FROM Tdoc WHERE F_AnnoReg(DataReg, 0) = 2026 AND Seriedoc='W' AND "
               u"Numdoc=42 AND Numerazioneautomatica='T'"_s;
        QTest::newRow("highest number")
            << CartStatements::HighestNumber(0, 2026, u"W"_s)
            << u"SELECT MAX(NumDoc) AS NumDoc FROM TDoc WHERE F_AnnoReg(DataReg, 0) = 2026 AND "
               u"Seriedoc='W' AND Numerazioneautomatica='T'"_s;
        QTest::newRow("store number")
            << CartStatements::StoreNumber(43, {2026, 3, 10}, 2026, u"W"_s)
            << u"UPDATE SerieDocumenti SET Numero=43, Data='03/10/2026' WHERE Anno=2026 AND "
               u"Serie='W'"_s;
        QTest::newRow("document written")
            << CartStatements::DocumentWritten(77) << u"SELECT ID FROM TDoc WHERE ID=77"_s;
        QTest::newRow("unit price")
            << CartStatements::UnitPrice(3, 1001, 12)
            << u"SELECT PrezzoVendita FROM CALCOLA_PrezzoArticoloQuellan(3, 1001, 12)"_s;
        QTest::newRow("ordered rows")
            << CartStatements::DeleteOrderedRows(5001, {{11, 2}, {12, 0}}).join(u'|')
            << u"DELETE FROM CliLib_CarrelloArt WHERE IdCliLib=5001 AND (Quantita<=0 OR "
               u"(IdArtDep=11 AND Quantita=2) OR (IdArtDep=12 AND Quantita=0))"_s;
        QTest::newRow("no ordered rows")
            << CartStatements::DeleteOrderedRows(5001, {}).join(u'|')
            << u"DELETE FROM CliLib_CarrelloArt WHERE IdCliLib=5001 AND (Quantita<=0)"_s;
    }
    void statementTexts() {
        QFETCH(QString, statement);
        QFETCH(QString, text);
        QCOMPARE(statement, text);
    }

    // The depot's one-row reads declare their columns ahead of the server's answer: each
    // declaration names the columns its statement gives, in their order, each a number or a
    // text as the server describes it.
    void oneRowColumns() {
        using namespace CartStatements;
        const QList<QPair<QString, QList<Field>>> reads{
            {Causale(kOrderCausale), CausaleRow()},
            {NextDocumentId(), NextDocumentIdRow()},
            {SeriesNumber(2026, u"W"_s), SeriesNumberRow()},
            {NumberTaken(0, 2026, u"W"_s, 42), NumberTakenRow()},
            {HighestNumber(0, 2026, u"W"_s), HighestNumberRow()}};
        for (const auto& [sql, row] : reads) {
            const QList<Field> described = depot(sql).fields();
            QCOMPARE(described.size(), row.size());
            for (qsizetype c = 0; c < row.size(); ++c) {
                QCOMPARE(described.at(c).name.toUpper(), row.at(c).name.toUpper());
                QCOMPARE(described.at(c).type, row.at(c).type);
            }
        }
    }

    // The writes of an order in blocks: every statement as it is and in its order, ended once,
    // each block within the server's length (counted in UTF-8) and its tables of one statement.
    void writeBlocks_data() {
        QTest::addColumn<QStringList>("statements");
        QTest::addColumn<int>("blocks");
        QTest::newRow("two") << QStringList{u"UPDATE A SET B=1"_s, u"INSERT INTO C\rVALUES(1);"_s}
                             << 1;
        QTest::newRow("one more than a block's tables")
            << QStringList(CartStatements::kStatementsPerBlock + 1, u"UPDATE A SET B=1"_s) << 2;
        QTest::newRow("100 of 1,000 characters")
            << QStringList(100, u"UPDATE A SET B='%1'"_s.arg(QString(980, u'X'))) << 2;
        QTest::newRow("100 of 1,000 characters of two bytes")
            << QStringList(100, u"UPDATE A SET B='%1'"_s.arg(QString(980, u'\u00C8'))) << 4;
    }
    void writeBlocks() {
        QFETCH(QStringList, statements);
        QFETCH(int, blocks);
        const QList<CartStatements::WriteBlock> written = CartStatements::WriteBlocks(statements);
        QCOMPARE(written.size(), blocks);
        QStringList inOrder;
        for (const CartStatements::WriteBlock& block : written) {
            QVERIFY(block.text.toUtf8().size() <= CartStatements::kBlockBytes);
            QVERIFY(block.statements.size() <= CartStatements::kStatementsPerBlock);
            QString body;
            for (const QString& statement : block.statements)
                body += statement + (statement.endsWith(u';') ? u"\n"_s : u";\n"_s);
            QCOMPARE(block.text, u"EXECUTE BLOCK AS\nBEGIN\n"_s + body + u"END"_s);
            inOrder << block.statements;
        }
        QCOMPARE(inOrder, statements);
    }

    // A failure inside a block names the statement on the line the server gives; a carriage
    // return breaks a line for the server, and so does a line feed, the pair counting once.
    void failingStatement_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("statement"); // empty: the whole block
        QTest::newRow("first") << u"violation of PRIMARY or UNIQUE KEY constraint\n-At block "
                                  u"line: 3, col: 1"_s
                               << u"S1"_s;
        QTest::newRow("second, on its first line")
            << u"-At block line: 4, col: 1"_s << u"S2\rmore\rlines"_s;
        QTest::newRow("second, on its last line")
            << u"-At block line: 6, col: 3"_s << u"S2\rmore\rlines"_s;
        QTest::newRow("third") << u"-At block line: 7, col: 1"_s << u"S3\r\n"_s;
        QTest::newRow("not compiled")
            << u"-Token unknown - line 5, column 2"_s << u"S2\rmore\rlines"_s;
        QTest::newRow("the block's end") << u"-At block line: 9, col: 1"_s << QString();
        QTest::newRow("no line") << u"connection lost to database"_s << QString();
    }
    void failingStatement() {
        QFETCH(QString, message);
        QFETCH(QString, statement);
        const QList<CartStatements::WriteBlock> blocks =
            CartStatements::WriteBlocks({u"S1"_s, u"S2\rmore\rlines"_s, u"S3\r\n"_s});
        QCOMPARE(blocks.size(), 1);
        QCOMPARE(CartStatements::FailingStatement(blocks[0], message),
                 statement.isEmpty() ? blocks[0].text : statement);
    }

    // The depot receives the writes of an order (the series row, the header, the rows) as one
    // statement whose body holds each of them with its text unchanged, in one transaction.
    void writesAsOneStatement_data() {
        QTest::addColumn<int>("year");
        QTest::addColumn<int>("counter"); // -1: no series row
        QTest::addColumn<QStringList>("tables");
        QTest::addColumn<QString>("seriesWrites");
        QTest::newRow("new series")
            << 2056 << -1
            << QStringList{u"SerieDocumenti"_s, u"SerieDocumenti"_s, u"TDoc"_s, u"RDoc"_s,
                           u"RDoc"_s}
            << u"INSERT INTO SerieDocumenti (Anno, Serie, Numero, Descrizione)\rVALUES(2056, 'W', "
               u"0, 'Ordini da Clienti');\nUPDATE SerieDocumenti SET Numero=1, Data='03/10/2056' "
               u"WHERE Anno=2056 AND Serie='W';\n"_s;
        QTest::newRow("counter 41")
            << 2057 << 41 << QStringList{u"SerieDocumenti"_s, u"TDoc"_s, u"RDoc"_s, u"RDoc"_s}
            << u"UPDATE SerieDocumenti SET Numero=42, Data='03/10/2057' WHERE Anno=2057 AND "
               u"Serie='W';\n"_s;
    }
    void writesAsOneStatement() {
        QFETCH(int, year);
        QFETCH(int, counter);
        QFETCH(QStringList, tables);
        QFETCH(QString, seriesWrites);
        if (counter >= 0)
            setCounter(year, counter);
        const WriteWitness witness(*m_server, *m_shop);
        RecordedNotices& notices = m_notices.cleared();
        const SubmittedOrder order = submit({year, 3, 10});
        QVERIFY(confirmedOnly(notices.texts(NoticeKind::Info)));

        const QString header =
            u"INSERT INTO TDoc \r(ID, Codcausale, TipoDoc, SerieDoc, NumDoc,\rDataDoc, DataReg, "
            u"Controparte, IdControparte, IdAgente, Ordine_DataConsegna)\rVALUES(%1, 'ORC', 1, "
            u"'W', %2, \r'03/10/%3', '03/10/%3', 1, 1001, 0, '01/02/2020');\n"_s
                .arg(order.documentId)
                .arg(order.number)
                .arg(year);
        const QString rows =
            u"INSERT INTO RDoc (IdTDoc, IdArticolo, Pos, CodPdc, Descrizione, Quantita, "
            u"ImportoUnitInput, Omaggio) VALUES(\r%1, 11, 1, '', 'Penna', 2, 1.50000, 'F');\n"
            u"INSERT INTO RDoc (IdTDoc, IdArticolo, Pos, CodPdc, Descrizione, Quantita, "
            u"ImportoUnitInput, Omaggio) VALUES(\r%1, 12, 2, '', 'Matita', 3, 0.50000, 'F');\n"_s
                .arg(order.documentId);
        QCOMPARE(witness.tables(), tables);
        QCOMPARE(witness.statements(), QStringList{u"EXECUTE BLOCK AS\nBEGIN\n"_s + seriesWrites +
                                                   header + rows + u"END"_s});
        QCOMPARE(witness.transactions().size(), 1);
    }

    // A long order's writes go in several blocks, each within the server's statement length, in
    // one transaction: every statement once, unchanged and in its order.
    void longOrder() {
        const int year = 2058;
        setCounter(year, 0);
        fillLongReview(300, 240);
        const WriteWitness witness(*m_server, *m_shop);
        const SubmittedOrder order = submit({year, 3, 10});
        QCOMPARE(order.rows, 300);

        QStringList expected{
            CartStatements::StoreNumber(1, {year, 3, 10}, year, u"W"_s),
            CartStatements::InsertHeader(
                {order.documentId, 1, u"W"_s, 1, {year, 3, 10}, 1, 1001, 0, m_delivery})};
        for (int i = 1; i <= 300; ++i) {
            expected << CartStatements::InsertRow(
                order.documentId,
                {i, i, u"ARTICOLO %1 "_s.arg(i).leftJustified(240, u'X'), 1, 2.0, false});
        }
        const QString start = u"EXECUTE BLOCK AS\nBEGIN\n"_s;
        const QString end = u";\nEND"_s;
        QStringList received;
        const QStringList blocks = witness.statements();
        QVERIFY(blocks.size() >= 2);
        for (const QString& block : blocks) {
            QVERIFY(block.toUtf8().size() <= CartStatements::kBlockBytes);
            QVERIFY(block.startsWith(start));
            QVERIFY(block.endsWith(end));
            received << block.sliced(start.size(), block.size() - start.size() - end.size())
                            .split(u";\n"_s);
        }
        QCOMPARE(received, expected);
        QCOMPARE(witness.transactions().size(), 1);
        const DataSet written =
            depot(u"SELECT COUNT(*) AS N, MIN(Pos) AS F, MAX(Pos) AS L FROM RDoc WHERE IdTDoc="_s +
                  QString::number(order.documentId));
        QCOMPARE(written.asInteger(u"N"_s), 300);
        QCOMPARE(written.asInteger(u"F"_s), 1);
        QCOMPARE(written.asInteger(u"L"_s), 300);
    }

    // The server dies between two blocks of a long order: nothing of the first block stays.
    void serverDiesBetweenBlocks() {
        const int year = 2059;
        setCounter(year, 10);
        fillLongReview(300, 240);
        // The last row goes in a block after the first.
        const ServerHold lastRow(*m_server, Held::Depot, *m_shop, rowWritten(300),
                                 [this](ServerHold&) { m_server->depotServer().kill(); });
        RecordedNotices& notices = m_notices.cleared();
        QVERIFY_THROWS_EXCEPTION(SilentAbort, submit({year, 3, 10}));
        QVERIFY(lastRow.held());
        QCOMPARE(notices.notices.size(), 1);
        QCOMPARE(notices.notices[0].kind, NoticeKind::Error);
        QVERIFY(!orderedCartWaits());
        QCOMPARE(m_shop->MDArtGen.recordCount(), 300);
        // The claimed rows are back in the cart.
        QCOMPARE(cartRows(), 300);

        m_server->depotServer().restart();
        QCOMPARE(documentsOf(year), 0);
        QCOMPARE(depotCount(u"SELECT COUNT(*) FROM RDoc WHERE NOT EXISTS (SELECT ID FROM TDoc "
                            u"WHERE TDoc.ID=RDoc.IdTDoc)"_s),
                 0);
        QCOMPARE(depotCount(u"SELECT Numero FROM SerieDocumenti WHERE Serie='W' AND Anno="_s +
                            QString::number(year)),
                 10);
    }

    // A write the server refuses is named in the error by its own statement, which is what goes
    // to the clipboard, and nothing of the document stays.
    void refusedWriteNamed() {
        const int year = 2060;
        setCounter(year, 0);
        const QString tooLong(260, u'L'); // RDoc.Descrizione holds 250
        listCart({{11, u"Penna"_s, 2, 1.5}, {12, tooLong, 3, 0.5}, {13, u"Gomma"_s, 1, 0.8}});
        RecordedNotices& notices = m_notices.cleared();
        QVERIFY_THROWS_EXCEPTION(SilentAbort, submit({year, 3, 10}));
        const qint64 documentId = depotCount(u"SELECT GEN_ID(GEN_TDoc_ID, 0) FROM RDB$DATABASE"_s);
        const QString refused =
            CartStatements::InsertRow(documentId, {12, 2, tooLong, 3, 0.5, false});
        QCOMPARE(notices.notices.size(), 1);
        QCOMPARE(notices.notices[0].kind, NoticeKind::Error);
        const QString& shown = notices.notices[0].text;
        QVERIFY2(shown.startsWith(u"Errore rilevato durante l'esecuzione SQL:\r"_s + refused),
                 qPrintable(shown));
        QVERIFY(!shown.contains(u"EXECUTE BLOCK"_s));
        QVERIFY(!shown.contains(u"INSERT INTO TDoc"_s));
        QCOMPARE(notices.copied, QStringList{refused + u"\r\n"_s});
        QCOMPARE(documentsOf(year), 0);
        QCOMPARE(depotCount(u"SELECT Numero FROM SerieDocumenti WHERE Serie='W' AND Anno="_s +
                            QString::number(year)),
                 0);
        QVERIFY(m_review->active());
    }

    // Each case numbers in a registration year of its own.
    void numbering_data() {
        QTest::addColumn<int>("year");
        QTest::addColumn<int>("counter"); // -1: no series row
        QTest::addColumn<QList<int>>("existing");
        QTest::addColumn<int>("number");
        QTest::newRow("no series row") << 2031 << -1 << QList<int>{} << 1;
        QTest::newRow("no series row, 1 taken") << 2032 << -1 << QList<int>{1, 5} << 6;
        QTest::newRow("counter 41, 42 taken") << 2033 << 41 << QList<int>{42} << 43;
        QTest::newRow("counter 41, 42 and 50 taken") << 2034 << 41 << QList<int>{42, 50} << 51;
        QTest::newRow("counter 41, 42 free") << 2035 << 41 << QList<int>{41, 60} << 42;
    }
    void numbering() {
        QFETCH(int, year);
        QFETCH(int, counter);
        QFETCH(QList<int>, existing);
        QFETCH(int, number);
        if (counter >= 0)
            setCounter(year, counter);
        for (int taken : existing)
            addDocument(year, taken);
        RecordedNotices& notices = m_notices.cleared();
        const QDate today(year, 3, 10);

        const SubmittedOrder order = submit(today);
        QCOMPARE(order.number, number);
        QCOMPARE(order.retries, 0);
        const DataSet header = depot(u"SELECT NumDoc, NumerazioneAutomatica FROM TDoc WHERE ID="_s +
                                     QString::number(order.documentId));
        QCOMPARE(header.asInteger(u"NumDoc"_s), number);
        QCOMPARE(header.asString(u"NumerazioneAutomatica"_s), u"T"_s);
        const DataSet series = depot(
            u"SELECT Numero, Data, Descrizione FROM SerieDocumenti WHERE Serie='W' AND Anno="_s +
            QString::number(year));
        QCOMPARE(series.recordCount(), 1);
        QCOMPARE(series.asInteger(u"Numero"_s), number);
        QCOMPARE(series.value(u"Data"_s).toDate(), today);
        QCOMPARE(series.asString(u"Descrizione"_s),
                 counter >= 0 ? u"Test"_s : u"Ordini da Clienti"_s);
        QCOMPARE(notices.notices.size(), 1);
        QVERIFY(isConfirmed(notices.notices[0].text));
    }

    // A causale that is not numbered automatically, exactly "T", leaves the series alone.
    void notNumbered_data() {
        QTest::addColumn<QString>("flag");
        QTest::addColumn<int>("year");
        QTest::newRow("F") << u"F"_s << 2036;
        QTest::newRow("t") << u"t"_s << 2037;
    }
    void notNumbered() {
        QFETCH(QString, flag);
        QFETCH(int, year);
        setCounter(year, 7);
        depot(u"UPDATE Causali SET NumerazioneAutomatica='"_s + flag + u"' WHERE Codice='ORC'"_s);
        SubmittedOrder order;
        const auto restore = qScopeGuard(
            [&] { depot(u"UPDATE Causali SET NumerazioneAutomatica='T' WHERE Codice='ORC'"_s); });
        order = submit({year, 3, 10});
        QCOMPARE(order.number, 0);
        QCOMPARE(
            depotCount(u"SELECT NumDoc FROM TDoc WHERE ID="_s + QString::number(order.documentId)),
            0);
        const DataSet series =
            depot(u"SELECT Numero, Data FROM SerieDocumenti WHERE Anno="_s + QString::number(year));
        QCOMPARE(series.asInteger(u"Numero"_s), 7);
        QVERIFY(series.isNull(u"Data"_s));
    }

    // A long cart is deleted a bounded number of rows at a time, every listed row once.
    void deletionInParts() {
        QList<CartStatements::CartLine> rows;
        for (qint64 r = 1; r <= 2 * CartStatements::kRowsPerDeletion + 1; ++r)
            rows.append({r, r + 1});
        const QStringList statements = CartStatements::DeleteOrderedRows(5001, rows);
        QCOMPARE(statements.size(), 3);
        qsizetype conditions = 0;
        for (const QString& statement : statements) {
            QVERIFY(statement.startsWith(
                u"DELETE FROM CliLib_CarrelloArt WHERE IdCliLib=5001 AND (Quantita<=0 OR "_s));
            conditions += statement.count(u"(IdArtDep="_s);
        }
        QCOMPARE(conditions, rows.size());
        QVERIFY(statements[1].contains(u" OR (IdArtDep=101 AND Quantita=102)"_s));
        QVERIFY(statements[2].endsWith(u" OR (IdArtDep=201 AND Quantita=202))"_s));
    }

    // Rows at 0 are skipped and take no position; the header carries the causale's values.
    void documentRows() {
        listCart({{11, u"L'uva passa"_s, 2, 12.5},
                  {12, u"Skipped"_s, 3, 3.0},
                  {13, u"Omaggio"_s, 5, 1.25}});
        DataSet& table = m_shop->MDArtGen;
        table.setRecNo(2);
        table.edit();
        table.setValue(u"Omaggio"_s, true);
        table.post();
        RecordedNotices& notices = m_notices.cleared();
        QVERIFY(Await(m_review->SetQuantity(1, 0, 1001)));
        const QDate today(2038, 3, 10);
        const SubmittedOrder order = submit(today);
        QCOMPARE(order.rows, 2);

        const DataSet header =
            depot(u"SELECT Codcausale, TipoDoc, SerieDoc, DataDoc, DataReg, Controparte, "
                  u"IdControparte, IdAgente, Ordine_DataConsegna FROM TDoc WHERE ID="_s +
                  QString::number(order.documentId));
        QCOMPARE(header.asString(u"Codcausale"_s), u"ORC"_s);
        QCOMPARE(header.asInteger(u"TipoDoc"_s), 1);
        QCOMPARE(header.asString(u"SerieDoc"_s), u"W"_s);
        QCOMPARE(header.value(u"DataDoc"_s).toDate(), today);
        QCOMPARE(header.value(u"DataReg"_s).toDate(), today);
        QCOMPARE(header.asInteger(u"Controparte"_s), 1);
        QCOMPARE(header.asInteger(u"IdControparte"_s), 1001);
        QCOMPARE(header.asInteger(u"IdAgente"_s), 0);
        QCOMPARE(header.value(u"Ordine_DataConsegna"_s).toDate(), m_delivery);

        const DataSet rows =
            depot(u"SELECT IdArticolo, Pos, CodPdc, Descrizione, Quantita, ImportoUnitInput, "
                  u"Omaggio FROM RDoc WHERE IdTDoc="_s +
                  QString::number(order.documentId) + u" ORDER BY Pos"_s);
        QCOMPARE(rows.recordCount(), 2);
        const QList<QVariantList> expected{
            {11, 1, u""_s, u"L'uva passa"_s, 2.0, 12.5, u"F"_s},
            {13, 2, u""_s, u"Omaggio"_s, 5.0, 1.25, u"T"_s},
        };
        for (qsizetype r = 0; r < 2; ++r) {
            for (qsizetype c = 0; c < expected[r].size(); ++c)
                QCOMPARE(rows.row(r).at(c).toString(), expected[r][c].toString());
        }

        QCOMPARE(cartRows(), 0);
        QVERIFY(!m_shop->MDArtGen.isOpen());
        QVERIFY(!orderedCartWaits());
        QCOMPARE(notices.notices.size(), 1);
        QVERIFY(isConfirmed(notices.notices[0].text));
    }

    void allRowsZero() {
        fillCart();
        RecordedNotices& notices = m_notices.cleared();
        QVERIFY(Await(m_review->SetQuantity(0, 0, 1001)));
        QVERIFY(Await(m_review->SetQuantity(1, 0, 1001)));
        const SubmittedOrder order = submit({2039, 3, 10});
        QCOMPARE(order.rows, 0);
        QCOMPARE(depotCount(u"SELECT COUNT(*) FROM TDoc WHERE ID="_s +
                            QString::number(order.documentId)),
                 1);
        QCOMPARE(depotCount(u"SELECT COUNT(*) FROM RDoc WHERE IdTDoc="_s +
                            QString::number(order.documentId)),
                 0);
        QCOMPARE(cartRows(), 0);
        QCOMPARE(notices.notices.size(), 1);
        QVERIFY(isConfirmed(notices.notices[0].text));
    }

    void customerAndAgent_data() {
        QTest::addColumn<qint64>("agent");
        QTest::newRow("customer's own order") << qint64(0);
        QTest::newRow("agent's order") << qint64(501);
    }
    void customerAndAgent() {
        QFETCH(qint64, agent);
        putInCart(5002, m_lines);
        const SubmittedOrder order = submit({2040, 3, 10}, {1002, agent, 5002});
        const DataSet header = depot(u"SELECT IdControparte, IdAgente FROM TDoc WHERE ID="_s +
                                     QString::number(order.documentId));
        QCOMPARE(header.asInteger(u"IdControparte"_s), 1002);
        QCOMPARE(header.asInteger(u"IdAgente"_s), agent);
    }

    void oneRunAtATime() {
        OrderSubmission::Run first = m_order->Begin();
        QVERIFY(first);
        QVERIFY(m_order->Busy());
        QVERIFY(!m_order->Begin());
        OrderSubmission other(m_notices, *m_shop, orderedCartPath());
        QVERIFY_THROWS_EXCEPTION(std::logic_error,
                                 Await(other.Submit(first, *m_review, m_customer, m_delivery)));
        {
            const OrderSubmission::Run moved = std::move(first);
            QVERIFY(moved);
            QVERIFY(!first);
        }
        QVERIFY(!m_order->Busy());
        QVERIFY(m_order->Begin());
    }

    // A second press let through by the first one's message processing writes nothing.
    void doublePress() {
        int presses = 0;
        int refused = 0;
        QList<SubmittedOrder> written;
        const QDate today(2041, 3, 10);
        const auto press = [&] {
            ++presses;
            const OrderSubmission::Run run = m_order->Begin();
            if (!run) {
                ++refused;
                return;
            }
            written << Await(m_order->Submit(run, *m_review, m_customer, m_delivery, today));
        };
        QTimer::singleShot(0, this, press);
        press();
        QCOMPARE(presses, 2);
        QCOMPARE(refused, 1);
        QCOMPARE(written.size(), 1);
        QCOMPARE(documentsOf(2041), 1);
    }

    // The records of orders' cart rows read back as written, large keys included, each apart
    // from the others: adding a record of another review keeps the first, adding one of the same
    // review replaces it, removing one leaves the rest, and the file goes with the last. A file
    // of the older one-record form still reads. A file that cannot be understood is reported and
    // keeps every cart from being reviewed or sent, as it may hold an order's rows.
    void orderedCartRecord() {
        const OrderedCartFile file(orderedCartPath());
        QCOMPARE(file.Read(), QList<OrderedCart>());
        const OrderedCart first{2147483647, 9000000000, {{11, 2}, {4000000000, 1}}, u"a"_s};
        const OrderedCart second{12, 5001, {{13, 1}}, u"b"_s, OrderedCart::Claim::Taken};
        const OrderedCart third{13, 5001, {{14, 1}}, u"c"_s, OrderedCart::Claim::Asked};
        file.Add(first);
        file.Add(second);
        file.Add(third);
        QCOMPARE(file.Read(), (QList<OrderedCart>{first, second, third}));
        file.Remove(u"c"_s);
        OrderedCart again = first;
        again.documentId = 77;
        file.Add(again);
        QCOMPARE(file.Read(), (QList<OrderedCart>{second, again}));
        file.Remove(u"b"_s);
        QCOMPARE(file.Read(), QList<OrderedCart>{again});
        file.Remove(u"nessuna"_s);
        QCOMPARE(file.Read(), QList<OrderedCart>{again});
        file.Remove(u"a"_s);
        QVERIFY(!orderedCartWaits());

        QFile older(orderedCartPath());
        QVERIFY(older.open(QIODevice::WriteOnly));
        older.write(
            R"({"Documento": 12, "IdCliLib": 5001, "Righe": [{"IdArtDep": 11, "Quantita": 2}]})");
        older.close();
        QCOMPARE(file.Read(), (QList<OrderedCart>{{12, 5001, {{11, 2}}, QString()}}));

        QFile damaged(orderedCartPath());
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        damaged.write("{\"Documento\": 12, \"Righe\": ");
        damaged.close();
        RecordedNotices& notices = m_notices.cleared();
        QVERIFY_THROWS_EXCEPTION(SilentAbort, Await(m_order->ClearOrderedCart()));
        QCOMPARE(notices.notices.size(), 1);
        QCOMPARE(notices.notices[0].kind, NoticeKind::Error);
        QVERIFY(notices.notices[0].text.contains(QDir::toNativeSeparators(orderedCartPath())));
        QVERIFY_THROWS_EXCEPTION(SilentAbort, submit({2055, 3, 10}));
        QCOMPARE(documentsOf(2055), 0);
        QVERIFY(orderedCartWaits());
    }

    // Two copies of the program share the record file. The record another copy's press left
    // (its depot commit's answer lost, its rows claimed) is never taken for this review's own:
    // this review is sent as an order of its own, and the other's record is settled by the
    // depot's answer, not dropped.
    void anotherCopysRecord() {
        const int year = 2065;
        const qint64 otherDocument = newDocumentId();
        addDocument(year, 1, otherDocument);
        OrderedCartFile(orderedCartPath())
            .Add({otherDocument,
                  kCartOwner,
                  {{11, 2}, {12, 3}},
                  u"altra copia"_s,
                  OrderedCart::Claim::Taken});
        listCart({{13, u"Gomma"_s, 1, 0.8}});

        RecordedNotices& notices = m_notices.cleared();
        const SubmittedOrder order = submit({year, 3, 10});
        QVERIFY(!order.writtenBefore);
        QVERIFY(order.documentId != otherDocument);
        QCOMPARE(order.rows, 1);
        QCOMPARE(documentsOf(year), 2);
        QCOMPARE(cart(), QStringList());
        QVERIFY(!orderedCartWaits());
        QVERIFY(confirmedOnly(notices.texts(NoticeKind::Info)));
    }

    // A copy of the program whose order is under way holds the record file's lock from its
    // record to the end of its commits: another copy that wants to settle the records waits for
    // it rather than take the record of a document not yet committed for one that never will be.
    void recordUnderWayLeftAlone() {
        const OrderedCartFile file(orderedCartPath());
        const qint64 unused =
            depotCount(u"SELECT GEN_ID(GEN_TDoc_ID, 0) FROM RDB$DATABASE"_s) + 1000;
        std::optional<OrderedCartFile::Lock> held(Await(OrderedCartFile::Lock::Take(file)));
        file.Add({unused, kCartOwner, {{13, 2}}, u"in corso"_s, OrderedCart::Claim::Taken});
        CountedNotices notices;
        std::future<OrderSubmission::Earlier> other =
            std::async(std::launch::async, [this, &notices] {
                ShopConnections shop(*m_server);
                shop.tellThrough(notices);
                OrderSubmission order(notices, shop, orderedCartPath());
                return Await(order.ClearOrderedCart()).outcome;
            });
        QCOMPARE(other.wait_for(std::chrono::milliseconds(800)), std::future_status::timeout);
        QCOMPARE(file.Read().size(), 1);
        held.reset();
        QCOMPARE(other.get(), OrderSubmission::Earlier::NotOrdered);
        QVERIFY(!orderedCartWaits());
        QCOMPARE(notices.texts, QStringList{kEarlierOrderNotWritten});
        // Not written: the claimed row is back in the cart.
        QCOMPARE(cart(), (QStringList{u"11:2"_s, u"12:3"_s, u"13:2"_s}));
    }

    // A wait for the record file's lock that lasts is shown as every wait is, with its stop, and
    // ends when the stop is pressed.
    void recordLockWaitShown() {
        const OrderedCartFile file(orderedCartPath());
        const std::optional<OrderedCartFile::Lock> held(Await(OrderedCartFile::Lock::Take(file)));
        struct Shown : Waiting::Observer {
            int begins = 0;
            int ends = 0;
            bool stoppable = false;
            void longWaitBegins(bool canStop) override {
                ++begins;
                stoppable = canStop;
                QTimer::singleShot(100, [] { Waiting::RequestStop(); });
            }
            void longWaitEnds() override { ++ends; }
        } shown;
        QVERIFY_THROWS_EXCEPTION(StoppedError, Await(OrderedCartFile::Lock::Take(file, &shown)));
        QCOMPARE(shown.begins, 1);
        QVERIFY(shown.stoppable);
        QCOMPARE(shown.ends, 1);
    }

    // A lock that cannot be made (a folder in the place of its file, which no copy of the
    // program wrote) is no lock another copy holds: it is told, with the file's name, instead of
    // being waited for to the end.
    void recordLockCannotBeMade() {
        const OrderedCartFile file(orderedCartPath());
        const QString lockPath = orderedCartPath() + u".lock"_s;
        QVERIFY(QDir().mkpath(lockPath));
        try {
            Await(OrderedCartFile::Lock::Take(file));
            QFAIL("a lock was taken over a folder");
        } catch (const AppError& error) {
            QVERIFY2(error.message().contains(QDir::toNativeSeparators(lockPath)),
                     qPrintable(error.message()));
            QVERIFY(error.message().startsWith(
                u"Impossibile creare il blocco del file dell'ordine in sospeso"_s));
        }
        QVERIFY(QDir().rmdir(lockPath));
    }

    // Waiting for the record file's lock that another copy holds, the window works and the stop
    // button ends the wait with the user's message; the record is left as it was.
    void recordLockWaitStopped() {
        const OrderedCartFile file(orderedCartPath());
        const OrderedCart other{77, kCartOwner, {{11, 2}}, u"altra copia"_s};
        file.Add(other);
        const std::optional<OrderedCartFile::Lock> held(Await(OrderedCartFile::Lock::Take(file)));
        int ticks = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&ticks] { ++ticks; });
        tick.start(10);
        QTimer::singleShot(500, [] { Waiting::RequestStop(); });
        RecordedNotices& notices = m_notices.cleared();
        QVERIFY_THROWS_EXCEPTION(StoppedByUser, Await(m_order->ClearOrderedCart()));
        QCOMPARE(notices.texts(NoticeKind::Warning),
                 QStringList{u"Operazione interrotta dall'utente."_s});
        QCOMPARE(notices.notices.size(), 1);
        QVERIFY2(ticks >= 20, qPrintable(QString::number(ticks)));
        QCOMPARE(file.Read(), QList<OrderedCart>{other});
        QCOMPARE(cart(), (QStringList{u"11:2"_s, u"12:3"_s}));
    }

    // The record of an order whose commit is still under way on the server (its answer lost,
    // the server slow to end it) is settled by that commit's end, not by what the depot shows
    // before it: the read waits, and finds the document once the commit is through.
    void recordOfACommitUnderWay() {
        const qint64 documentId = depotCount(u"SELECT GEN_ID(GEN_TDoc_ID, 1) FROM RDB$DATABASE"_s);
        OrderedCartFile(orderedCartPath()).Add({documentId, kCartOwner, {{11, 2}}, u"persa"_s});
        std::promise<void> inserted;
        std::promise<void> commit;
        std::thread other([&, go = commit.get_future()] {
            DepotDatabase depot;
            depot.setParams(m_server->depotParams());
            Await(depot.executeAsync(
                u"INSERT INTO TDoc (ID, Codcausale, TipoDoc, SerieDoc, NumDoc, DataDoc, "
                u"DataReg, NumerazioneAutomatica) VALUES (%1, 'ORC', 1, 'W', 0, "
                u"'2070-06-01', '2070-06-01', 'F')"_s.arg(documentId)));
            inserted.set_value();
            go.wait_for(std::chrono::seconds(30));
            Await(depot.commitAsync());
        });
        inserted.get_future().wait();
        QTimer::singleShot(1000, [&commit] { commit.set_value(); });
        RecordedNotices& notices = m_notices.cleared();
        const OrderSubmission::EarlierOrder earlier = Await(m_order->ClearOrderedCart());
        other.join();
        QCOMPARE(earlier.outcome, OrderSubmission::Earlier::Cleared);
        QCOMPARE(notices.texts(NoticeKind::Info), QStringList{kEarlierOrderWritten});
        QCOMPARE(cart(), QStringList{u"12:3"_s});
        QVERIFY(!orderedCartWaits());
    }

    // The order takes out of the server cart the rows the review listed, ordered or set to 0
    // there; a row another session of the same owner added after the listing stays, and so does
    // every other owner's cart. Rows at 0 hold nothing and go.
    void orderedRowsOnly() {
        listCart({{11, u"Penna"_s, 2, 1.5}, {12, u"Matita"_s, 3, 0.5}, {13, u"Gomma"_s, 1, 0.8}});
        QVERIFY(Await(m_review->SetQuantity(1, 0, 1001)));
        // Another session of the same cart, after the listing.
        m_server->central(u"INSERT INTO CliLib_CarrelloArt VALUES(5001, 14, 5)"_s);
        m_server->central(u"INSERT INTO CliLib_CarrelloArt VALUES(5001, 15, 0)"_s);
        m_server->central(u"INSERT INTO CliLib_CarrelloArt VALUES(5002, 11, 2)"_s);
        const auto restore = qScopeGuard(
            [this] { m_server->central(u"DELETE FROM CliLib_CarrelloArt WHERE IdCliLib=5002"_s); });
        RecordedNotices& notices = m_notices.cleared();
        const SubmittedOrder order = submit({2042, 3, 10});
        QCOMPARE(order.rows, 2);
        QCOMPARE(cart(), QStringList{u"14:5"_s});
        QCOMPARE(m_server->central(u"SELECT COUNT(*) FROM CliLib_CarrelloArt WHERE IdCliLib=5002"_s)
                     .asInteger(u"COUNT"_s),
                 1);
        QVERIFY(confirmedOnly(notices.texts(NoticeKind::Info)));
        QVERIFY(!orderedCartWaits());
    }

    // Two sessions of the same customer (two copies of the program in one folder) review the
    // same cart; then something happens to the listed rows and the second session presses: it
    // writes nothing, says why, keeps its review for the cart to be listed again, and leaves the
    // cart as the other session left it.
    void cartChangedElsewhere_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("cartAfter");
        QTest::newRow("sent by the other session") << QString() << QStringList();
        QTest::newRow("quantity changed")
            << u"UPDATE CliLib_CarrelloArt SET Quantita=4 WHERE IdCliLib=5001 AND IdArtDep=12"_s
            << QStringList{u"11:2"_s, u"12:4"_s};
        QTest::newRow("row taken out")
            << u"DELETE FROM CliLib_CarrelloArt WHERE IdCliLib=5001 AND IdArtDep=11"_s
            << QStringList{u"12:3"_s};
    }
    void cartChangedElsewhere() {
        QFETCH(QString, change);
        QFETCH(QStringList, cartAfter);
        const int year = 2062;
        ShopConnections other(*m_server);
        CartReview otherReview(other.notices, other.MDArtGen, other.QSrv);
        OrderSubmission otherOrder(other.notices, other, orderedCartPath());
        fillReview(otherReview, m_lines);
        RecordedNotices& notices = m_notices.cleared();
        const qint64 before = documentsOf(year);
        if (change.isEmpty()) {
            const OrderSubmission::Run run = otherOrder.Begin();
            QCOMPARE(
                Await(otherOrder.Submit(run, otherReview, m_customer, m_delivery, {year, 3, 10}))
                    .rows,
                2);
        } else {
            m_server->central(change);
        }
        QCOMPARE(documentsOf(year), before + (change.isEmpty() ? 1 : 0));
        notices.notices.clear();

        const SubmittedOrder order = submit({year, 3, 10});
        QVERIFY(order.cartChanged);
        QCOMPARE(order.documentId, 0);
        QCOMPARE(documentsOf(year), before + (change.isEmpty() ? 1 : 0));
        QCOMPARE(notices.texts(NoticeKind::Warning), QStringList{kCartChangedElsewhere});
        QCOMPARE(notices.notices.size(), 1);
        QCOMPARE(cart(), cartAfter);
        QVERIFY(m_review->active());
        QVERIFY(!orderedCartWaits());
        QVERIFY(!m_shop->DbTravilo.holding());
    }

    // Two sessions of one customer press at the same moment, each with the review of the same
    // cart, sharing the order record file: the cart is sent once, the other session is told that
    // the cart changed, and no record is left or lost.
    void racingSessions() {
        const int year = 2063;
        for (int round = 0; round < 5; ++round) {
            putInCart(kCartOwner, m_lines);
            CountedNotices notices;
            std::latch start(2);
            std::array<SubmittedOrder, 2> outcomes;
            std::atomic<int> failures = 0;
            std::vector<std::thread> sessions;
            for (std::size_t i = 0; i < outcomes.size(); ++i) {
                sessions.emplace_back([&, i] {
                    ShopConnections shop(*m_server);
                    shop.tellThrough(notices);
                    CartReview review(notices, shop.MDArtGen, shop.QSrv);
                    OrderSubmission order(notices, shop, orderedCartPath());
                    fillReview(review, m_lines);
                    start.arrive_and_wait();
                    try {
                        const OrderSubmission::Run run = order.Begin();
                        outcomes[i] =
                            Await(order.Submit(run, review, m_customer, m_delivery, {year, 3, 10}));
                    } catch (...) {
                        ++failures;
                    }
                });
            }
            for (std::thread& session : sessions)
                session.join();
            QCOMPARE(failures.load(), 0);
            QCOMPARE(outcomes[0].cartChanged + outcomes[1].cartChanged, 1);
            QCOMPARE(notices.texts.size(), 2);
            QVERIFY(std::any_of(notices.texts.cbegin(), notices.texts.cend(), isConfirmed));
            QVERIFY(notices.texts.contains(kCartChangedElsewhere));
            QCOMPARE(documentsOf(year), round + 1);
            QCOMPARE(cartRows(), 0);
            QVERIFY(!orderedCartWaits());
        }
    }

    // The central server refuses to give up the cart rows: nothing is written, the failure is
    // shown with the statement, and the cart and the review stay.
    void claimRefused() {
        const int year = 2064;
        refuseCartDeletion(true);
        const auto allow = qScopeGuard([this] { refuseCartDeletion(false); });
        RecordedNotices& notices = m_notices.cleared();
        QVERIFY_THROWS_EXCEPTION(SilentAbort, submit({year, 3, 10}));
        QCOMPARE(notices.texts(NoticeKind::Error).size(), 1);
        QVERIFY(
            notices.texts(NoticeKind::Error).at(0).contains(u"DELETE FROM CliLib_CarrelloArt"_s));
        QCOMPARE(documentsOf(year), 0);
        QCOMPARE(cart(), (QStringList{u"11:2"_s, u"12:3"_s}));
        QVERIFY(m_review->active());
        QVERIFY(!orderedCartWaits());
    }

    // Without the order causale nothing is written, not even the document ID taken, and both
    // connections are closed; the review stays for another press.
    void missingCausale() {
        fillCart();
        // The documents written so far keep theirs: their key to the causale goes for a while.
        depot(u"ALTER TABLE TDoc DROP CONSTRAINT FK_TDoc_Causali"_s);
        depot(u"UPDATE Causali SET Codice='ORX' WHERE Codice='ORC'"_s);
        const auto restore = qScopeGuard([this] {
            depot(u"UPDATE Causali SET Codice='ORC' WHERE Codice='ORX'"_s);
            depot(u"ALTER TABLE TDoc ADD CONSTRAINT FK_TDoc_Causali FOREIGN KEY (Codcausale) "
                  u"REFERENCES Causali (Codice)"_s);
        });
        const auto generator = [this] {
            return depotCount(u"SELECT GEN_ID(GEN_TDoc_ID, 0) FROM RDB$DATABASE"_s);
        };
        const qint64 generatorBefore = generator();
        const qint64 documentsBefore = depotCount(u"SELECT COUNT(*) FROM TDoc"_s);
        const qint64 seriesBefore = depotCount(u"SELECT COUNT(*) FROM SerieDocumenti"_s);
        Await(m_shop->DbDep.connectAsync());
        Await(m_shop->DbTravilo.connectAsync());
        RecordedNotices& notices = m_notices.cleared();
        QVERIFY_THROWS_EXCEPTION(SilentAbort, submit({2047, 3, 10}));
        QCOMPARE(notices.notices.size(), 1);
        QCOMPARE(notices.notices[0].kind, NoticeKind::Warning);
        QCOMPARE(notices.notices[0].text, kMissingCausale);
        QVERIFY(!m_shop->DbDep.connected());
        QVERIFY(!m_shop->DbTravilo.connected());
        QCOMPARE(generator(), generatorBefore);
        QCOMPARE(depotCount(u"SELECT COUNT(*) FROM TDoc"_s), documentsBefore);
        QCOMPARE(depotCount(u"SELECT COUNT(*) FROM SerieDocumenti"_s), seriesBefore);
        QCOMPARE(cartRows(), 2);
        QVERIFY(!orderedCartWaits());
        QVERIFY(m_review->active());
        QCOMPARE(m_shop->MDArtGen.recordCount(), 2);
    }

    // The central server is lost as the claim's commit is asked for, so whether the rows left the
    // cart cannot be known: nothing is written, the user is told to check the cart, and nothing
    // waits. The rows are back (the claim never committed); another session on another computer
    // sends them, and this session's next press finds the cart changed: one document in all.
    void centralLostAtTheClaimCommit() {
        const int year = 2048;
        auto claim =
            std::make_unique<ServerHold>(*m_server, Held::Central, *m_shop, claimCommitted(),
                                         [this](ServerHold&) { m_server->centralServer().kill(); });
        RecordedNotices& notices = m_notices.cleared();
        QVERIFY_THROWS_EXCEPTION(SilentAbort, submit({year, 3, 10}));
        QVERIFY(claim->held());
        QCOMPARE(notices.texts(NoticeKind::Warning).last(), kClaimOutcomeUnknown);
        QCOMPARE(documentsOf(year), 0);
        QVERIFY(!orderedCartWaits());
        QVERIFY(m_review->active());
        m_server->centralServer().restart();
        claim.reset();
        QCOMPARE(cart(), (QStringList{u"11:2"_s, u"12:3"_s}));

        OtherSession other(*m_server, m_lines);
        QCOMPARE(other.submit(m_customer, m_delivery, {year, 3, 10}).rows, 2);
        QCOMPARE(cart(), QStringList());

        notices.notices.clear();
        QVERIFY(submit({year, 3, 10}).cartChanged);
        QCOMPARE(notices.texts(NoticeKind::Warning), QStringList{kCartChangedElsewhere});
        QCOMPARE(documentsOf(year), 1);
    }

    // The central server is lost once the claim is committed, before the depot's commit: the
    // rows left every session's cart already, so the depot's commit makes the order complete,
    // and another session on another computer finds nothing left to send.
    void centralLostAfterTheClaim() {
        const int year = 2049;
        auto commit = std::make_unique<ServerHold>(*m_server, Held::Depot, *m_shop,
                                                   documentCommitted(), [this](ServerHold& hold) {
                                                       m_server->centralServer().kill();
                                                       hold.release();
                                                   });
        RecordedNotices& notices = m_notices.cleared();
        const SubmittedOrder order = submit({year, 3, 10});
        QVERIFY(commit->held());
        QCOMPARE(order.rows, 2);
        QVERIFY(confirmedOnly(notices.texts(NoticeKind::Info)));
        QCOMPARE(notices.notices.size(), 1);
        QVERIFY(!orderedCartWaits());
        QVERIFY(!m_review->active());
        commit.reset();
        m_server->centralServer().restart();
        QCOMPARE(cart(), QStringList());

        OtherSession other(*m_server, m_lines);
        QVERIFY(other.submit(m_customer, m_delivery, {year, 3, 10}).cartChanged);
        QCOMPARE(documentsOf(year), 1);
    }

    // The depot is lost as its commit is asked for: the order's outcome waits in the record with
    // its claimed rows, which no session can order meanwhile. Another session puts articles in
    // the cart (one the order holds, one it does not); once the depot answers, the next press
    // learns that nothing was written, gives the claimed rows back where the cart no longer holds
    // them and never takes out what was put there since.
    void depotLostBeforeItsCommit_data() {
        QTest::addColumn<QString>("added");
        QTest::addColumn<QStringList>("cartAfter");
        QTest::addColumn<bool>("sent");
        QTest::newRow("another article")
            << u"13, 4"_s << QStringList{u"11:2"_s, u"12:3"_s, u"13:4"_s} << true;
        QTest::newRow("an ordered article again")
            << u"11, 4"_s << QStringList{u"11:4"_s, u"12:3"_s} << false;
    }
    void depotLostBeforeItsCommit() {
        QFETCH(QString, added);
        QFETCH(QStringList, cartAfter);
        QFETCH(bool, sent);
        const int year = sent ? 2050 : 2051;
        auto commit =
            std::make_unique<ServerHold>(*m_server, Held::Depot, *m_shop, documentCommitted(),
                                         [this](ServerHold&) { m_server->depotServer().kill(); });
        RecordedNotices& notices = m_notices.cleared();
        QVERIFY_THROWS_EXCEPTION(SilentAbort, submit({year, 3, 10}));
        QVERIFY(commit->held());
        QCOMPARE(notices.texts(NoticeKind::Warning).last(), kOrderOutcomeUnknownNow);
        QVERIFY(orderedCartWaits());
        QVERIFY(m_review->active());
        QCOMPARE(cart(), QStringList());
        m_server->depotServer().restart();
        commit.reset();
        OtherSession other(*m_server, m_lines);
        QVERIFY(other.submit(m_customer, m_delivery, {year, 3, 10}).cartChanged);
        m_server->central(u"INSERT INTO CliLib_CarrelloArt VALUES(5001, "_s + added + u')');

        notices.notices.clear();
        const OrderSubmission::EarlierOrder earlier = Await(m_order->ClearOrderedCart());
        QCOMPARE(earlier.outcome, OrderSubmission::Earlier::NotOrdered);
        QCOMPARE(notices.texts(NoticeKind::Info), QStringList{kEarlierOrderNotWritten});
        QCOMPARE(cart(), cartAfter);
        QVERIFY(!orderedCartWaits());

        const SubmittedOrder order = submit({year, 3, 10});
        QCOMPARE(order.cartChanged, !sent);
        QCOMPARE(documentsOf(year), sent ? 1 : 0);
        QCOMPARE(cart(), sent ? QStringList{u"13:4"_s} : cartAfter);
        m_server->central(u"DELETE FROM CliLib_CarrelloArt WHERE IdCliLib=5001"_s);
    }

    // The program ended while the claim's commit was asked for: at the next start no document
    // can be there, and whether the rows left the cart cannot be told, so the cart is left as
    // it is (giving the rows back could bring back rows another session ordered since) and the
    // user is told to check it.
    void earlierClaimUnknown() {
        putInCart(kCartOwner, {{12, u"Matita"_s, 3, 0.5}});
        OrderedCartFile(orderedCartPath())
            .Add({newDocumentId(),
                  kCartOwner,
                  {{11, 2}, {12, 3}},
                  u"revisione"_s,
                  OrderedCart::Claim::Asked});
        RecordedNotices& notices = m_notices.cleared();
        const OrderSubmission::EarlierOrder earlier = Await(m_order->ClearOrderedCart());
        QCOMPARE(earlier.outcome, OrderSubmission::Earlier::NotOrdered);
        QCOMPARE(notices.texts(NoticeKind::Warning), QStringList{kEarlierClaimUnknown});
        QCOMPARE(notices.notices.size(), 1);
        QCOMPARE(cart(), QStringList{u"12:3"_s});
        QVERIFY(!orderedCartWaits());
    }

    // The server refuses the commit: nothing was ordered, nothing waits, the review stays.
    void commitRefused() {
        fillCart();
        const int year = 2052;
        depot(u"CREATE EXCEPTION TestNoCommit 'no commit'"_s);
        depot(u"CREATE TRIGGER TestRefuseOrder FOR TDoc AFTER INSERT AS DECLARE VARIABLE Done "
              u"INTEGER; BEGIN IF (NEW.IdControparte = 1003) THEN Done = "
              u"RDB$SET_CONTEXT('USER_TRANSACTION', 'TestRefuse', 'T'); END"_s);
        depot(u"CREATE TRIGGER TestNoCommit ON TRANSACTION COMMIT AS BEGIN IF "
              u"(RDB$GET_CONTEXT('USER_TRANSACTION', 'TestRefuse') = 'T') THEN EXCEPTION "
              u"TestNoCommit; END"_s);
        const auto restore = qScopeGuard([this] {
            depot(u"DROP TRIGGER TestNoCommit"_s);
            depot(u"DROP TRIGGER TestRefuseOrder"_s);
            depot(u"DROP EXCEPTION TestNoCommit"_s);
        });
        QVERIFY_THROWS_EXCEPTION(DatabaseError, submit({year, 3, 10}, {1003, 0, kCartOwner}));
        QVERIFY(!orderedCartWaits());
        QCOMPARE(documentsOf(year), 0);
        QCOMPARE(cartRows(), 2);
        QVERIFY(m_review->active());
        QCOMPARE(Await(m_order->ClearOrderedCart()).outcome, OrderSubmission::Earlier::None);
    }

    // The program ended while the depot's commit was asked for, the rows claimed: the record
    // waits, and the depot tells at the next press of the same review. A document that is there
    // is the order (not written again); one that is not gives the rows back, and the press sends
    // them.
    void commitAnswerLost_data() {
        QTest::addColumn<bool>("committed");
        QTest::newRow("committed") << true;
        QTest::newRow("not committed") << false;
    }
    void commitAnswerLost() {
        QFETCH(bool, committed);
        const int year = committed ? 2053 : 2054;
        const qint64 documentId = newDocumentId();
        if (committed)
            addDocument(year, 1, documentId);
        OrderedCartFile(orderedCartPath())
            .Add({documentId,
                  kCartOwner,
                  {{11, 2}, {12, 3}},
                  m_review->Identity(),
                  OrderedCart::Claim::Taken});
        putInCart(kCartOwner, {});

        RecordedNotices& notices = m_notices.cleared();
        const SubmittedOrder order = submit({year, 3, 10});
        QCOMPARE(order.writtenBefore, committed);
        QCOMPARE(order.documentId == documentId, committed);
        QCOMPARE(documentsOf(year), 1);
        QCOMPARE(cartRows(), 0);
        QVERIFY(!orderedCartWaits());
        QVERIFY(!m_review->active());
        if (committed)
            QCOMPARE(notices.texts(NoticeKind::Info), QStringList{kOrderWrittenBefore});
        else
            QVERIFY(confirmedOnly(notices.texts(NoticeKind::Info)));
        QCOMPARE(notices.texts(NoticeKind::Warning), QStringList());
    }

    // Another client takes the number between the counter and the header: the round is lost,
    // the next one takes the following number, and nothing of the lost round stays.
    void lostRaceIsRetried() {
        const int year = 2043;
        setCounter(year, 9);
        RecordedNotices& notices = m_notices.cleared();
        const auto race = takeNumberOnce(year, 10);
        const SubmittedOrder order = submit({year, 3, 10});
        QVERIFY(race->held());
        QCOMPARE(order.retries, 1);
        QCOMPARE(order.number, 11);
        QCOMPARE(depotCount(u"SELECT Numero FROM SerieDocumenti WHERE Serie='W' AND Anno="_s +
                            QString::number(year)),
                 11);
        QCOMPARE(depotCount(u"SELECT COUNT(*) FROM RDoc WHERE IdTDoc="_s +
                            QString::number(order.documentId)),
                 2);
        QCOMPARE(notices.notices.size(), 1);
    }

    // When the time for retries is up, a lost race is a failure like any other.
    void lostRaceAfterTheLimit() {
        const int year = 2044;
        setCounter(year, 9);
        m_order->setRetryLimit(std::chrono::milliseconds(0));
        RecordedNotices& notices = m_notices.cleared();
        const auto race = takeNumberOnce(year, 10);
        QVERIFY_THROWS_EXCEPTION(SilentAbort, submit({year, 3, 10}));
        QVERIFY(race->held());
        QCOMPARE(notices.notices.size(), 1);
        QCOMPARE(notices.notices[0].kind, NoticeKind::Error);
        QVERIFY(notices.notices[0].text.contains(u"INSERT INTO TDoc"_s));
        QCOMPARE(depotCount(u"SELECT Numero FROM SerieDocumenti WHERE Serie='W' AND Anno="_s +
                            QString::number(year)),
                 9);
        QCOMPARE(documentsOf(year), 1);
        QVERIFY(!m_shop->DbDep.connected());
        QVERIFY(!m_shop->DbTravilo.connected());
        QCOMPARE(m_shop->MDArtGen.recordCount(), 2);
        QVERIFY(!orderedCartWaits());
    }

    // Submissions at the same moment in one series, each on its own connections: every one
    // ends with a document of its own, numbered without gaps, with its rows.
    void simultaneousSubmissions() {
        constexpr int clients = 8;
        const int year = 2045;
        CountedNotices notices;
        std::latch start(clients);
        std::atomic<int> failures = 0;
        std::atomic<int> retries = 0;
        QList<qint64> ids(clients);
        std::vector<std::thread> threads;
        for (int i = 0; i < clients; ++i)
            putInCart(9000 + i, {{11, u"A"_s, i + 1, 1.0}, {12, u"B"_s, 1, 2.0}});
        for (int i = 0; i < clients; ++i) {
            threads.emplace_back([&, i] {
                ShopConnections shop(*m_server);
                shop.tellThrough(notices);
                CartReview review(notices, shop.MDArtGen, shop.QSrv);
                OrderSubmission order(notices, shop,
                                      m_folder->filePath(u"client%1.Carrello"_s.arg(i)));
                fillReview(review, {{11, u"A"_s, i + 1, 1.0}, {12, u"B"_s, 1, 2.0}});
                start.arrive_and_wait();
                try {
                    const OrderSubmission::Run run = order.Begin();
                    const SubmittedOrder written = Await(
                        order.Submit(run, review, {1001, 0, 9000 + i}, m_delivery, {year, 3, 10}));
                    ids[i] = written.documentId;
                    retries += written.retries;
                } catch (...) {
                    ++failures;
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        qInfo("%d submissions lost %d rounds to each other", clients, retries.load());

        QCOMPARE(failures.load(), 0);
        QCOMPARE(notices.problems, 0);
        const DataSet documents = depot(
            u"SELECT ID, NumDoc, (SELECT COUNT(*) FROM RDoc WHERE IdTDoc=TDoc.ID) AS RowCount "
            u"FROM TDoc WHERE EXTRACT(YEAR FROM DataReg)=%1 ORDER BY NumDoc"_s.arg(year));
        QCOMPARE(documents.recordCount(), clients);
        QSet<qint64> written;
        for (qsizetype r = 0; r < clients; ++r) {
            QCOMPARE(documents.row(r).at(1).toInt(), r + 1);
            QCOMPARE(documents.row(r).at(2).toInt(), 2);
            written.insert(documents.row(r).at(0).toLongLong());
        }
        QCOMPARE(written, QSet<qint64>(ids.begin(), ids.end()));
        QCOMPARE(depotCount(u"SELECT Numero FROM SerieDocumenti WHERE Serie='W' AND Anno="_s +
                            QString::number(year)),
                 clients);
    }

    // The server dies once the number is decided, as the document's writes are sent: nothing of
    // the document stays, and once the server is back the next submission works.
    void serverDiesHalfWay() {
        const int year = 2046;
        setCounter(year, 10);
        fillCart();
        RecordedNotices& notices = m_notices.cleared();
        auto header =
            std::make_unique<ServerHold>(*m_server, Held::Depot, *m_shop, headerWritten(),
                                         [this](ServerHold&) { m_server->depotServer().kill(); });
        QVERIFY_THROWS_EXCEPTION(SilentAbort, submit({year, 3, 10}));
        QVERIFY(header->held());
        QCOMPARE(notices.notices.size(), 1);
        QCOMPARE(notices.notices[0].kind, NoticeKind::Error);
        QVERIFY(!m_shop->DbDep.connected());
        QVERIFY(!m_shop->DbTravilo.connected());
        QCOMPARE(m_shop->MDArtGen.recordCount(), 2);
        QVERIFY(!orderedCartWaits());

        m_server->depotServer().restart();
        QCOMPARE(documentsOf(year), 0);
        QCOMPARE(depotCount(u"SELECT COUNT(*) FROM RDoc WHERE NOT EXISTS (SELECT ID FROM TDoc "
                            u"WHERE TDoc.ID=RDoc.IdTDoc)"_s),
                 0);
        const DataSet series =
            depot(u"SELECT Numero, Data FROM SerieDocumenti WHERE Serie='W' AND Anno="_s +
                  QString::number(year));
        QCOMPARE(series.asInteger(u"Numero"_s), 10);
        QVERIFY(series.isNull(u"Data"_s));
        QCOMPARE(cartRows(), 2);

        header.reset();
        const SubmittedOrder order = submit({year, 3, 10});
        QCOMPARE(order.number, 11);
        QCOMPARE(order.rows, 2);
        QCOMPARE(documentsOf(year), 1);
        QCOMPARE(cartRows(), 0);
    }

    // A stop pressed as the round after a lost race begins is a stop like any other: the user is
    // told so, nothing is written, the cart and the review stay, and the connections too.
    void nextRoundStopped() {
        const int year = 2066;
        setCounter(year, 9);
        const auto race = takeNumberOnce(year, 10);
        const ServerHold nextRound(
            *m_server, Held::Depot, *m_shop, nextRoundStarts(),
            [](ServerHold&) { Waiting::RequestStop(); }, u"TestNextRound"_s);
        RecordedNotices& notices = m_notices.cleared();
        QVERIFY_THROWS_EXCEPTION(StoppedByUser, submit({year, 3, 10}));
        QVERIFY(race->held());
        QVERIFY(nextRound.held());
        QCOMPARE(notices.texts(NoticeKind::Warning),
                 QStringList{u"Operazione interrotta dall'utente."_s});
        QCOMPARE(notices.notices.size(), 1);
        QCOMPARE(documentsOf(year), 1);
        QCOMPARE(cart(), (QStringList{u"11:2"_s, u"12:3"_s}));
        QVERIFY(m_review->active());
        QVERIFY(!orderedCartWaits());
        QVERIFY(m_shop->DbDep.connected());
        QVERIFY(!m_shop->DbDep.inTransaction());
        QVERIFY(m_shop->DbTravilo.connected());
        QVERIFY(!m_shop->DbTravilo.holding());
    }

    // A depot that stays silent as the commit is asked for: the order's outcome is not known,
    // and is told so rather than as a stop; the record stays, and the next press learns from the
    // depot whether the document is there, so that there is one document and the cart goes.
    void commitWithoutAnswer() {
        const int year = 2068;
        SetSilenceLimit(2);
        const auto limit = qScopeGuard([] { DefaultSilenceLimit(); });
        auto commit = std::make_unique<ServerHold>(
            *m_server, Held::Depot, *m_shop, documentCommitted(),
            [this](ServerHold&) { m_server->depotServer().freeze(true); });
        RecordedNotices& notices = m_notices.cleared();
        QVERIFY_THROWS_EXCEPTION(SilentAbort, submit({year, 3, 10}));
        QVERIFY(commit->held());
        m_server->depotServer().freeze(false);
        commit->release();
        // The depot, asked at once, stays silent too.
        QCOMPARE(notices.texts(NoticeKind::Warning).size(), 2);
        QCOMPARE(notices.texts(NoticeKind::Warning).last(), kOrderOutcomeUnknownNow);
        QCOMPARE(notices.texts(NoticeKind::Error), QStringList());
        QVERIFY(orderedCartWaits());
        QVERIFY(m_review->active());
        DefaultSilenceLimit();
        commit.reset();

        notices.notices.clear();
        const SubmittedOrder order = submit({year, 3, 10});
        QCOMPARE(documentsOf(year), 1);
        QCOMPARE(cartRows(), 0);
        QVERIFY(!orderedCartWaits());
        const QStringList infos = notices.texts(NoticeKind::Info);
        QVERIFY(order.writtenBefore ? infos == QStringList{kOrderWrittenBefore}
                                    : confirmedOnly(infos));
    }

    // The commit's answer is cut off, and the depot answers again a moment later: it is asked at
    // once, while the cart's claim still holds, whether the document is there. Either the order
    // is complete (the cart emptied) or nothing was sent (the cart as it was): nothing waits, and
    // no other session could have sent the same rows in between.
    void commitAnswerCut() {
        const int year = 2071;
        SetSilenceLimit(2);
        const auto limit = qScopeGuard([] { DefaultSilenceLimit(); });
        const ServerHold commit(*m_server, Held::Depot, *m_shop, documentCommitted(),
                                [this](ServerHold& hold) {
                                    m_server->depotServer().freeze(true);
                                    QTimer::singleShot(3000, [this, &hold] {
                                        m_server->depotServer().freeze(false);
                                        hold.release();
                                    });
                                });
        RecordedNotices& notices = m_notices.cleared();
        bool confirmed = false;
        try {
            submit({year, 3, 10});
            confirmed = true;
        } catch (const SilentAbort&) {
            QCOMPARE(notices.texts(NoticeKind::Warning).last(), kOrderNotWritten);
        }
        QVERIFY(commit.held());
        QVERIFY(!orderedCartWaits());
        QCOMPARE(documentsOf(year), confirmed ? 1 : 0);
        QCOMPARE(cart(), confirmed ? QStringList() : (QStringList{u"11:2"_s, u"12:3"_s}));
        QCOMPARE(m_review->active(), !confirmed);
        const QStringList infos = notices.texts(NoticeKind::Info);
        QCOMPARE(std::any_of(infos.cbegin(), infos.cend(), isConfirmed), confirmed);
    }

    // Closing the program while the depot is slow to answer the commit: the commit gets its
    // while and the order is complete, the cart's part included. Last: the program is closing
    // from here on, so what the servers hold is read off the user-interface thread, whose waits
    // would stop at once.
    void closingLetsTheCommitAnswer() {
        const int year = 2069;
        const auto read = [](auto query) { return std::async(std::launch::async, query).get(); };
        std::optional<ServerHold> commit;
        commit.emplace(*m_server, Held::Depot, *m_shop, documentCommitted(),
                       [this, &read](ServerHold& hold) {
                           m_server->depotServer().freeze(true);
                           Waiting::BeginClosing();
                           QTimer::singleShot(3000, [this, &read, &hold] {
                               m_server->depotServer().freeze(false);
                               read([&hold] {
                                   hold.release();
                                   return true;
                               });
                           });
                       });
        submit({year, 3, 10});
        QVERIFY(commit->held());
        QVERIFY(!orderedCartWaits());
        QCOMPARE(read([&] { return documentsOf(year); }), 1);
        QCOMPARE(read([&] { return cartRows(); }), 0);
        read([&commit] {
            commit.reset();
            return true;
        });
    }
};

QTEST_GUILESS_MAIN(tst_OrderSubmission)
#include "tst_ordersubmission.moc"
