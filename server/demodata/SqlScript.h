#pragma once

#include <QByteArray>
#include <QDate>
#include <QFile>
#include <QString>

#include <optional>

// A data script for isql-fb: one statement a line, text in ISO8859_1, committed in batches so
// that a large load neither runs in one huge transaction nor pays a commit per row.
class SqlScript {
public:
    explicit SqlScript(const QString& fileName);

    void comment(const QString& text);
    void statement(const QString& sql);
    // Commits the last batch and closes the file.
    void finish();

private:
    void write(const QString& text);

    QFile m_file;
    int m_uncommitted = 0;
};

// Literals of the values as the server reads them.
QString sqlText(const QString& text);
QString sqlText(const std::optional<QString>& text);
QString sqlBlob(const QByteArray& bytes);
QString sqlNumber(double value);
QString sqlNumber(const std::optional<double>& value);
QString sqlMoney(qint64 tenThousandths);
QString sqlDate(const QDate& date);
