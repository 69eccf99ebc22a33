#include "catalogue/SearchCondition.h"

#include "data/SqlLiterals.h"

#include <QLocale>
#include <QStringList>

#include <limits>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// The LIKE pattern that finds `text` anywhere in a column. The text stays inside its literal
// whatever it holds; its '%' and '_' are wildcards on purpose.
QString containsPattern(const QString& text) {
    return TextToSqlLiteral(u'%' + text + u'%');
}

// False when the ID text begins with a number that a 32-bit integer cannot hold. Read as
// VariantToInt reads it (thousand separators left out, then a sign and the leading digits), it
// would give 0: a search for another article than the one typed.
bool IdFitsInteger(const QString& id) {
    QString text = TrimControl(id).toString();
    const QString separator = QLocale().groupSeparator();
    if (!separator.isEmpty())
        text.remove(separator);
    const qsizetype sign = text.startsWith(u'+') || text.startsWith(u'-') ? 1 : 0;
    qsizetype length = sign;
    while (length < text.size() && text[length] >= u'0' && text[length] <= u'9')
        ++length;
    if (length == sign)
        return true;
    bool ok = false;
    const qlonglong number = QStringView(text).first(length).toLongLong(&ok, 10);
    return ok && number >= std::numeric_limits<qint32>::min() &&
           number <= std::numeric_limits<qint32>::max();
}

} // namespace

QString& SearchCriteria::text(Criterion criterion) {
    return const_cast<QString&>(std::as_const(*this).text(criterion));
}

const QString& SearchCriteria::text(Criterion criterion) const {
    switch (criterion) {
    case Criterion::ID:
        return id;
    case Criterion::Barcode:
        return barcode;
    case Criterion::CodiceISP:
        return codiceIsp;
    case Criterion::Marca:
        return marca;
    case Criterion::CodProd:
        return codProd;
    case Criterion::Descrizione:
        break;
    }
    return descrizione;
}

QString DescriptionCondition(const QString& description) {
    QString rest = TrimControl(description).toString();
    // "ROSSO | BLU" means the same as "ROSSO |BLU": the bar goes with the word after it.
    for (qsizetype bar = rest.indexOf(u"| "_s); bar >= 0; bar = rest.indexOf(u"| "_s))
        rest.remove(bar + 1, 1);

    QStringList words;
    while (!rest.isEmpty()) {
        const qsizetype space = rest.indexOf(u' ');
        if (space < 0) {
            words.append(rest);
            break;
        }
        words.append(rest.first(space));
        rest = TrimControl(rest.sliced(space + 1)).toString();
    }

    QString condition;
    bool anyOr = false;
    for (QString word : std::as_const(words)) {
        const bool orWord = word.startsWith(u'|');
        if (orWord)
            word.remove(0, 1);
        if (condition.isEmpty()) {
            // A bar before the first word has nothing to be an alternative to.
            condition = u"("_s;
        } else {
            condition += orWord ? u") OR ("_s : u") AND ("_s;
            anyOr = anyOr || orWord;
        }
        const QString pattern = containsPattern(word);
        condition +=
            u"(UPPER(Descrizione) LIKE "_s + pattern + u" OR UPPER(NOTE) LIKE "_s + pattern + u')';
    }
    if (condition.isEmpty())
        return condition;
    condition += u')';
    // The whole description stays one operand of the AND that joins it to brand and producer code.
    return anyOr ? u'(' + condition + u')' : condition;
}

SearchCondition BuildSearchCondition(const SearchCriteria& criteria) {
    // The dialog turns a typed apostrophe into a space; one that arrives any other way is taken
    // the same, so that the same words are searched whichever way the text came in.
    QString descrizione = criteria.descrizione;
    descrizione.replace(u'\'', u' ');

    const qsizetype wordsLength = TrimControl(descrizione).size();
    if (wordsLength > 0 && wordsLength < 4)
        return {{}, kDescrizioneTooShort};
    for (const QString* code : {&criteria.codiceIsp, &criteria.codProd}) {
        const qsizetype length = TrimControl(*code).size();
        if (length > 0 && length < 2)
            return {{}, kCodeTooShort};
    }

    if (!criteria.id.isEmpty() && !IdFitsInteger(criteria.id))
        return {{}, kIdOutOfRange};

    QStringList parts;
    if (!criteria.id.isEmpty()) {
        parts << u"ID="_s + QString::number(VariantToInt(criteria.id));
    } else if (!criteria.barcode.isEmpty()) {
        parts << u"Barcode="_s + TextToSqlLiteral(criteria.barcode);
    } else if (!criteria.codiceIsp.isEmpty()) {
        parts << u"UPPER(CodiceISP) LIKE "_s + containsPattern(criteria.codiceIsp);
    } else {
        if (!criteria.marca.isEmpty())
            parts << u"UPPER(MARCA)="_s + TextToSqlLiteral(criteria.marca);
        if (!criteria.codProd.isEmpty())
            parts << u"UPPER(CodProd) LIKE "_s + containsPattern(criteria.codProd);
        if (wordsLength > 0)
            parts << DescriptionCondition(descrizione);
    }
    if (parts.isEmpty())
        return {{}, kNoCriteria};
    return {parts.join(u" AND "_s), {}};
}

std::optional<QString> SearchedBarcode(const SearchCriteria& criteria) {
    if (!criteria.id.isEmpty() || criteria.barcode.isEmpty())
        return std::nullopt;
    return criteria.barcode;
}
