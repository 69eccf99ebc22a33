#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>

class DataSet;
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
    qint32 number = 0; // 0 when the causale does not number automatically
    int rows = 0;      // document rows written
    int retries = 0;   // rounds lost to other clients' submissions before this one won
    bool cartDeleted = false;
};

// The reviewed cart as an order document on the depot database: the header in TDoc and a row in
// RDoc for every review row with a quantity above 0, numbered in the series of the order causale,
// all in one depot transaction; then the server cart is deleted.
//
// Losing a race with another client (an update or lock conflict on the series counter, or the
// depot's unique document number) is not the user's problem: the transaction is rolled back and
// the numbering and writing run again with the same document ID after a short random pause, for
// as long as the conflicts go on and at most `retryLimit` in all. Any other failure rolls the
// transaction back, drops both connections (the next statement connects again) and is passed on.
//
// A submission runs from the button's first step to its end under a Run: while one exists, no
// other can start, so a second press that the message processing of the first lets through
// writes nothing.
class OrderSubmission {
public:
    // Reads and writes the depot with QDep and SqlDep in the depot transaction, deletes the cart
    // with the central QSrv.
    explicit OrderSubmission(Databases& db) : m_db(db) {}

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

    // Writes the order from the open `reviewTable` under `run` (which must come from Begin of this
    // object and hold), deletes the server cart, shows "Ordine confermato" and empties the review
    // table. Once the document is committed the submission counts as done: a failing cart
    // deletion is shown but neither undoes it nor stops it. A failure before that leaves the
    // review table as it was and is passed on (SilentAbort when already shown).
    SubmittedOrder Submit(const Run& run, DataSet& reviewTable, const OrderCustomer& customer,
                          QDate deliveryDate, QDate today = QDate::currentDate());

    // Runs between the document header and its rows (tests make a server die there).
    std::function<void()> AfterHeader;

private:
    struct Causale;
    Causale ReadCausale();
    void WriteDocument(const Causale& causale, DataSet& reviewTable, const OrderCustomer& customer,
                       QDate deliveryDate, QDate today, SubmittedOrder& order);
    qint32 NextNumber(const QString& series, QDate today,
                      const std::function<bool(const std::exception&)>& passOn);
    bool DeleteCart(qint64 idCliLib);

    Databases& m_db;
    std::chrono::milliseconds m_retryLimit = kRetryLimit;
    bool m_busy = false;
};
