#include "cart/CartReview.h"

#include "cart/CartStatements.h"
#include "cart/QuantityRules.h"
#include "catalogue/ArticleFields.h"
#include "data/Databases.h"
#include "data/DbErrors.h"
#include "data/Notices.h"
#include "data/Queries.h"
#include "data/Statements.h"

#include <QUuid>

using namespace Qt::StringLiterals;

namespace {

const QString kQuantity = u"QUANTITA"_s;
const QString kMinimum = u"QMinAcq"_s;
const QString kPrice = u"PREZZODEPOSITO"_s;
const QString kFreeGift = u"Omaggio"_s;
// The quantity the row's unit price was read for.
const QString kPricedQuantity = u"QuantitaPrezzo"_s;
// The line's amount as the order will store it, for the grid's review.
const QString kAmount = u"Importo"_s;

// The review table's fields: the price is the review's to set when a quantity changes (the grid
// offers no price for editing), and a field the grid does not show keeps the quantity the price
// belongs to, so that a cancelled edit takes back both.
QList<Field> reviewFieldDefs() {
    QList<Field> defs = MDArtGenFieldDefs();
    for (Field& field : defs) {
        if (field.name == kPrice)
            field.readOnly = false;
    }
    Field pricedQuantity;
    pricedQuantity.name = kPricedQuantity;
    pricedQuantity.type = FieldType::Integer;
    defs.append(pricedQuantity);
    Field amount;
    amount.name = kAmount;
    amount.size = 20;
    amount.calculated = true;
    defs.append(amount);
    return defs;
}

// The amount of a review row as the panel shows it; nothing for a row the order leaves out.
QString amountText(const DataSet& row) {
    const qint64 quantity = row.asInteger(kQuantity);
    if (quantity <= 0)
        return QString();
    const bool freeGift = row.value(kFreeGift).toBool();
    return LineAmountText(
        LineAmount(static_cast<double>(quantity), StoredUnitPrice(row.asFloat(kPrice)), freeGift),
        freeGift);
}

} // namespace

CartReview::CartReview(NoticeSink& notices, DataSet& reviewTable, CentralQuery& prices)
    : m_notices(notices), m_table(reviewTable), m_prices(prices) {
    m_table.setFieldDefs(reviewFieldDefs());
    m_table.OnCalcFields = [](DataSet& row) { row.setValue(kAmount, amountText(row)); };
}

CartReview::~CartReview() {
    m_table.OnCalcFields = nullptr;
}

bool CartReview::active() const noexcept {
    return m_table.isOpen();
}

bool CartReview::Begin(const DataSet& cartListing) {
    if (cartListing.isEmpty())
        return false;
    m_identity = QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_listed.clear();
    m_table.close();
    m_table.open();
    // Rows are loaded rather than kept as changes: loading is no change of quantity, which the
    // rules would check.
    const QList<Field>& fields = m_table.fields();
    QList<qsizetype> columns;
    for (const Field& field : fields)
        columns.append(cartListing.fieldIndex(field.name));
    const qsizetype freeGift = m_table.fieldIndex(kFreeGift);
    const qsizetype quantity = m_table.fieldIndex(kQuantity);
    const qsizetype pricedQuantity = m_table.fieldIndex(kPricedQuantity);
    const qsizetype article = m_table.fieldIndex(u"IDARTDEP"_s);
    for (qsizetype r = 0; r < cartListing.recordCount(); ++r) {
        const DataSet::Row& source = cartListing.row(r);
        DataSet::Row values(fields.size());
        for (qsizetype f = 0; f < fields.size(); ++f) {
            if (columns[f] >= 0)
                values[f] = source[columns[f]];
        }
        values[freeGift] = false;
        // The listing's price is the one for the cart's quantity.
        values[pricedQuantity] = values[quantity];
        m_listed.append({values[article].toLongLong(), values[quantity].toLongLong()});
        m_table.appendRow(std::move(values));
    }
    m_table.first();
    return true;
}

void CartReview::End() {
    m_table.close();
    m_listed.clear();
    m_unavailable.clear();
    m_identity.clear();
}

void CartReview::TakenOut(qint64 idArtDep) {
    m_unavailable.removeIf(
        [idArtDep](const CartSummaryLine& line) { return line.idArtDep == idArtDep; });
}

CartSummary CartReview::Summary() const {
    CartSummary summary = ReviewSummary(m_table);
    summary.unavailable = m_unavailable;
    return summary;
}

QCoro::Task<bool> CartReview::KeepRow(qint64 idCliente) {
    if (m_table.state() != DataSetState::Edit && m_table.state() != DataSetState::Insert)
        co_return false;
    if (!m_table.modified()) {
        m_table.cancel();
        co_return false;
    }
    QuantityRules::Check(m_notices, m_table.value(kMinimum), m_table.value(kQuantity));
    co_await PriceForQuantity(idCliente);
    m_table.post();
    co_return true;
}

QCoro::Task<void> CartReview::PriceForQuantity(qint64 idCliente) {
    const qint64 quantity = m_table.asInteger(kQuantity);
    // A row at 0 or below is not ordered: its price counts nowhere.
    if (quantity <= 0 || quantity == m_table.asInteger(kPricedQuantity))
        co_return;
    co_await OpenQueryAsync(
        m_prices, CartStatements::UnitPrice(m_table.asInteger(u"ID"_s), idCliente, quantity));
    m_table.setValue(kPrice, m_prices.value(u"PrezzoVendita"_s));
    m_table.setValue(kPricedQuantity, quantity);
}

qint32 CartReview::QuantityAt(qsizetype row) const {
    return static_cast<qint32>(m_table.row(row)[m_table.fieldIndex(kQuantity)].toLongLong());
}

QCoro::Task<bool> CartReview::SetQuantity(qsizetype row, qint32 quantity, qint64 idCliente) {
    // A change of the row left is kept first, as a move to another row keeps it.
    if (m_table.recNo() != row) {
        co_await KeepRow(idCliente);
        m_table.setRecNo(row);
    }
    if (m_table.recNo() != row || quantity == QuantityAt(row))
        co_return false;
    QuantityRules::Check(m_notices, m_table.value(kMinimum), quantity);
    m_table.edit();
    m_table.setValue(kQuantity, quantity);
    co_return co_await KeepRow(idCliente);
}

QCoro::Task<CartReview::Cancelled>
CartReview::CancelCart(CentralQuery& scratch, std::function<QCoro::Task<qint64>()> owner) {
    const bool cancel =
        co_await AskYesNo(m_notices, u"Vuoi veramente annullare tutti gli ordini inseriti?"_s);
    if (!cancel)
        co_return Cancelled::No;
    // Owner 0 is no cart of the user's: the carts of every customer without an owner row.
    const qint64 idCliLib = co_await owner();
    if (idCliLib > 0)
        co_await ExecuteSQLAsync(scratch, CartStatements::DeleteCart(idCliLib));
    if (!active())
        co_return Cancelled::Listing;
    End();
    co_return Cancelled::Review;
}
