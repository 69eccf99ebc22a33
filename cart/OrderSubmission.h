#pragma once

#include "cart/OrderedCartFile.h"

#include <QCoroTask>
#include <QDate>
#include <QDateTime>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>

class CartReview;
class NoticeSink;
struct Databases;

// Who orders: the customer, the agent working for them (0 for the customer's own order) and the
// key of their server cart.
struct OrderCustomer {
    qint64 idCliente = 0;
    qint64 idAgente = 0;
    qint64 idCliLib = 0;
};

// What a submission wrote.
struct SubmittedOrder {
    qint64 documentId = 0;
    qint32 number = 0; // 0 when the causale does not number automatically, or writtenBefore
    QString series;    // the document's series; empty when writtenBefore
    QDate date;        // the document's date; null when writtenBefore
    int rows = 0;      // document rows written
    int retries = 0;   // rounds lost to other clients' submissions before this one won
    // Another session changed or took the review's cart rows: nothing was written, and the cart
    // must be reviewed again.
    bool cartChanged = false;
    // The document is the one an earlier press of the same review committed, whose outcome that
    // press could not see: nothing was written this time.
    bool writtenBefore = false;
};

// What the main window says of the order `order` until the next search: "Ordine n. OC/42 del
// 13/12/2026 inviato" (the number as the history writes it), without the number when the causale
// numbers no document, and without the date too for an order an earlier press wrote.
QString OrderSentText(const SubmittedOrder& order);
// The notice of a written order: "Ordine confermato: n. OC/42", without the number when the
// causale numbers no document.
QString OrderConfirmedText(const SubmittedOrder& order);

// The reviewed cart as an order document on the depot database: the header in TDoc and a row in
// RDoc for every review row with a quantity above 0, numbered in the series of the order causale,
// all in one depot transaction. The causale and the reads that decide the number go in one
// statement, beside the claim of the cart rows below; the writes (the series row, the header, the
// rows) go together in as few statements as the server takes (CartStatements::WriteBlocks).
//
// A cart's rows are ordered at most once, whichever sessions review it (two copies of the
// program, two computers, an agent and the customer) and whichever server is lost at whichever
// moment. Before anything is written the submission claims the cart rows its review listed: a
// central transaction deletes them, each only while it holds the listed quantity. A row another
// session has changed, taken or holds in an order of its own makes the claim fall short: nothing
// is written, and the user is told to review the cart again. Rows added since the review are no
// part of the order and stay.
//
// The claim is committed before the depot's writes: from then on the rows are out of the cart for
// every session, and only this order can write them. Just before that commit the order is recorded
// in the ordered-cart file (the rows and the document's ID), and it stays there until the order's
// outcome is known: the document committed, or the rows given back to the cart because the
// document was not written. A claim's commit without answer is the one outcome the server cannot
// tell afterwards (Firebird keeps no trace of a transaction's fate that a client can read): no
// document is written then, the rows are not given back (another session may have ordered them
// since), and the user is told to check the cart. Whatever stops it in between (a server lost, the
// program ended), the depot is asked for the document before this computer lists, reviews or sends
// the cart again, and at the next start: a document that is there is the order; one that is not
// gives the rows back. Giving back puts a row in the cart only where the cart no longer holds that
// article, so that a claim whose commit never took, or an article the customer put in the cart
// again since, is left as it is: settling an order never takes anything out of the cart.
//
// Losing a race with another client (an update or lock conflict on the series counter, or the
// depot's unique document number) is not the user's problem: the transaction is rolled back and
// the numbering and writing run again with the same document ID after a short random pause, for
// as long as the conflicts go on and at most `retryLimit` in all. Any other failure rolls the
// transaction back, gives the claimed rows back, drops both connections (the next statement
// connects again) and is passed on.
//
// A submission runs from the button's first step to its end under a Run: while one exists, no
// other can start, so a second press that the message processing of the first lets through
// writes nothing.
class OrderSubmission {
public:
    // Reads and writes the depot with QDep and SqlDep in the depot transaction, deletes the
    // ordered cart rows with the central QSrv; they wait in the file at `orderedCartPath`.
    OrderSubmission(NoticeSink& notices, Databases& db, QString orderedCartPath)
        : m_notices(notices), m_db(db), m_orderedCart(std::move(orderedCartPath)) {}

