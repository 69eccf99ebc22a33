#include "cart/OrderSubmission.h"

#include "cart/CartReview.h"
#include "cart/CartStatements.h"
#include "cart/OrderHistory.h"
#include "data/Databases.h"
#include "data/DbErrors.h"
#include "data/ErrorTranslation.h"
#include "data/Notices.h"
#include "data/ProgramValues.h"
#include "data/Statements.h"
#include "data/Waiting.h"

#include <QDeadlineTimer>
#include <QRandomGenerator>

#include <algorithm>
#include <stdexcept>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// Whether the failure that `failure` holds is a lost race; one that is no std::exception passes
// on. A coroutine remembers a failure in its handler and deals with it after, where it can await.
bool isLostRace(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return LostRace(error);
    }
}

// Clients that lost the same round must not all come back at the same moment.
constexpr int kShortestPauseMs = 10;
constexpr int kLongestPauseMs = 150;

} // namespace

struct OrderSubmission::Causale {
    QString series;
    bool automaticNumbering = false;
    qint16 controparte = 0;
    qint16 tipoDoc = 0;
};

struct OrderSubmission::Numbering {
    qint32 number = 0;
    QStringList writes;
    // What the round's start or its numbering reads failed with, and the read's statement (empty
    // when the transaction did not start).
    std::exception_ptr failure;
    QString statement;
};

struct OrderSubmission::DepotStart {
    std::optional<Causale> causale; // none: not found, or not read
    qint64 documentId = 0;          // taken once the causale was found
    std::exception_ptr failure;     // the causale's read or the document ID's
    QString statement;
    std::optional<Numbering> numbering; // the first round's, once the causale was read
};

struct OrderSubmission::Claim {
    qint64 claimed = 0;
    std::exception_ptr failure;
    QString statement;
};

OrderSubmission::Run::Run(Run&& other) noexcept : m_owner(std::exchange(other.m_owner, nullptr)) {}

OrderSubmission::Run::~Run() {
    if (m_owner)
        m_owner->m_busy = false;
}

QDate OrderSubmission::ProposedDeliveryDate(const QDateTime& now) {
    const QDate today = now.date();
    return now.time().hour() <= 13 ? today : today.addDays(1);
}

OrderSubmission::Run OrderSubmission::Begin() {
    if (m_busy)
        return Run(nullptr);
    m_busy = true;
    return Run(this);
}

QString OrderSentText(const SubmittedOrder& order) {
    if (!order.date.isValid())
        return u"Ordine inviato"_s;
    QString text = u"Ordine"_s;
    if (order.number > 0)
        text += u" n. "_s + OrderNumberText(order.number, order.series);
    return text + u" del "_s + order.date.toString(u"dd/MM/yyyy"_s) + u" inviato"_s;
}

QString OrderConfirmedText(const SubmittedOrder& order) {
    const QString number =
        order.number > 0 ? OrderNumberText(order.number, order.series) : QString();
    return number.isEmpty() ? u"Ordine confermato"_s : u"Ordine confermato: n. "_s + number;
}

