#include "cart/CartReview.h"

#include "cart/CartStatements.h"
#include "cart/QuantityRules.h"
#include "catalogue/ArticleTableModel.h"
#include "data/Databases.h"
#include "data/DbErrors.h"
#include "data/Statements.h"
#include "data/Notices.h"

using namespace Qt::StringLiterals;

namespace {

const QString kQuantity = u"QUANTITA"_s;
const QString kFreeGift = u"Omaggio"_s;

} // namespace

CartReview::CartReview(DataSet& reviewTable) : m_table(reviewTable) {
    m_table.setFieldDefs(MDArtGenFieldDefs());
    m_table.BeforePost = [](DataSet& row) {
        QuantityRules::Check(row.value(u"QMinAcq"_s), row.value(kQuantity));
    };
    m_table.AfterPost = [this](DataSet&) {
        if (TotalChanged)
            TotalChanged(Total());
    };
}

CartReview::~CartReview() {
    m_table.BeforePost = nullptr;
    m_table.AfterPost = nullptr;
}

bool CartReview::active() const noexcept {
    return m_table.isOpen();
}

bool CartReview::Begin(const DataSet& cartListing) {
    if (cartListing.isEmpty()) {
        ShowWarning(u"Il carrello è vuoto!"_s);
        return false;
    }
    m_table.close();
    m_table.open();
    // Rows are loaded rather than posted: loading is no change of quantity, which the rules
    // and the total would take for one.
    const QList<Field>& fields = m_table.fields();
    QList<qsizetype> columns;
    for (const Field& field : fields)
        columns.append(cartListing.fieldIndex(field.name));
    const qsizetype freeGift = m_table.fieldIndex(kFreeGift);
    for (qsizetype r = 0; r < cartListing.recordCount(); ++r) {
        const DataSet::Row& source = cartListing.row(r);
        DataSet::Row values(fields.size());
        for (qsizetype f = 0; f < fields.size(); ++f) {
            if (columns[f] >= 0)
                values[f] = source[columns[f]];
        }
        values[freeGift] = false;
        m_table.appendRow(std::move(values));
    }
    m_table.first();
    return true;
}

void CartReview::End() {
    m_table.close();
}

double CartReview::Total() const {
    const qsizetype quantityAt = m_table.fieldIndex(kQuantity);
    const qsizetype priceAt = m_table.fieldIndex(u"PREZZODEPOSITO"_s);
    const qsizetype vatAt = m_table.fieldIndex(u"ALIQUOTAIVA"_s);
    double total = 0.0;
    for (qsizetype r = 0; r < m_table.recordCount(); ++r) {
        const DataSet::Row& row = m_table.row(r);
        const qint64 quantity = row[quantityAt].toLongLong();
        if (quantity <= 0)
            continue;
        total += row[priceAt].toDouble() * static_cast<double>(quantity) *
                 (1.0 + row[vatAt].toDouble() / 100.0);
    }
    return total;
}

qint32 CartReview::QuantityAt(qsizetype row) const {
    return static_cast<qint32>(m_table.row(row)[m_table.fieldIndex(kQuantity)].toLongLong());
}

bool CartReview::SetQuantity(qsizetype row, qint32 quantity) {
    m_table.setRecNo(row);
    if (m_table.recNo() != row || quantity == QuantityAt(row))
        return false;
    QuantityRules::Check(m_table.value(u"QMinAcq"_s), quantity);
    m_table.edit();
    m_table.setValue(kQuantity, quantity);
    m_table.post();
    return true;
}

bool CartReview::CancelCart(Databases& db, qint64 idCliLib,
                            const std::function<void(bool wasReviewing)>& reload) {
    if (!AskYesNo(u"Vuoi veramente annullare tutti gli ordini inseriti?"_s))
        return false;
    try {
        ExecuteSQL(db.QSrv, CartStatements::DeleteCart(idCliLib));
        const bool wasReviewing = active();
        if (wasReviewing)
            End();
        reload(wasReviewing);
    } catch (const SilentAbort&) {
        db.closeAll();
    } catch (...) {
        db.closeAll();
        throw;
    }
    return true;
}