    static constexpr std::chrono::milliseconds kRetryLimit{30'000};
    void setRetryLimit(std::chrono::milliseconds limit) { m_retryLimit = limit; }

    // The delivery date proposed at `now`: today up to 13:59, tomorrow from 14:00 on.
    static QDate ProposedDeliveryDate(const QDateTime& now);

    class Run {
    public:
        Run(Run&& other) noexcept;
        Run& operator=(Run&&) = delete;
        Run(const Run&) = delete;
        Run& operator=(const Run&) = delete;
        ~Run();
        // False when another submission was running: this one must not start.
        explicit operator bool() const noexcept { return m_owner != nullptr; }

    private:
        friend class OrderSubmission;
        explicit Run(OrderSubmission* owner) noexcept : m_owner(owner) {}
        OrderSubmission* m_owner;
    };

    // Starts a submission; the Run is empty when one is running already.
    [[nodiscard]] Run Begin();
    bool Busy() const noexcept { return m_busy; }

    // Writes the order from the active `review` under `run` (which must come from Begin of this
    // object and hold), takes the cart rows the review listed out of the cart, shows
    // OrderConfirmedText and ends the review. When the cart rows are no longer as the review
    // listed them, it warns, writes nothing and returns cartChanged, the review left as it was.
    // Earlier orders are settled first, as ClearOrderedCart says; when one turns out to be this
    // review's own order, committed by an earlier press that lost the answer, nothing is written
    // again. A failure or a stop before the depot commit leaves the review and the cart as they
    // were (the claimed rows given back) and is passed on (SilentAbort when already shown); a
    // commit of the claim or of the document without answer is warned about (SilentAbort), its
    // record left for the depot to settle.
    QCoro::Task<SubmittedOrder> Submit(const Run& run, CartReview& review, OrderCustomer customer,
                                       QDate deliveryDate, QDate today = QDate::currentDate());

    // What became of an order whose cart rows were waiting to be deleted.
    enum class Earlier {
        None,       // none was waiting
        Cleared,    // its document is on the depot and its rows are gone from the cart
        NotOrdered, // its document never reached the depot: its cart stays as it was
    };
    struct EarlierOrder {
        Earlier outcome = Earlier::None;
        OrderedCart order;
    };
    // Settles the orders that wait in the ordered-cart file: the depot is asked for each one's
    // document, and the user is told what the answer was (the program may have ended before it
    // could say whether the order was sent). A document that is there ends the record (for an
    // older version's record, once its rows are deleted from the cart); one that is not gives the
    // claimed rows back. Runs before every cart listing, review and submission. A failure is
    // shown, then the warning that no cart can be reviewed or sent until it has been done; both
    // connections are dropped and the action ends with SilentAbort.
    QCoro::Task<EarlierOrder> ClearOrderedCart() { return clearOrderedCart(true); }
    // The same at the program's start: a failure is shown as above and the start goes on.
    QCoro::Task<void> ClearOrderedCartAtStart();

private:
    // Settles every record waiting in the file; returns what became of the one of review
    // `review`, or else of the first.
    QCoro::Task<EarlierOrder> clearOrderedCart(bool tellOutcome, QString review = {});
    QCoro::Task<EarlierOrder> settle(OrderedCart order, bool tellOutcome);
    QCoro::Task<void> removeRecord(QString review);
    struct Causale;
    // A round's document number and the writes it needs besides the document's own.
    struct Numbering;
    // What the depot's part sent beside the claim came to.
    struct DepotStart;
    // What the claim's statements came to.
    struct Claim;
    // A read on QDep of a statement that returns at most one row with the columns given: true
    // when it returned its row.
    using DepotRead = std::function<QCoro::Task<bool>(QString, QList<Field>)>;
    // The depot's part before the claim's answer is needed, sent beside it: the causale read,
    // then the order's transaction started and, for a causale that numbers its documents, the
    // first round's number read in it. Nothing is told: a failure ends it and is kept with its
    // statement.
    QCoro::Task<void> StartOnDepot(QDate today, DepotStart& start);
    // The failure of the first round's start or numbering: a lost race that `passOn` takes is
    // raised as it came, as is a transaction that did not start; any other is told as a read's
    // failure, and ends the submission.
    QCoro::Task<void> NumberingFailed(const Numbering& numbering,
                                      const std::function<bool(const std::exception&)>& passOn);
    // Reads `sql` on QDep without telling a failure; `statement` keeps it.
    QCoro::Task<bool> ReadQuietly(QString sql, QList<Field> row, QString& statement);
    // The causale that QDep holds.
    Causale CausaleRead() const;
    // The causale of `start`; a failure to read it, or a causale not found, is told and ends the
    // submission with SilentAbort (StoppedByUser for a stop).
    QCoro::Task<Causale> CausaleOf(const DepotStart& start);
    // The claim's statements in the held central transaction; nothing is told.
    QCoro::Task<void> SendClaim(const OrderedCart& ordered, Claim& claim);
    // Whether `claim` took every listed row; when not, the held transaction is rolled back. A
    // failure other than a lost race is told and ends the submission with SilentAbort.
    QCoro::Task<bool> ClaimTaken(const OrderedCart& ordered, const Claim& claim);
    // Rolls back the depot transaction, if one is open; never fails.
    QCoro::Task<void> EndDepotRound();
    QCoro::Task<void> WriteDocument(const Causale& causale, const CartReview& review,
                                    const OrderCustomer& customer, QDate deliveryDate, QDate today,
                                    const OrderedCart& ordered, std::optional<Numbering> firstRound,
                                    SubmittedOrder& order);
    QCoro::Task<qint32> NextNumber(const QString& series, QDate today, const DepotRead& read,
                                   QStringList& writes);
    // Whether the depot holds document `documentId`, once a commit of it still under way on the
    // server has ended; none, after the failure is shown, when the depot cannot tell now.
    QCoro::Task<std::optional<bool>> DepotHolds(qint64 documentId);
    // The depot's commit of the document, with the record ended, the rows given back or the
    // record left as its answer says; a refusal passes on.
    QCoro::Task<void> Commit(const OrderedCart& ordered);
    // Records the order and commits the claim of its rows; a commit that fails is told and ends
    // the submission with SilentAbort.
    QCoro::Task<void> CommitClaim(OrderedCart& ordered);
    // An older version's record: the rows its order took are deleted from the cart.
    QCoro::Task<bool> TakeOutOfCart(const OrderedCart& ordered);
    // The rows of an order that was not written back in the cart, and its record ended; false,
    // after the failure is shown, when the central server could not take them (the record stays).
    QCoro::Task<bool> GiveBack(const OrderedCart& ordered);
    // Runs `statements` on the central cart, then ends the record of `ordered`; false, after the
    // failure is shown, when the central server could not take them (the record stays).
    QCoro::Task<bool> EndInCart(const OrderedCart& ordered, QStringList statements);
    // Gives back the rows this submission took out of the cart, if it took them, with a warning
    // when they must wait for the next try.
    QCoro::Task<void> GiveBackAfterFailure(const OrderedCart& ordered);
    // After a stop: the claim and the depot transaction are rolled back, or the claimed rows given
    // back, the connections kept. Never fails.
    QCoro::Task<void> Undo(const OrderedCart& ordered);

    NoticeSink& m_notices;
    Databases& m_db;
    OrderedCartFile m_orderedCart;
    // The record file's lock, from the record of an order until its outcome is known.
    std::optional<OrderedCartFile::Lock> m_recordLock;
    // The claim of the submission under way is committed and its document not yet asked to be:
    // a failure gives the rows back.
    bool m_rowsOut = false;
    std::chrono::milliseconds m_retryLimit = kRetryLimit;
    bool m_busy = false;
};

// The warnings of orders whose outcome had to wait.
inline const QString kOrderedCartWaiting =
    QStringLiteral("L'ordine precedente è stato inviato ma il carrello non è ancora stato "
                   "svuotato: riprovare tra poco");
inline const QString kOrderOutcomeUnknown =
    QStringLiteral("Non è ancora possibile sapere se l'ordine precedente è stato registrato: "
                   "riprovare tra poco");
inline const QString kClaimedRowsWaiting =
    QStringLiteral("L'ordine precedente non risulta registrato ma i suoi articoli non sono ancora "
                   "tornati nel carrello: riprovare tra poco");
inline const QString kClaimedRowsLater =
    QStringLiteral("L'ordine non è stato registrato: i suoi articoli torneranno nel carrello prima "
                   "di ogni nuova verifica o invio del carrello");
inline const QString kClaimOutcomeUnknown =
    QStringLiteral("Il server centrale non ha confermato la prenotazione degli articoli: l'ordine "
                   "non è stato inviato. Controllare il carrello: alcuni articoli potrebbero "
                   "esserne stati tolti");
inline const QString kEarlierClaimUnknown =
    QStringLiteral("L'ordine inviato in precedenza non è stato registrato. Controllare il "
                   "carrello: alcuni articoli potrebbero esserne stati tolti");
inline const QString kEarlierOrderWritten =
    QStringLiteral("L'ordine inviato in precedenza risulta registrato: i suoi articoli sono stati "
                   "tolti dal carrello");
inline const QString kEarlierOrderNotWritten =
    QStringLiteral("L'ordine inviato in precedenza non risulta registrato: i suoi articoli sono "
                   "nel carrello");
inline const QString kOrderOutcomeUnknownNow =
    QStringLiteral("Il server non ha risposto alla conferma dell'ordine: non è ancora possibile "
                   "sapere se l'ordine è stato registrato. Verrà verificato prima di ogni nuova "
                   "verifica o invio del carrello");
inline const QString kOrderNotWritten =
    QStringLiteral("Il server non ha confermato l'ordine, che non risulta registrato: i suoi "
                   "articoli sono nel carrello");
inline const QString kCartChangedElsewhere =
    QStringLiteral("Il carrello è stato modificato da un'altra sessione: ricontrollarlo prima di "
                   "inviare l'ordine");
inline const QString kOrderWrittenBefore =
    QStringLiteral("L'ordine era già stato registrato al primo invio: non è stato inviato una "
                   "seconda volta");
