#include "catalogue/ArticleFields.h"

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
    QList<Field> defs{
        field(u"ID"_s, FieldType::Integer, 0, true, true),
        field(u"IDARTDEP"_s, FieldType::Integer, 0, true),
        field(u"CODARTDEP"_s, FieldType::Text, 20, true),
        field(u"BARCODE"_s, FieldType::Text, 24, true),
        field(u"DESCRIZIONE"_s, FieldType::Text, 250),
        field(u"UMIS"_s, FieldType::Text, 2, true),
        field(u"MARCA"_s, FieldType::Text, 20, true),
        field(u"CODICEISP"_s, FieldType::Text, 50, true),
        field(u"CODPROD"_s, FieldType::Text, 20, true),
        field(u"ALIQUOTAIVA"_s, FieldType::Float, 0, true),
        field(u"PEZZIPERCONFEZIONE"_s, FieldType::Integer, 0, true),
        field(u"QMINACQ"_s, FieldType::Float),
        field(u"PREZZODEPOSITO"_s, FieldType::Float, 0, true),
        field(u"QDISPONIBILE"_s, FieldType::Float, 0, true),
        field(u"QDISPONIBILE48H"_s, FieldType::Float, 0, true),
        field(u"IMMAGINE"_s, FieldType::Blob, 0, true),
        field(u"NOTE"_s, FieldType::Memo, 0, true),
        field(u"QUANTITA"_s, FieldType::Integer),
    };
    Field text48h = field(kQDisponibile48hStr, FieldType::Text, 12, true);
    text48h.calculated = true;
    defs.append(text48h);
    return defs;
}

QList<Field> MDArtGenFieldDefs() {
    return {
        field(u"BARCODE"_s, FieldType::Text, 24, true, true),
        field(u"QUANTITA"_s, FieldType::Integer),
        field(u"ID"_s, FieldType::Integer, 0, false, true),
        field(u"IDARTDEP"_s, FieldType::Integer, 0, true),
        field(u"CODARTDEP"_s, FieldType::Text, 20, true),
        field(u"DESCRIZIONE"_s, FieldType::Text, 250),
        field(u"MARCA"_s, FieldType::Text, 20, true),
        field(u"CODICEISP"_s, FieldType::Text, 50, true),
        field(u"CODPROD"_s, FieldType::Text, 20, true),
        field(u"ALIQUOTAIVA"_s, FieldType::Float, 0, true),
        field(u"PEZZIPERCONFEZIONE"_s, FieldType::Integer, 0, true),
        field(u"UMIS"_s, FieldType::Text, 2, true),
        field(u"QDISPONIBILE"_s, FieldType::Float, 0, true),
        field(u"QDISPONIBILE48H"_s, FieldType::Float, 0, true),
        field(u"NOTE"_s, FieldType::Memo, 2048, true),
        field(u"IMMAGINE"_s, FieldType::Blob, 0, true),
        field(u"IMG"_s, FieldType::Blob, 0, true),
        field(u"PREZZODEPOSITO"_s, FieldType::Float, 0, true),
        field(u"Omaggio"_s, FieldType::Boolean),
        field(u"QMinAcq"_s, FieldType::Float),
    };
}

void ConfigurePageQuery(DataSet& pageQuery) {
    pageQuery.setFieldDefs(QArtGenFieldDefs());
    pageQuery.setReadsBlobs(false);
    pageQuery.OnCalcFields = QArtGenCalcFields;
}
