#include "cart/CartEntry.h"

#include "cart/CartStatements.h"
#include "cart/QuantityRules.h"
#include "data/Statements.h"
#include "data/Queries.h"

using namespace Qt::StringLiterals;

namespace {

const QString kQuantity = u"QUANTITA"_s;
const QString kMinimum = u"QMINACQ"_s;
const QString kArticle = u"IDARTDEP"_s;

} // namespace

void CartEntry::CheckRow(const DataSet& row) {
    QuantityRules::CheckRange(row.asInteger(kQuantity));
    QuantityRules::Check(row.value(kMinimum), row.value(kQuantity));
}

void CartEntry::WritePostedRow(qint64 idCliLib, const DataSet& row) {
    WriteQuantity(idCliLib, row.asInteger(kArticle), row.asInteger(kQuantity));
}

void CartEntry::WriteQuantity(qint64 idCliLib, qint64 article, qint64 quantity) {
    if (OpenQuery(m_qSrv, CartStatements::StoredQuantity(idCliLib, article))) {
        if (m_qSrv.asInteger(u"Quantita"_s) != quantity)
            ExecuteSQL(m_qSrv, CartStatements::UpdateQuantity(idCliLib, article, quantity));
        return;
    }
    ExecuteSQL(m_qSrv, CartStatements::InsertPostedQuantity(idCliLib, article, quantity));
}

qint32 CartEntry::ShownQuantity(const DataSet& row) {
    return static_cast<qint32>(row.asInteger(kQuantity));
}

bool CartEntry::SetQuantity(qint64 idCliLib, DataSet& pageQuery, qint32 quantity) {
    if (quantity == ShownQuantity(pageQuery))
        return false;
    QuantityRules::CheckRange(quantity);
    QuantityRules::Check(pageQuery.value(kMinimum), quantity);
    const qint64 article = pageQuery.asInteger(kArticle);
    if (OpenQuery(m_qSrv, CartStatements::StoredQuantity(idCliLib, article)))
        ExecuteSQL(m_qSrv, CartStatements::UpdateQuantity(idCliLib, article, quantity));
    else
        ExecuteSQL(m_qSrv, CartStatements::InsertDialogQuantity(idCliLib, article, quantity));
    pageQuery.edit();
    pageQuery.setValue(kQuantity, quantity);
    pageQuery.post();
    return true;
}
