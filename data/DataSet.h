#pragma once

#include <QList>
#include <QString>
#include <QVariant>

// Rows of a result held in memory, with a current row and fields found by name without regard
// to case. Null cells are invalid QVariants; the typed readers give 0 or the empty text for them.

enum class FieldType { Integer, Float, Text, Memo, Blob, Date, Time, DateTime, Boolean };

struct Field {
    QString name;
    FieldType type = FieldType::Text;
    int size = 0; // characters of a text field
};

class DataSet {
public:
    using Row = QList<QVariant>;

    void open(QList<Field> fields, QList<Row> rows);
    void close();
    bool isOpen() const noexcept { return m_open; }

    const QList<Field>& fields() const noexcept { return m_fields; }
    // Index of the field named `name`, -1 when there is none.
    qsizetype fieldIndex(const QString& name) const;

    qsizetype recordCount() const noexcept { return m_rows.size(); }
    bool isEmpty() const noexcept { return m_rows.isEmpty(); }
    void first() noexcept { m_recNo = 0; }
    void next() noexcept;
    bool eof() const noexcept { return m_recNo >= m_rows.size(); }
    qsizetype recNo() const noexcept { return m_recNo; }
    const Row& row(qsizetype index) const { return m_rows.at(index); }

    // Readers of the current row; a field that does not exist raises a DatabaseError.
    QVariant value(const QString& name) const;
    bool isNull(const QString& name) const;
    qint64 asInteger(const QString& name) const;
    double asFloat(const QString& name) const;
    QString asString(const QString& name) const;
    QByteArray asBytes(const QString& name) const;

private:
    qsizetype requireField(const QString& name) const;
    const QVariant& cell(const QString& name) const;

    QList<Field> m_fields;
    QList<Row> m_rows;
    qsizetype m_recNo = 0;
    bool m_open = false;
};
