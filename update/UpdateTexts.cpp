/*
 * Turns download progress into the texts of the update window and checks installer names from the
 * server, sharing no state between calls. TimeLabel chains RemainingSeconds, EstimateDue and
 * EstimatedTimeText, so a caller that passes it each progress event gets either a new label text
 * or nothing to change.
 */
#include "update/UpdateTexts.h"

#include "data/ProgramValues.h"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace UpdateTexts {

namespace {

// The rounding of the estimates: to the nearest whole number, halves to the even neighbour (the
// default rounding mode of the processor, which nearbyint follows).
double roundHalfEven(double value) {
    return std::nearbyint(value);
}

} // namespace

std::optional<QString> InstallerVersion(const QString& name, const QString& extension) {
    // The length test comes first so that the length passed to mid below is never negative.
    if (name.size() < kInstallerPrefix.size() + extension.size() ||
        !name.startsWith(kInstallerPrefix, Qt::CaseInsensitive) ||
        !name.endsWith(extension, Qt::CaseInsensitive))
        return std::nullopt;
    const QString version =
        name.mid(kInstallerPrefix.size(), name.size() - kInstallerPrefix.size() - extension.size());
    if (version.isEmpty() || version.size() > kMaxVersionLength)
        return std::nullopt;
    // Only the first '.' may pass the loop, so a second one fails as a non-digit; with no '.'
    // point is -1 and every character must be a digit.
    const qsizetype point = version.indexOf(u'.');
    if (point == 0 || point == version.size() - 1)
        return std::nullopt;
    for (qsizetype i = 0; i < version.size(); ++i) {
        const char16_t c = version[i].unicode();
        if (!(c >= u'0' && c <= u'9') && i != point)
            return std::nullopt;
    }
    return version;
}

QString InstallerName(const QString& version, const QString& extension) {
    return kInstallerPrefix + version + extension;
}

QString UpdateQuestion(const QString& version) {
    return u"E' disponibile la nuova versione ("_s + version + u") del programma "_s +
           kApplicationTitle + u".\rVuoi scaricarla adesso?"_s;
}

QString EstimatedTimeText(quint32 remaining) {
    if (remaining >= 120)
        return u"Tempo stimato %1 Minuti"_s.arg(remaining / 60);
    if (remaining >= 61)
        return u"Tempo stimato %1 Minuto %2 sec."_s.arg(remaining / 60).arg(remaining - 60);
    if (remaining >= 1)
        return u"Tempo stimato %1 Sec."_s.arg(remaining);
    return u"Meno di 1 Sec."_s;
}

std::optional<quint32> RemainingSeconds(quint32 elapsedMs, double maximum, double position) {
    // Written as a negation so that a NaN position also returns nothing.
    if (!(position > 0))
        return std::nullopt;
    const double elapsed = roundHalfEven(elapsedMs / 1000.0);
    // For example 2,500 ms rounds to 2 s, and 2,500 of 10,000 bytes gives a total of 8 s, so 6 s
    // remain.
    const double total = roundHalfEven(maximum / position * elapsed);
    // More bytes than announced leave nothing to wait for, not a wrapped-around count.
    const double remaining =
        std::clamp(total - elapsed, 0.0, double(std::numeric_limits<quint32>::max()));
    return static_cast<quint32>(remaining);
}

bool EstimateDue(quint32 remaining, quint32 sinceLastMs) {
    return remaining < 2 || sinceLastMs > 1000 || (sinceLastMs > 500 && remaining <= 60);
}

std::optional<QString> TimeLabel(quint32 elapsedMs, quint32 sinceLastMs, double maximum,
                                 double position) {
    // An empty string clears the label, while nullopt leaves it as it is.
    if (elapsedMs <= 500)
        return QString();
    const std::optional<quint32> remaining = RemainingSeconds(elapsedMs, maximum, position);
    if (!remaining || !EstimateDue(*remaining, sinceLastMs))
        return std::nullopt;
    return EstimatedTimeText(*remaining);
}

QString PositionText(double position, double maximum) {
    // A size the server did not give counts as 0, as on the bar.
    maximum = std::max(maximum, 0.0);
    // 1,536 bytes is 1.5 KB, which rounds to 2.
    return u"%1/%2 KB"_s.arg(roundHalfEven(position / 1024), 0, 'f', 0)
        .arg(roundHalfEven(maximum / 1024), 0, 'f', 0);
}

} // namespace UpdateTexts
