#pragma once

#include <QString>
#include <QStringList>

// A settings file in the Windows INI format, read and written the way the system's profile calls
// do: sections in square brackets, key=value lines, sections and keys found without regard to
// case, every write stored in the file at once, and every other line (comments, blank lines,
// unknown keys) kept as it was. Values are plain text: "a,b" stays "a,b".
class TIni {
public:
    explicit TIni(QString fileName);

    const QString& fileName() const noexcept { return m_fileName; }

    QString ReadString(const QString& section, const QString& key, const QString& def) const;
    // The value as a decimal integer; `def` when the key is missing or holds no integer.
    int ReadInteger(const QString& section, const QString& key, int def) const;
    bool SectionExists(const QString& section) const;

    // Writes through to the file; a file that cannot be written raises an AppError.
    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int value);

private:
    struct Text {
        QStringList lines;
        QString newline = QStringLiteral("\r\n");
        bool utf8 = true;
    };
    Text load() const;
    void save(const Text& text) const;

    QString m_fileName;
};
