#include "data/DataSet.h"

#include "data/DbErrors.h"

#include <QDate>
#include <QLocale>

#include <utility>

using namespace Qt::StringLiterals;

void DataSet::open(QList<Field> fields, QList<Row> rows) {
    m_fields = std::move(fields);
    m_rows = std::move(rows);
    m_recNo = 0;
    m_open = true;
}

void DataSet::close() {
    m_fields.clear();
    m_rows.clear();
    m_recNo = 0;
    m_open = false;
}

qsizetype DataSet::fieldIndex(const QString& name) const {
    for (qsizetype i = 0; i < m_fields.size(); ++i) {
        if (m_fields.at(i).name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

void DataSet::next() noexcept {
    if (m_recNo < m_rows.size())
        ++m_recNo;
}

qsizetype DataSet::requireField(const QString& name) const {
    const qsizetype index = fieldIndex(name);
    if (index < 0)
        throw DatabaseError(u"Field '"_s + name + u"' not found"_s);
    return index;
}

const QVariant& DataSet::cell(const QString& name) const {
    const qsizetype index = requireField(name);
    if (eof())
        throw DatabaseError(u"No current record for field '"_s + name + u"'"_s);
    return m_rows.at(m_recNo).at(index);
}

QVariant DataSet::value(const QString& name) const {
    return cell(name);
}

bool DataSet::isNull(const QString& name) const {
    return cell(name).isNull();
}

qint64 DataSet::asInteger(const QString& name) const {
    const QVariant& v = cell(name);
    if (v.isNull())
        return 0;
    if (v.typeId() == QMetaType::Double)
        return qRound64(v.toDouble());
    bool ok = false;
    const qint64 result = v.toLongLong(&ok);
    if (!ok)
        throw DatabaseError(u"'"_s + v.toString() + u"' is not a valid integer value"_s);
    return result;
}

double DataSet::asFloat(const QString& name) const {
    const QVariant& v = cell(name);
    if (v.isNull())
        return 0.0;
    bool ok = false;
    const double result = v.toDouble(&ok);
    if (!ok)
        throw DatabaseError(u"'"_s + v.toString() + u"' is not a valid floating point value"_s);
    return result;
}

QString DataSet::asString(const QString& name) const {
    const QVariant& v = cell(name);
    switch (v.typeId()) {
    case QMetaType::Double:
        return QLocale().toString(v.toDouble(), 'g', 15);
    case QMetaType::QDate:
        return QLocale().toString(v.toDate(), QLocale::ShortFormat);
    case QMetaType::QByteArray:
        return QString::fromLatin1(v.toByteArray());
    default:
        return v.toString();
    }
}

QByteArray DataSet::asBytes(const QString& name) const {
    const QVariant& v = cell(name);
    if (v.typeId() == QMetaType::QString)
        return v.toString().toLatin1();
    return v.toByteArray();
}
