#pragma once

#include <QList>
#include <QString>

// A settings file in the Windows INI format, read and written the way the system's profile calls
// do: sections in square brackets, key=value lines, sections and keys found without regard to
// case. Nothing is cached: every read reads the file, and every write reads it again, changes the
// one line of its key (or adds it) and puts the file back whole in one step (a temporary file
// renamed over it), so what someone else wrote meanwhile stays, byte for byte: other lines,
// comments, blank lines, each line's own line ending, a missing final line ending. Values are
// plain text: "a,b" stays "a,b".
//
// Beside its own file a store may read a system file, which an administrator fills once for every
// user of the machine: a key its own file lacks is read from there, and only then is the default
// taken. Writes go to its own file alone; the system file is never written.
class TIni {
public:
    // `systemFileName` empty, or the same as `fileName`: no system file.
    explicit TIni(QString fileName, QString systemFileName = {});

    const QString& fileName() const noexcept { return m_fileName; }
    // Empty when the store reads no system file.
    const QString& systemFileName() const noexcept { return m_systemFileName; }

    QString ReadString(const QString& section, const QString& key, const QString& def) const;
    // The value as a decimal integer; `def` when the key is missing or holds no integer.
    int ReadInteger(const QString& section, const QString& key, int def) const;
    // In its own file or in the system file.
    bool SectionExists(const QString& section) const;
    // The file a read of the key takes its value from: its own file, the system file, or empty
    // when neither has the key (the default is taken).
    QString FileOf(const QString& section, const QString& key) const;

    // Writes through to its own file; a file that cannot be written raises an AppError.
    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int value);

private:
    // One line of the file: where its text starts in the content, its text without the line
    // ending, and the ending itself (empty for a last line without one).
    struct Line {
        qsizetype start = 0;
        QString text;
        QString ending;
    };
    struct Text {
        QString content; // the whole file, byte order mark included
        QList<Line> lines;
        bool utf8 = true;
    };
    // Where a key is: the line of the section header and of the key (-1 when missing), and one
    // past the last non-blank line of the section.
    struct Place {
        qsizetype section = -1;
        qsizetype key = -1;
        qsizetype end = -1;
    };
    static Place find(const QList<Line>& lines, const QString& section, const QString& key);
    static Text load(const QString& fileName);
    Text load() const { return load(m_fileName); }
    void save(const Text& text) const;

    QString m_fileName;
    QString m_systemFileName;
};