QCoro::Task<SubmittedOrder> OrderSubmission::Submit(const Run& run, CartReview& review,
                                                    OrderCustomer customer, QDate deliveryDate,
                                                    QDate today) {
    if (run.m_owner != this)
        throw std::logic_error("an order submission needs a run of its own");
    if (!review.active())
        throw std::logic_error("an order is written from an active review");
    // The caller has kept the row last edited, with its rules and its price; the table leaves
    // its edit before anything is written.
    review.table().checkBrowseMode();
    SubmittedOrder order;
    // What an earlier press of this review left is told below, in the words of this press.
    const EarlierOrder earlier = co_await clearOrderedCart(false, review.Identity());
    if (earlier.outcome == Earlier::Cleared && earlier.order.review == review.Identity()) {
        // The review's own order, sent by an earlier press that lost the commit's answer.
        order.documentId = earlier.order.documentId;
        order.writtenBefore = true;
        co_await TellInfo(m_notices, kOrderWrittenBefore);
        review.End();
        co_return order;
    }
    OrderedCart ordered{0, customer.idCliLib, review.Listed(), review.Identity(),
                        OrderedCart::Claim::Asked};
    // Taken when the order is recorded, let go once its outcome is known, however it ends.
    const auto unlock = qScopeGuard([this] { m_recordLock.reset(); });
    m_rowsOut = false;
    // A stop: nothing failed, the order is undone once the handler is left, and the connections
    // stay.
    std::exception_ptr stopped;
    std::exception_ptr failed;
    try {
        // The depot's reads that decide the document go beside the claim of the cart rows on the
        // central server: each connection waits for its own. Their outcomes are told once both
        // have ended, in the order of the steps: the causale, the claim, the number.
        DepotStart depotStart;
        Claim claim;
        QCoro::Task<void> depotPart = StartOnDepot(today, depotStart);
        QCoro::Task<void> claimPart = SendClaim(ordered, claim);
        co_await std::move(depotPart);
        co_await std::move(claimPart);
        const Causale causale = co_await CausaleOf(depotStart);
        const bool claimed = co_await ClaimTaken(ordered, claim);
        if (!claimed) {
            // Nothing was written in the depot transaction begun beside the claim.
            co_await EndDepotRound();
            order.cartChanged = true;
            co_await TellWarning(m_notices, kCartChangedElsewhere);
            co_return order;
        }
        order.documentId = depotStart.documentId;
        ordered.documentId = order.documentId;
        co_await CommitClaim(ordered);
        co_await WriteDocument(causale, review, customer, deliveryDate, today, ordered,
                               std::move(depotStart.numbering), order);
    } catch (const StoppedError&) {
        // A retry's pause or the wait for the order record file.
        stopped = std::current_exception();
    } catch (const StoppedByUser&) {
        stopped = std::current_exception();
    } catch (...) {
        failed = std::current_exception();
    }
    if (failed) {
        // Nothing was ordered: the rows the claim took go back to the cart.
        co_await EndDepotRound();
        co_await GiveBackAfterFailure(ordered);
        m_db.closeAll();
        std::rethrow_exception(failed);
    }
    if (stopped) {
        co_await Undo(ordered);
        std::optional<StoppedError> stop;
        try {
            std::rethrow_exception(stopped);
        } catch (const StoppedError& error) {
            stop = error;
        }
        co_await ReportStop(m_notices, *stop);
    }
    co_await TellInfo(m_notices, OrderConfirmedText(order));
    // The order is written: the same rows must never be sent again.
    review.End();
    co_return order;
}

QCoro::Task<void> OrderSubmission::Undo(const OrderedCart& ordered) {
    co_await m_db.DbTravilo.rollbackHeldAsync();
    co_await EndDepotRound();
    co_await GiveBackAfterFailure(ordered);
}

QCoro::Task<void> OrderSubmission::GiveBackAfterFailure(const OrderedCart& ordered) {
    if (!std::exchange(m_rowsOut, false))
        co_return;
    const bool given = co_await GiveBack(ordered);
    if (!given)
        co_await TellWarning(m_notices, kClaimedRowsLater);
}

QCoro::Task<void> OrderSubmission::EndDepotRound() {
    if (!m_db.DbDep.inTransaction())
        co_return;
    try {
        co_await m_db.DbDep.rollbackAsync();
    } catch (const std::exception&) {
        // The server drops what the connection held when it goes.
        m_db.DbDep.close();
    }
}

QCoro::Task<bool> OrderSubmission::ReadQuietly(QString sql, QList<Field> row, QString& statement) {
    statement = sql;
    DepotQuery& query = m_db.QDep;
    query.Close();
    query.SQL = sql;
    co_await query.OpenRowAsync(std::move(row));
    query.first();
    co_return !query.isEmpty();
}

