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

std::optional<QString> sectionName(const QString& line) {
    const QString trimmed = line.trimmed();
    if (trimmed.startsWith(u'[') && trimmed.endsWith(u']'))
        return trimmed.mid(1, trimmed.size() - 2).trimmed();
    return std::nullopt;
}

// The key of a key=value line; nothing for comments and lines without '='.
std::optional<QString> keyName(const QString& line) {
    const QString trimmed = line.trimmed();
    if (trimmed.startsWith(u';'))
        return std::nullopt;
    const qsizetype eq = trimmed.indexOf(u'=');
    if (eq < 0)
        return std::nullopt;
    return trimmed.left(eq).trimmed();
}

bool same(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

struct Place {
    qsizetype section = -1; // line of the section header, -1 when the section is missing
    qsizetype key = -1;     // line of the key, -1 when the key is missing
    qsizetype end = -1;     // one past the last non-blank line of the section
};

Place find(const QStringList& lines, const QString& section, const QString& key) {
    Place place;
    bool inside = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (const auto name = sectionName(lines.at(i))) {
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
        if (!lines.at(i).trimmed().isEmpty())
            place.end = i + 1;
        const auto name = keyName(lines.at(i));
        if (name && place.key < 0 && same(*name, key))
            place.key = i;
    }
    return place;
}

} // namespace

TIni::TIni(QString fileName) : m_fileName(std::move(fileName)) {}

TIni::Text TIni::load() const {
    Text text;
    QFile file(m_fileName);
    if (!file.open(QIODevice::ReadOnly))
        return text;
    const QByteArray bytes = file.readAll();
    auto decoder = QStringDecoder(QStringDecoder::Utf8);
    QString content = decoder.decode(bytes);
    if (decoder.hasError()) {
        // Files written by the Windows profile calls are in the system's ANSI code page.
        content = QString::fromLatin1(bytes);
        text.utf8 = false;
    }
    if (!content.contains(u"\r\n"_s) && content.contains(u'\n'))
        text.newline = u"\n"_s;
    content.replace(u"\r\n"_s, u"\n"_s);
    text.lines = content.split(u'\n');
    if (!text.lines.isEmpty() && text.lines.constLast().isEmpty())
        text.lines.removeLast();
    return text;
}

void TIni::save(const Text& text) const {
    QSaveFile file(m_fileName);
    QString content;
    for (const QString& line : text.lines)
        content += line + text.newline;
    // A value the ANSI file cannot hold moves the whole file to UTF-8 rather than losing it.
    const bool latin1 = !text.utf8 && std::all_of(content.cbegin(), content.cend(),
                                                  [](QChar c) { return c.unicode() <= 0xFF; });
    const QByteArray bytes = latin1 ? content.toLatin1() : content.toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw AppError(u"Impossibile scrivere il file di impostazioni %1: %2"_s.arg(
            m_fileName, file.errorString()));
}

QString TIni::ReadString(const QString& section, const QString& key, const QString& def) const {
    const Text text = load();
    const Place place = find(text.lines, section, key);
    if (place.key < 0)
        return def;
    const QString& line = text.lines.at(place.key);
    QString value = line.mid(line.indexOf(u'=') + 1).trimmed();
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
    const Text text = load();
    return find(text.lines, section, QString()).section >= 0;
}

void TIni::WriteString(const QString& section, const QString& key, const QString& value) {
    Text text = load();
    const Place place = find(text.lines, section, key);
    if (place.key >= 0) {
        const QString& old = text.lines.at(place.key);
        text.lines[place.key] = old.left(old.indexOf(u'=')).trimmed() + u'=' + value;
    } else if (place.section >= 0) {
        text.lines.insert(place.end, key + u'=' + value);
    } else {
        if (!text.lines.isEmpty() && !text.lines.constLast().trimmed().isEmpty())
            text.lines.append(QString());
        text.lines.append(u'[' + section + u']');
        text.lines.append(key + u'=' + value);
    }
    save(text);
}

void TIni::WriteInteger(const QString& section, const QString& key, int value) {
    WriteString(section, key, QString::number(value));
}
