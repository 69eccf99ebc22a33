#include "catalogue/ArticleFields.h"

#include "catalogue/ArticleColumns.h"

#include <QLocale>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

const QString kQDisponibile48H = u"QDISPONIBILE48H"_s;
const QString kQDisponibile48hStr = u"QDisponibile48hStr"_s;

Field field(const QString& name, FieldType type, int size = 0, bool readOnly = false,
            bool required = false) {
    return Field{name, type, size, readOnly, required, false};
}

// Fields of both data sets that no column shows: the article's code at the depot, its unit and
// the 48-hour availability the column's text is made from.
QList<Field> unshownFields() {
    return {
        field(u"CODARTDEP"_s, FieldType::Text, 20, true),
        field(u"UMIS"_s, FieldType::Text, 2, true),
        field(kQDisponibile48H, FieldType::Float, 0, true),
    };
}

// The fields of the grid's columns that a data set holds, as `holding` says it holds them.
void appendColumnFields(QList<Field>& defs, FieldHolding ColumnDeclaration::*holding) {
    for (const ColumnDeclaration& column : ColumnDeclarations()) {
        const FieldHolding& held = column.*holding;
        if (held.held)
            defs.append(Field{column.field.toString(), column.type, column.size, held.readOnly,
                              held.required, held.calculated});
    }
}

} // namespace

QString GeneralNumberText(double value, const QLocale& locale) {
    QLocale shown = locale;
    shown.setNumberOptions(QLocale::OmitGroupSeparator);
    return shown.toString(value, 'g', 15);
}

QString Disponibile48hText(const QVariant& qDisponibile48h) {
    const double value =
        qDisponibile48h.isValid() && !qDisponibile48h.isNull() ? qDisponibile48h.toDouble() : 0.0;
    // nearbyint rounds halves to the even neighbour in the default rounding mode.
    if (std::nearbyint(value) == 0.0)
        return QString();
    return GeneralNumberText(value);
}

void QArtGenCalcFields(DataSet& qArtGen) {
    qArtGen.setValue(kQDisponibile48hStr, Disponibile48hText(qArtGen.value(kQDisponibile48H)));
}

QList<Field> QArtGenFieldDefs() {
    QList<Field> defs{field(u"ID"_s, FieldType::Integer, 0, true, true)};
    defs += unshownFields();
    appendColumnFields(defs, &ColumnDeclaration::page);
    return defs;
}

QList<Field> MDArtGenFieldDefs() {
    QList<Field> defs{field(u"ID"_s, FieldType::Integer, 0, false, true)};
    defs += unshownFields();
    defs.append(field(u"IMG"_s, FieldType::Blob, 0, true));
    appendColumnFields(defs, &ColumnDeclaration::review);
    return defs;
}

void ConfigurePageQuery(DataSet& pageQuery) {
    pageQuery.setFieldDefs(QArtGenFieldDefs());
    pageQuery.setReadsBlobs(false);
    pageQuery.OnCalcFields = QArtGenCalcFields;
}