QCoro::Task<void> OrderSubmission::StartOnDepot(QDate today, DepotStart& start) {
    try {
        const QString sql = CartStatements::Causale(CartStatements::kOrderCausale);
        const QList<Field> row = CartStatements::CausaleRow();
        const bool found = co_await ReadQuietly(sql, row, start.statement);
        if (!found)
            co_return;
        const Causale causale = CausaleRead();
        const QList<Field> idRow = CartStatements::NextDocumentIdRow();
        co_await ReadQuietly(CartStatements::NextDocumentId(), idRow, start.statement);
        start.documentId = m_db.QDep.asInteger(u"GEN_ID"_s);
        start.causale = causale;
    } catch (...) {
        start.failure = std::current_exception();
        co_return;
    }
    // The first round's transaction and, for a causale that numbers its documents, its number.
    Numbering numbering;
    const DepotRead quietly = [this, &numbering](QString sql, QList<Field> row) {
        return ReadQuietly(std::move(sql), std::move(row), numbering.statement);
    };
    DepotDatabase& depot = m_db.DbDep;
    try {
        if (depot.inTransaction())
            co_await depot.commitAsync();
        co_await depot.startTransactionAsync();
        if (start.causale->automaticNumbering)
            numbering.number =
                co_await NextNumber(start.causale->series, today, quietly, numbering.writes);
    } catch (...) {
        numbering.failure = std::current_exception();
    }
    start.numbering = std::move(numbering);
}

QCoro::Task<void> OrderSubmission::NumberingFailed(const Numbering& numbering,
                                                   const FailureFilter& passOn) {
    // The transaction did not start: its failure passes on as it came.
    if (numbering.statement.isEmpty())
        std::rethrow_exception(numbering.failure);
    bool passed = false;
    try {
        std::rethrow_exception(numbering.failure);
    } catch (const std::exception& error) {
        passed = passOn(error);
    }
    if (passed)
        std::rethrow_exception(numbering.failure);
    co_await ReportFailedQuery(m_db.DbDep.notices(), numbering.failure, numbering.statement);
}

QCoro::Task<OrderSubmission::Causale> OrderSubmission::CausaleOf(const DepotStart& start) {
    if (start.causale)
        co_return *start.causale;
    if (start.failure)
        co_await ReportFailedQuery(m_db.DbDep.notices(), start.failure, start.statement);
    co_await TellWarning(m_notices,
                         u"Causale \""_s + CartStatements::kOrderCausale +
                             u"\" non trovata della tabella delle causali sul server Quellan "
                             u"(Contattare l'assistenza)!"_s);
    throw SilentAbort();
}

QCoro::Task<void> OrderSubmission::SendClaim(const OrderedCart& ordered, Claim& claim) {
    CentralDatabase& central = m_db.DbTravilo;
    const QStringList claims = CartStatements::ClaimOrderedRows(ordered.idCliLib, ordered.rows);
    claim.statement = claims.value(0);
    try {
        co_await central.startHeldAsync();
        for (const QString& statement : claims) {
            claim.statement = statement;
            DataSet taken;
            co_await central.runHeldAsync(statement, taken);
            taken.first();
            claim.claimed += taken.asInteger(u"Claimed"_s);
        }
        claim.statement = CartStatements::DeleteEmptyRows(ordered.idCliLib);
        co_await central.executeHeldAsync(claim.statement);
    } catch (const std::exception&) {
        claim.failure = std::current_exception();
    }
}

QCoro::Task<bool> OrderSubmission::ClaimTaken(const OrderedCart& ordered, const Claim& claim) {
    CentralDatabase& central = m_db.DbTravilo;
    if (claim.failure) {
        co_await central.rollbackHeldAsync();
        // Another session holds the same rows in an order of its own.
        if (isLostRace(claim.failure))
            co_return false;
        co_await ReportFailedCommand(m_notices, claim.failure, claim.statement);
    }
    if (claim.claimed == ordered.rows.size())
        co_return true;
    co_await central.rollbackHeldAsync();
    co_return false;
}

QCoro::Task<void> OrderSubmission::CommitClaim(OrderedCart& ordered) {
    // Held until the order's outcome is known: another copy of the program must not settle this
    // record while the order is still under way.
    OrderedCartFile::Lock lock =
        co_await OrderedCartFile::Lock::Take(m_orderedCart, m_db.waitObserver());
    m_recordLock.emplace(std::move(lock));
    m_orderedCart.Add(ordered);
    std::exception_ptr failure;
    bool answered = true;
    try {
        co_await m_db.DbTravilo.commitHeldAsync();
    } catch (const DatabaseError& error) {
        failure = std::current_exception();
        answered = !error.connectionLost() && !dynamic_cast<const StoppedError*>(&error);
    } catch (const std::exception&) {
        failure = std::current_exception();
    }
    if (!failure) {
        m_rowsOut = true;
        ordered.claim = OrderedCart::Claim::Taken;
        m_orderedCart.Add(ordered);
        co_return;
    }
    co_await EndDepotRound();
    // No document was written.
    co_await removeRecord(ordered.review);
    m_db.closeAll();
    // The server refused the commit: the rows never left the cart.
    if (answered)
        co_await ReportFailedCommand(m_notices, failure, u"COMMIT"_s);
    // No answer came: the claim may have taken the rows or not, and the server cannot tell
    // afterwards. Giving them back could bring back rows that another session has ordered since,
    // so the user is asked to check the cart instead.
    co_await TellWarning(m_notices, kClaimOutcomeUnknown);
    throw SilentAbort();
}

