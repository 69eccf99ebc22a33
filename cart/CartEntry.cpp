/*
 * Writes a customer's cart quantities to the server through one query object, m_qSrv. Each write
 * first reads the stored row for the customer and article, updates it when present, and otherwise
 * inserts a new row, in some paths only after checking that the catalogue still lists the article.
 * Quantities typed into a page row or set from a dialog are checked by QuantityRules before
 * anything is written. The page row is posted only after the server write has returned.
 */
#include "cart/CartEntry.h"

#include "cart/CartStatements.h"
#include "cart/QuantityRules.h"
#include "data/Notices.h"
#include "data/Queries.h"
#include "data/Statements.h"

using namespace Qt::StringLiterals;

namespace {

const QString kQuantity = u"QUANTITA"_s;
const QString kMinimum = u"QMINACQ"_s;
const QString kArticle = u"IDARTDEP"_s;

// The article's row in the catalogue; none once the server no longer has it.
QString catalogueRow(qint64 idArtDep) {
    // Yields a row only while ArtGen still lists the article; RequireArticle reads the result as
    // found or not found.
    return u"SELECT IdArtDep FROM ArtGen WHERE IdArtDep="_s + QString::number(idArtDep);
}

} // namespace

QString ArticleGoneWarning(qint64 idArtDep) {
    return u"L'articolo ID Dep. %1 non è più disponibile sul server Travilo: la quantità non è "
           u"stata inserita nel carrello."_s.arg(idArtDep);
}

QCoro::Task<void> CartEntry::StoreTypedQuantity(qint64 idCliLib, DataSet& pageQuery) {
    const qint64 quantity = pageQuery.asInteger(kQuantity);
    QuantityRules::CheckRange(m_notices, quantity);
    QuantityRules::Check(m_notices, pageQuery.value(kMinimum), pageQuery.value(kQuantity));
    // The page may be older than the article's deletion.
    co_await write(idCliLib, pageQuery.asInteger(kArticle), quantity, true);
    // Posted only after the write returns, so when RequireArticle throws ArticleGone the page row
    // stays unposted.
    pageQuery.post();
}

QCoro::Task<void> CartEntry::WriteQuantity(qint64 idCliLib, qint64 article, qint64 quantity) {
    co_await write(idCliLib, article, quantity, false);
}

QCoro::Task<void> CartEntry::write(qint64 idCliLib, qint64 article, qint64 quantity,
                                   bool checkArticle) {
    const bool stored =
        co_await OpenQueryAsync(m_qSrv, CartStatements::StoredQuantity(idCliLib, article));
    if (stored) {
        // An equal stored quantity sends no UPDATE, so writing the same quantity again costs one
        // read only.
        if (m_qSrv.asInteger(u"Quantita"_s) != quantity)
            co_await ExecuteSQLAsync(m_qSrv,
                                     CartStatements::UpdateQuantity(idCliLib, article, quantity));
        co_return;
    }
    // Only typed quantities check the catalogue; WriteQuantity inserts without that check.
    if (checkArticle)
        co_await RequireArticle(article);
    co_await ExecuteSQLAsync(m_qSrv,
                             CartStatements::InsertPostedQuantity(idCliLib, article, quantity));
}

QCoro::Task<void> CartEntry::TakeOut(qint64 idCliLib, qint64 idArtDep) {
    // The cart row is kept with quantity 0, not deleted.
    co_await ExecuteSQLAsync(m_qSrv, CartStatements::UpdateQuantity(idCliLib, idArtDep, 0));
}

QCoro::Task<void> CartEntry::RequireArticle(qint64 idArtDep) {
    const bool found = co_await OpenQueryAsync(m_qSrv, catalogueRow(idArtDep));
    if (found)
        co_return;
    const QString warning = ArticleGoneWarning(idArtDep);
    co_await TellWarning(m_notices, warning);
    throw ArticleGone();
}

qint32 CartEntry::ShownQuantity(const DataSet& row) {
    return static_cast<qint32>(row.asInteger(kQuantity));
}

QCoro::Task<bool> CartEntry::SetQuantity(qint64 idCliLib, DataSet& pageQuery, qint32 quantity) {
    // Returns false without touching the server when the quantity equals the one shown, e.g. 3 on
    // a row already showing 3.
    if (quantity == ShownQuantity(pageQuery))
        co_return false;
    QuantityRules::CheckRange(m_notices, quantity);
    QuantityRules::Check(m_notices, pageQuery.value(kMinimum), quantity);
    const qint64 article = pageQuery.asInteger(kArticle);
    const bool stored =
        co_await OpenQueryAsync(m_qSrv, CartStatements::StoredQuantity(idCliLib, article));
    // Unlike write, an existing row is updated here even when its stored quantity already equals
    // the new one.
    if (stored) {
        co_await ExecuteSQLAsync(m_qSrv,
                                 CartStatements::UpdateQuantity(idCliLib, article, quantity));
    } else {
        co_await RequireArticle(article);
        co_await ExecuteSQLAsync(m_qSrv,
                                 CartStatements::InsertDialogQuantity(idCliLib, article, quantity));
    }
    // The page row changes only once the server write has succeeded.
    pageQuery.edit();
    pageQuery.setValue(kQuantity, quantity);
    pageQuery.post();
    co_return true;
}
