/*
 * Reads and rewrites INI text without a cache. load turns a file's bytes into one string plus Line
 * records (offset, text, ending). find walks those records to locate a section header, a key and
 * the section's end, and the readers and writers build on that pair. Reads try the own file, then
 * the system file. WriteString edits the content string at the offsets load recorded, or appends
 * at its end, then hands it to save, which replaces the file through QSaveFile or throws AppError.
 */
#include "data/TIni.h"

#include "data/DbErrors.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

#include <algorithm>
#include <optional>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

constexpr QChar kByteOrderMark(0xFEFF);

std::optional<QString> sectionName(const QString& line) {
    const QString trimmed = line.trimmed();
    // A line is a header only when, trimmed, it starts with '[' and ends with ']': "[ Db ]" gives
    // "Db", while "[Db] ;x" gives nothing.
    if (trimmed.startsWith(u'[') && trimmed.endsWith(u']'))
        return trimmed.mid(1, trimmed.size() - 2).trimmed();
    return std::nullopt;
}

// The key of a key=value line; nothing for comments and lines without '='.
std::optional<QString> keyName(const QString& line) {
    const QString trimmed = line.trimmed();
    // A line starting with ';' is a comment even when it holds '='; lines starting with '#' are
    // not treated so.
    if (trimmed.startsWith(u';'))
        return std::nullopt;
    const qsizetype eq = trimmed.indexOf(u'=');
    if (eq < 0)
        return std::nullopt;
    // The key is everything before the first '=', so "a = b=c" gives the key "a".
    return trimmed.left(eq).trimmed();
}

bool same(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

// Equal names would make the fallback reread the same file, so the system file is dropped then.
// The comparison is case-sensitive and reads m_fileName, which is already set because it is
// declared first.
TIni::TIni(QString fileName, QString systemFileName)
    : m_fileName(std::move(fileName)),
      m_systemFileName(systemFileName == m_fileName ? QString() : std::move(systemFileName)) {}

// Only the first header matching the section counts, since the next header after it stops the
// scan. Inside it, end moves past each non-blank line, comments included. With lines "[A]", "k=1",
// "", "[B]", section "a" and key "k": section 0, key 1, end 2.
TIni::Place TIni::find(const QList<Line>& lines, const QString& section, const QString& key) {
    Place place;
    bool inside = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (const auto name = sectionName(lines.at(i).text)) {
            if (inside)
                break;
            inside = same(*name, section);
            if (inside) {
                place.section = i;
                place.end = i + 1;
            }
            continue;
        }
        if (!inside)
            continue;
        if (!lines.at(i).text.trimmed().isEmpty())
            place.end = i + 1;
        const auto name = keyName(lines.at(i).text);
        // The first of duplicate keys wins, the same one a read returns.
        if (name && place.key < 0 && same(*name, key))
            place.key = i;
    }
    return place;
}

TIni::Text TIni::load(const QString& fileName) {
    Text text;
    if (fileName.isEmpty())
        return text;
    QFile file(fileName);
    // A missing or unreadable file reads as empty, with utf8 true, so a later write creates it as
    // UTF-8.
    if (!file.open(QIODevice::ReadOnly))
        return text;
    const QByteArray bytes = file.readAll();
    // The byte order mark stays in the content, so that the file is written back with it.
    auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    text.content = decoder.decode(bytes);
    // Bytes that are not valid UTF-8 are reread one byte per character, and utf8 false tells save
    // to keep them one byte wide.
    if (decoder.hasError()) {
        // Files written by the Windows profile calls are in the system's ANSI code page.
        text.content = QString::fromLatin1(bytes);
        text.utf8 = false;
    }
    // The mark is skipped when splitting, so the first line's text lacks it, while each start
    // stays an offset into content.
    qsizetype start = text.content.startsWith(kByteOrderMark) ? 1 : 0;
    while (start < text.content.size()) {
        const qsizetype lf = text.content.indexOf(u'\n', start);
        const qsizetype stop = lf < 0 ? text.content.size() : lf;
        // For "a\r\nb": the first line has start 0, text "a" and ending "\r\n"; the second has
        // start 3, text "b" and an empty ending.
        const qsizetype textEnd =
            stop > start && text.content.at(stop - 1) == u'\r' ? stop - 1 : stop;
        const qsizetype next = lf < 0 ? stop : lf + 1;
        text.lines.append({start, text.content.sliced(start, textEnd - start),
                           text.content.sliced(textEnd, next - textEnd)});
        start = next;
    }
    return text;
}