QCoro::Task<void> OrderSubmission::removeRecord(QString review) {
    QString failure;
    try {
        m_orderedCart.Remove(review);
    } catch (const AppError& error) {
        failure = error.message();
    }
    // The rows are gone: a record left behind only makes a later try delete nothing.
    if (!failure.isEmpty())
        co_await TellError(m_notices, failure);
}

QCoro::Task<OrderSubmission::EarlierOrder> OrderSubmission::clearOrderedCart(bool tellOutcome,
                                                                             QString review) {
    std::optional<OrderedCartFile::Lock> lock;
    std::optional<StoppedError> stopped;
    QString failure;
    try {
        OrderedCartFile::Lock taken =
            co_await OrderedCartFile::Lock::Take(m_orderedCart, m_db.waitObserver());
        lock.emplace(std::move(taken));
    } catch (const StoppedError& stop) {
        stopped = stop;
    } catch (const AppError& error) {
        failure = error.message();
    }
    if (stopped)
        co_await ReportStop(m_notices, *stopped);
    QList<OrderedCart> waiting;
    if (failure.isEmpty()) {
        try {
            waiting = m_orderedCart.Read();
        } catch (const AppError& error) {
            failure = error.message() + u"\r(Contattare l'assistenza)"_s;
        }
    }
    if (!failure.isEmpty()) {
        co_await TellError(m_notices, failure);
        throw SilentAbort();
    }
    EarlierOrder asked;
    for (const OrderedCart& order : waiting) {
        const EarlierOrder settled = co_await settle(order, tellOutcome);
        if (asked.outcome == Earlier::None || order.review == review)
            asked = settled;
    }
    co_return asked;
}

QCoro::Task<OrderSubmission::EarlierOrder> OrderSubmission::settle(OrderedCart order,
                                                                   bool tellOutcome) {
    if (order.claim == OrderedCart::Claim::Asked) {
        // The program ended while the claim's commit was asked for: its document was never
        // written, and whether the rows left the cart cannot be told.
        co_await removeRecord(order.review);
        co_await TellWarning(m_notices, kEarlierClaimUnknown);
        co_return EarlierOrder{Earlier::NotOrdered, order};
    }
    const std::optional<bool> written = co_await DepotHolds(order.documentId);
    if (!written) {
        m_db.closeAll();
        co_await TellWarning(m_notices, kOrderOutcomeUnknown);
        throw SilentAbort();
    }
    const bool claimed = order.claim == OrderedCart::Claim::Taken;
    bool settled = true;
    if (*written && claimed) {
        co_await removeRecord(order.review);
    } else if (*written) {
        // An older version's order: its rows stayed in the cart until now.
        settled = co_await TakeOutOfCart(order);
    } else if (claimed) {
        settled = co_await GiveBack(order);
    } else {
        co_await removeRecord(order.review);
    }
    if (!settled) {
        co_await TellWarning(m_notices, *written ? kOrderedCartWaiting : kClaimedRowsWaiting);
        throw SilentAbort();
    }
    if (tellOutcome)
        co_await TellInfo(m_notices, *written ? kEarlierOrderWritten : kEarlierOrderNotWritten);
    co_return EarlierOrder{*written ? Earlier::Cleared : Earlier::NotOrdered, order};
}

QCoro::Task<void> OrderSubmission::ClearOrderedCartAtStart() {
    try {
        co_await ClearOrderedCart();
    } catch (const SilentAbort&) {
        // Shown already; the next cart listing tries again.
    }
}

