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

// What the server says when another client's transaction got to the same rows first: an update
// conflict (reported as a deadlock), a lock conflict, or a duplicate in a unique index or key.
constexpr int kDeadlock = 335544336;
constexpr int kLockConflict = 335544345;
constexpr int kDuplicateInIndex = 335544349;
constexpr int kUpdateConflict = 335544451;
constexpr int kDuplicateKey = 335544665;

bool isLostRace(const std::exception& error) {
    const std::optional<int> code = ServerErrorCode(error);
    if (!code)
        return false;
    switch (*code) {
    case kDeadlock:
    case kLockConflict:
    case kDuplicateInIndex:
    case kUpdateConflict:
    case kDuplicateKey:
        return true;
    default:
        return false;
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

SubmittedOrder OrderSubmission::Submit(const Run& run, CartReview& review,
                                       const OrderCustomer& customer, QDate deliveryDate,
                                       QDate today) {
    if (run.m_owner != this)
        throw std::logic_error("an order submission needs a run of its own");
    if (!review.active())
        throw std::logic_error("an order is written from an active review");
    // A row typed and not yet posted gets its rules and its price before anything is written.
    review.table().checkBrowseMode();
    SubmittedOrder order;
    // What an earlier press of this review left is told below, in the words of this press.
    const EarlierOrder earlier = clearOrderedCart(false);
    if (earlier.outcome == Earlier::Cleared && earlier.order.idCliLib == customer.idCliLib) {
        // A review can only start once no order waits: this one is the review's own, sent by
        // an earlier press that lost the commit's answer.
        order.documentId = earlier.order.documentId;
        order.cartDeleted = true;
        order.writtenBefore = true;
        ShowInfo(kOrderWrittenBefore);
        review.End();
        return order;
    }
    try {
        const Causale causale = ReadCausale();
        OpenQuery(m_db.QDep, CartStatements::NextDocumentId());
        order.documentId = m_db.QDep.asInteger(u"GEN_ID"_s);
        WriteDocument(causale, review, customer, deliveryDate, today, order);
        reach(Step::AfterCommit);
    } catch (...) {
        m_db.closeAll();
        throw;
    }
    order.cartDeleted = TakeOutOfCart({order.documentId, customer.idCliLib, review.Listed()});
    ShowInfo(OrderConfirmedText(order));
    if (!order.cartDeleted)
        ShowWarning(kCartEmptiedLater);
    // The order is written: the same rows must never be sent again.
    review.End();
    return order;
}

OrderSubmission::EarlierOrder OrderSubmission::clearOrderedCart(bool tellOutcome) {
    std::optional<OrderedCart> waiting;
    try {
        waiting = m_orderedCart.Read();
    } catch (const AppError& error) {
        ShowError(error.message() + u"\r(Contattare l'assistenza)"_s);
        throw SilentAbort();
    }
    if (!waiting)
        return {};
    if (m_committedDocument != waiting->documentId) {
        bool written = false;
        try {
            written = OpenQuery(m_db.QDep, CartStatements::DocumentWritten(waiting->documentId));
        } catch (const SilentAbort&) {
            m_db.closeAll();
            ShowWarning(kOrderOutcomeUnknown);
            throw;
        }
        if (!written) {
            m_orderedCart.Remove();
            if (tellOutcome)
                ShowInfo(kEarlierOrderNotWritten);
            return {Earlier::NotOrdered, *waiting};
        }
        m_committedDocument = waiting->documentId;
    } else {
        // The user knows that the order was sent: it was confirmed, or a warning below said so.
        tellOutcome = false;
    }
    if (!TakeOutOfCart(*waiting)) {
        ShowWarning(kOrderedCartWaiting);
        throw SilentAbort();
    }
    if (tellOutcome)
        ShowInfo(kEarlierOrderWritten);
    return {Earlier::Cleared, *waiting};
}

void OrderSubmission::ClearOrderedCartAtStart() {
    try {
        ClearOrderedCart();
    } catch (const SilentAbort&) {
        // Shown already; the next cart listing tries again.
    }
}

void OrderSubmission::reach(Step step) const {
    if (Reached)
        Reached(step);
}

OrderSubmission::Causale OrderSubmission::ReadCausale() {
    const QString code = CartStatements::kOrderCausale;
    if (!OpenQuery(m_db.QDep, CartStatements::Causale(code))) {
        ShowWarning(u"Causale \""_s + code +
                    u"\" non trovata della tabella delle causali sul server Quellan (Contattare "
                    u"l'assistenza)!"_s);
        throw SilentAbort();
    }
    Causale causale;
    causale.series = m_db.QDep.asString(u"SerieDoc"_s);
    causale.controparte = static_cast<qint16>(m_db.QDep.asInteger(u"Controparte"_s));
    causale.automaticNumbering = m_db.QDep.asString(u"NumerazioneAutomatica"_s) == u"T"_s;
    causale.tipoDoc = static_cast<qint16>(m_db.QDep.asInteger(u"TipoDoc"_s));
    return causale;
}

void OrderSubmission::WriteDocument(const Causale& causale, const CartReview& review,
                                    const OrderCustomer& customer, QDate deliveryDate, QDate today,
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
        lostRace = isLostRace(error) && !deadline.hasExpired();
        return lostRace;
    };

    DepotDatabase& depot = m_db.DbDep;
    for (;;) {
        if (depot.inTransaction())
            depot.commit();
        depot.startTransaction();
        try {
            QStringList writes;
            header.number =
                causale.automaticNumbering ? NextNumber(causale.series, today, passOn, writes) : 0;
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
            for (const CartStatements::WriteBlock& block : CartStatements::WriteBlocks(writes)) {
                reach(Step::BeforeBlock);
                // A failure shows the statement of the block that the server names.
                ExecuteSQL(m_db.SqlDep, block.text, passOn, [&block](const std::exception& error) {
                    return CartStatements::FailingStatement(block, ErrorMessageOf(error));
                });
            }
            Commit({header.id, customer.idCliLib, review.Listed()});
            order.number = header.number;
            order.series = header.series;
            order.date = header.date;
            return;
        } catch (const std::exception&) {
            if (!std::exchange(lostRace, false))
                throw;
        }
        depot.rollback();
        ++order.retries;
        const qint64 pause = QRandomGenerator::global()->bounded(kShortestPauseMs, kLongestPauseMs);
        Waiting::Pause(static_cast<int>(std::min(pause, deadline.remainingTime())));
    }
}

// The reads run now; the writes are added to `writes`, to go with the document's.
qint32 OrderSubmission::NextNumber(const QString& series, QDate today, const FailureFilter& passOn,
                                   QStringList& writes) {
    const qint32 year = AnnoReg(today);
    qint32 number = 1;
    if (OpenQuery(m_db.QDep, CartStatements::SeriesNumber(year, series), passOn))
        number = static_cast<qint32>(m_db.QDep.asInteger(u"Numero"_s)) + 1;
    else
        writes << CartStatements::InsertSeries(year, series);
    if (OpenQuery(m_db.QDep, CartStatements::NumberTaken(MeseInizioAnnoReg, year, series, number),
                  passOn)) {
        OpenQuery(m_db.QDep, CartStatements::HighestNumber(MeseInizioAnnoReg, year, series),
                  passOn);
        number = static_cast<qint32>(m_db.QDep.asInteger(u"NumDoc"_s)) + 1;
    }
    writes << CartStatements::StoreNumber(number, today, year, series);
    return number;
}

void OrderSubmission::Commit(const OrderedCart& ordered) {
    m_orderedCart.Write(ordered);
    reach(Step::BeforeCommit);
    try {
        m_db.DbDep.commit();
    } catch (const DatabaseError& error) {
        // The server refused the commit: nothing was ordered. When the answer was lost with the
        // connection the record stays, and the depot tells later whether the document is there.
        if (!error.connectionLost())
            m_orderedCart.Remove();
        throw;
    }
    m_committedDocument = ordered.documentId;
}

bool OrderSubmission::TakeOutOfCart(const OrderedCart& ordered) {
    try {
        for (const QString& statement :
             CartStatements::DeleteOrderedRows(ordered.idCliLib, ordered.rows))
            ExecuteSQL(m_db.QSrv, statement);
    } catch (const SilentAbort&) {
        // Shown already; the rows wait in the file for the next try.
        m_db.closeAll();
        return false;
    }
    try {
        m_orderedCart.Remove();
    } catch (const AppError& error) {
        // The rows are gone: a file left behind only makes the next try delete nothing.
        ShowError(error.message());
        return true;
    }
    m_committedDocument.reset();
    return true;
}
