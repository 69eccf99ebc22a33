/*
 * SqlScript writes each statement as one line of ISO8859_1 text. It checks every character before
 * encoding, adds a COMMIT after each 2000 statements, and adds one more in finish. The free
 * functions build the value literals the writers join into statements.
 */
#include "SqlScript.h"

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// Counts statements only; comments do not advance the batch.
constexpr int RowsPerTransaction = 2000;

} // namespace

SqlScript::SqlScript(const QString& fileName) : m_file(fileName) {
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        throw std::runtime_error("cannot write " + fileName.toStdString() + ": " +
                                 m_file.errorString().toStdString());
    }
}

void SqlScript::comment(const QString& text) {
    write(u"/* "_s + text + u" */\n"_s);
}

void SqlScript::statement(const QString& sql) {
    write(sql + u";\n"_s);
    // With 4500 statements, COMMITs follow the 2000th and 4000th, and finish commits the last 500.
    // At exactly 4000, finish adds a COMMIT with nothing pending.
    if (++m_uncommitted == RowsPerTransaction) {
        write(u"COMMIT;\n"_s);
        m_uncommitted = 0;
    }
}

void SqlScript::finish() {
    write(u"COMMIT;\n"_s);
    m_file.close();
    // Closing flushes the buffer, so write errors held back until now surface here.
    if (m_file.error() != QFileDevice::NoError) {
        throw std::runtime_error("cannot write " + m_file.fileName().toStdString() + ": " +
                                 m_file.errorString().toStdString());
    }
}

void SqlScript::write(const QString& text) {
    for (const QChar c : text) {
        // Checked first because toLatin1 would otherwise turn such characters into '?' without
        // complaint.
        if (c.unicode() > 0xff) {
            throw std::runtime_error("text outside ISO8859_1: " + text.left(80).toStdString());
        }
    }
    const QByteArray bytes = text.toLatin1();
    if (m_file.write(bytes) != bytes.size()) {
        throw std::runtime_error("cannot write " + m_file.fileName().toStdString() + ": " +
                                 m_file.errorString().toStdString());
    }
}

QString sqlText(const QString& text) {
    QString quoted = text;
    // A quote inside the text is doubled, so O'Neil becomes 'O''Neil'.
    quoted.replace(u'\'', u"''"_s);
    return u'\'' + quoted + u'\'';
}

QString sqlText(const std::optional<QString>& text) {
    return text ? sqlText(*text) : u"NULL"_s;
}

QString sqlBlob(const QByteArray& bytes) {
    if (bytes.isEmpty()) {
        return u"NULL"_s;
    }
    // Written as a hex literal, two digits a byte; an empty array gives NULL.
    return u"x'"_s + QString::fromLatin1(bytes.toHex()) + u'\'';
}

QString sqlNumber(double value) {
    // Fifteen significant digits, so 0.1 prints as 0.1 and not with binary noise.
    return QString::number(value, 'g', 15);
}

QString sqlNumber(const std::optional<double>& value) {
    return value ? sqlNumber(*value) : u"NULL"_s;
}

QString sqlMoney(qint64 tenThousandths) {
    // Whole euros, then four zero-padded decimals: 123456 gives 12.3456 and 50 gives 0.0050.
    return QString::number(tenThousandths / 10000) + u'.' +
           QStringLiteral("%1").arg(tenThousandths % 10000, 4, 10, QChar(u'0'));
}

QString sqlDate(const QDate& date) {
    return u'\'' + date.toString(Qt::ISODate) + u'\'';
}