OrderSubmission::Causale OrderSubmission::CausaleRead() const {
    Causale causale;
    causale.series = m_db.QDep.asString(u"SerieDoc"_s);
    causale.controparte = static_cast<qint16>(m_db.QDep.asInteger(u"Controparte"_s));
    causale.automaticNumbering = m_db.QDep.asString(u"NumerazioneAutomatica"_s) == u"T"_s;
    causale.tipoDoc = static_cast<qint16>(m_db.QDep.asInteger(u"TipoDoc"_s));
    return causale;
}

QCoro::Task<void> OrderSubmission::WriteDocument(const Causale& causale, const CartReview& review,
                                                 const OrderCustomer& customer, QDate deliveryDate,
                                                 QDate today, const OrderedCart& ordered,
                                                 std::optional<Numbering> firstRound,
                                                 SubmittedOrder& order) {
    const DataSet& reviewTable = review.table();
    CartStatements::DocumentHeader header;
    header.id = order.documentId;
    header.tipoDoc = causale.tipoDoc;
    header.series = causale.series;
    header.date = today;
    header.controparte = causale.controparte;
    header.idCliente = customer.idCliente;
    header.idAgente = customer.idAgente;
    header.deliveryDate = deliveryDate;

    const qsizetype articleAt = reviewTable.fieldIndex(u"IDARTDEP"_s);
    const qsizetype descriptionAt = reviewTable.fieldIndex(u"DESCRIZIONE"_s);
    const qsizetype quantityAt = reviewTable.fieldIndex(u"QUANTITA"_s);
    const qsizetype priceAt = reviewTable.fieldIndex(u"PREZZODEPOSITO"_s);
    const qsizetype freeGiftAt = reviewTable.fieldIndex(u"Omaggio"_s);

    // A lost race is passed on unshown while there is time to try again; once the time is up it
    // is shown like any other failure.
    const QDeadlineTimer deadline(m_retryLimit);
    bool lostRace = false;
    const FailureFilter passOn = [&](const std::exception& error) {
        lostRace = LostRace(error) && !deadline.hasExpired();
        return lostRace;
    };

    const DepotRead openRead = [this, &passOn](QString sql, QList<Field> row) {
        return OpenRowAsync(m_db.QDep, std::move(sql), std::move(row), passOn);
    };
    DepotDatabase& depot = m_db.DbDep;
    for (;;) {
        // The first round's transaction and number came beside the claim.
        const bool numbered = firstRound.has_value();
        if (!numbered) {
            if (depot.inTransaction())
                co_await depot.commitAsync();
            co_await depot.startTransactionAsync();
        }
        try {
            QStringList writes;
            header.number = 0;
            if (numbered) {
                const Numbering first = std::move(*firstRound);
                firstRound.reset();
                if (first.failure)
                    co_await NumberingFailed(first, passOn);
                header.number = first.number;
                writes = first.writes;
            } else if (causale.automaticNumbering) {
                header.number = co_await NextNumber(causale.series, today, openRead, writes);
            }
            writes << CartStatements::InsertHeader(header);
            order.rows = 0;
            for (qsizetype r = 0; r < reviewTable.recordCount(); ++r) {
                const DataSet::Row& values = reviewTable.row(r);
                const qint64 quantity = values[quantityAt].toLongLong();
                if (quantity <= 0)
                    continue;
                CartStatements::DocumentRow row;
                row.idArtDep = values[articleAt].toLongLong();
                row.position = ++order.rows;
                row.description = values[descriptionAt].toString();
                row.quantity = quantity;
                row.unitPrice = values[priceAt].toDouble();
                row.freeGift = values[freeGiftAt].toBool();
                writes << CartStatements::InsertRow(header.id, row);
            }
            const QList<CartStatements::WriteBlock> blocks = CartStatements::WriteBlocks(writes);
            for (const CartStatements::WriteBlock& block : blocks) {
                // A failure shows the statement of the block that the server names.
                const FailedPart failedPart = [&block](const std::exception& error) {
                    return CartStatements::FailingStatement(block, ErrorMessageOf(error));
                };
                co_await ExecuteSQLAsync(m_db.SqlDep, block.text, passOn, failedPart);
            }
            co_await Commit(ordered);
            order.number = header.number;
            order.series = header.series;
            order.date = header.date;
            co_return;
        } catch (const std::exception&) {
            if (!std::exchange(lostRace, false))
                throw;
        }
        co_await depot.rollbackAsync();
        ++order.retries;
        const qint64 pause = QRandomGenerator::global()->bounded(kShortestPauseMs, kLongestPauseMs);
        co_await Waiting::Sleep(static_cast<int>(std::min(pause, deadline.remainingTime())),
                                m_db.waitObserver());
    }
}