void TIni::save(const Text& text) const {
    QSaveFile file(m_fileName);
    // A value the ANSI file cannot hold moves the whole file to UTF-8 rather than losing it.
    const bool latin1 = !text.utf8 && std::all_of(text.content.cbegin(), text.content.cend(),
                                                  [](QChar c) { return c.unicode() <= 0xFF; });
    const QByteArray bytes = latin1 ? text.content.toLatin1() : text.content.toUtf8();
    // A failed open, a short write or a failed commit leaves the old file as it was, since
    // QSaveFile replaces it only on commit.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw AppError(u"Impossibile scrivere il file di impostazioni %1: %2"_s.arg(
            m_fileName, file.errorString()));
}

QString TIni::ReadString(const QString& section, const QString& key, const QString& def) const {
    Text text = load();
    Place place = find(text.lines, section, key);
    // The system file is read only when the own file lacks the key, so an empty value there still
    // wins.
    if (place.key < 0) {
        text = load(m_systemFileName);
        place = find(text.lines, section, key);
    }
    if (place.key < 0)
        return def;
    const QString& line = text.lines.at(place.key).text;
    QString value = line.mid(line.indexOf(u'=') + 1).trimmed();
    // One matching pair of quotes is stripped: "\"x\"" gives x, while "'x\"" stays as it is.
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
        value.back() == value.front())
        value = value.mid(1, value.size() - 2);
    return value;
}

int TIni::ReadInteger(const QString& section, const QString& key, int def) const {
    const QString value = ReadString(section, key, QString());
    bool ok = false;
    const int result = value.toInt(&ok);
    return ok ? result : def;
}

bool TIni::SectionExists(const QString& section) const {
    for (const QString& fileName : {m_fileName, m_systemFileName}) {
        if (find(load(fileName).lines, section, QString()).section >= 0)
            return true;
    }
    return false;
}

QString TIni::FileOf(const QString& section, const QString& key) const {
    for (const QString& fileName : {m_fileName, m_systemFileName}) {
        if (find(load(fileName).lines, section, key).key >= 0)
            return fileName;
    }
    return {};
}

void TIni::WriteString(const QString& section, const QString& key, const QString& value) {
    // Read now, not earlier: whatever was written to the file since stays.
    Text text = load();
    const Place place = find(text.lines, section, key);
    // New lines end as the file's first line does.
    QString newline = u"\r\n"_s;
    // The first line that has an ending sets the style; an empty file, or one without any ending,
    // gets "\r\n".
    for (const Line& line : std::as_const(text.lines)) {
        if (!line.ending.isEmpty()) {
            newline = line.ending;
            break;
        }
    }
    const QString entry = key + u'=' + value;
    if (place.key >= 0) {
        const Line& line = text.lines.at(place.key);
        // The key is kept as spelled in the file, but trimmed, so "  Key = x" becomes "Key=value";
        // the line's ending stays.
        text.content.replace(line.start, line.text.size(),
                             line.text.left(line.text.indexOf(u'=')).trimmed() + u'=' + value);
    } else if (place.section >= 0) {
        // After the last non-blank line of the section, ending as that line does.
        const Line& last = text.lines.at(place.end - 1);
        const qsizetype lineEnd = last.start + last.text.size();
        // When the section's last line is the file's last and has no ending, the entry follows a
        // new ending and itself ends without one.
        if (last.ending.isEmpty())
            text.content.insert(lineEnd, newline + entry);
        else
            text.content.insert(lineEnd + last.ending.size(), entry + last.ending);
    } else {
        // A new section goes at the end, with one blank line between it and any non-blank last
        // line.
        if (!text.lines.isEmpty()) {
            const Line& last = text.lines.constLast();
            if (last.ending.isEmpty())
                text.content += newline;
            if (!last.text.trimmed().isEmpty())
                text.content += newline;
        }
        text.content += u'[' + section + u']' + newline + entry + newline;
    }
    save(text);
}

void TIni::WriteInteger(const QString& section, const QString& key, int value) {
    WriteString(section, key, QString::number(value));
}