// The reads run now, through `read`; the writes are added to `writes`, to go with the document's.
QCoro::Task<qint32> OrderSubmission::NextNumber(const QString& series, QDate today,
                                                const DepotRead& read, QStringList& writes) {
    const qint32 year = AnnoReg(today);
    qint32 number = 1;
    const QString counter = CartStatements::SeriesNumber(year, series);
    const QList<Field> counterRow = CartStatements::SeriesNumberRow();
    const bool counted = co_await read(counter, counterRow);
    if (counted)
        number = static_cast<qint32>(m_db.QDep.asInteger(u"Numero"_s)) + 1;
    else
        writes << CartStatements::InsertSeries(year, series);
    const QString check = CartStatements::NumberTaken(MeseInizioAnnoReg, year, series, number);
    const QList<Field> checkRow = CartStatements::NumberTakenRow();
    const bool taken = co_await read(check, checkRow);
    if (taken) {
        const QString highest = CartStatements::HighestNumber(MeseInizioAnnoReg, year, series);
        const QList<Field> highestRow = CartStatements::HighestNumberRow();
        co_await read(highest, highestRow);
        number = static_cast<qint32>(m_db.QDep.asInteger(u"NumDoc"_s)) + 1;
    }
    writes << CartStatements::StoreNumber(number, today, year, series);
    co_return number;
}

QCoro::Task<void> OrderSubmission::Commit(const OrderedCart& ordered) {
    bool answered = true;
    try {
        co_await m_db.DbDep.commitAsync();
    } catch (const DatabaseError& error) {
        // The server refused the commit: nothing was ordered, and the rows go back.
        if (!error.connectionLost() && !dynamic_cast<const StoppedError*>(&error))
            throw;
        answered = false;
    }
    // From here the depot alone tells whether the rows were ordered.
    m_rowsOut = false;
    if (answered) {
        co_await removeRecord(ordered.review);
        co_return;
    }
    // No answer came. A new connection asks the depot whether the document is there, waiting
    // for the commit if the server is still at it.
    m_db.DbDep.close();
    const std::optional<bool> written = co_await DepotHolds(ordered.documentId);
    if (written == true) {
        co_await removeRecord(ordered.review);
        co_return;
    }
    // Otherwise the record stays, and the depot tells later.
    bool givenBack = false;
    if (written == false)
        givenBack = co_await GiveBack(ordered);
    m_db.closeAll();
    const QString warning = !written    ? kOrderOutcomeUnknownNow
                            : givenBack ? kOrderNotWritten
                                        : kClaimedRowsLater;
    co_await TellWarning(m_notices, warning);
    throw SilentAbort();
}

QCoro::Task<std::optional<bool>> OrderSubmission::DepotHolds(qint64 documentId) {
    std::optional<bool> written;
    try {
        written = co_await OpenQueryWaitingForWritersAsync(
            m_db.QDep, CartStatements::DocumentWritten(documentId));
    } catch (const SilentAbort&) {
        // Shown already: it cannot be told now.
    }
    co_return written;
}

QCoro::Task<bool> OrderSubmission::TakeOutOfCart(const OrderedCart& ordered) {
    return EndInCart(ordered, CartStatements::DeleteOrderedRows(ordered.idCliLib, ordered.rows));
}

QCoro::Task<bool> OrderSubmission::GiveBack(const OrderedCart& ordered) {
    return EndInCart(ordered, CartStatements::GiveBackRows(ordered.idCliLib, ordered.rows));
}

QCoro::Task<bool> OrderSubmission::EndInCart(const OrderedCart& ordered, QStringList statements) {
    bool done = true;
    try {
        for (const QString& statement : statements)
            co_await ExecuteSQLAsync(m_db.QSrv, statement);
    } catch (const SilentAbort&) {
        // Shown already; the record waits in the file for the next try.
        m_db.closeAll();
        done = false;
    }
    if (!done)
        co_return false;
    co_await removeRecord(ordered.review);
    co_return true;
}
