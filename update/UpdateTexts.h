#pragma once

#include <QString>

#include <optional>

// The rules and texts of the update download that need no server and no window: which names are
// installers, the question, and the progress window's estimated time and position.
namespace UpdateTexts {

// An installer on the server is named "Travilo_QuellanShop_" + version + extension, the prefix
// and the extension in any case.
inline const QString kInstallerPrefix = QStringLiteral("Travilo_QuellanShop_");
// The extension of this system's installers: a Windows and a Linux client sharing one folder see
// only their own.
#ifdef Q_OS_WIN
inline const QString kInstallerExtension = QStringLiteral(".exe");
#else
inline const QString kInstallerExtension = QStringLiteral(".run");
#endif

// The longest version text an installer's name may carry: more is no version of this program.
inline constexpr qsizetype kMaxVersionLength = 16;

// The version text of an installer's name; nothing when the name is no installer of `extension`.
// The name must be exactly the prefix, a version of ASCII digits with at most one '.' that has
// digits on both sides, and the extension: anything else (a folder, a sign, an exponent, a blank,
// a quote) makes it no installer, so that a name from the server never becomes anything but a
// file of the update folder.
std::optional<QString> InstallerVersion(const QString& name,
                                        const QString& extension = kInstallerExtension);

// The name that an installer of `version` has as scripts/package makes it, "Travilo_QuellanShop_"
// + version + extension, whatever case the server shows it in. Its signature is made over it.
QString InstallerName(const QString& version, const QString& extension = kInstallerExtension);

// "E' disponibile la nuova versione (9.0102) del programma Travilo QUELLAN SHOP.\rVuoi scaricarla
// adesso?"
QString UpdateQuestion(const QString& version);

// The estimated time for `remaining` seconds: "Tempo stimato 2 Minuti", "Tempo stimato 1 Minuto 30
// sec.", "Tempo stimato 45 Sec.", "Meno di 1 Sec.".
QString EstimatedTimeText(quint32 remaining);

// The seconds still to go when `position` of `maximum` bytes came in `elapsedMs`: the total time
// that the rate so far gives, less the elapsed seconds, both rounded to the nearest second (halves
// to the even one). Nothing before the first byte, when no rate is known yet.
std::optional<quint32> RemainingSeconds(quint32 elapsedMs, double maximum, double position);

// Whether the estimate is rewritten now, `sinceLastMs` after the last time: in the last two
// seconds at every event, in the last minute twice a second, otherwise once a second.
bool EstimateDue(quint32 remaining, quint32 sinceLastMs);

// The time label after a progress event: empty within the first half second, the estimated time
// when it is due, nothing when the label stays as it is.
std::optional<QString> TimeLabel(quint32 elapsedMs, quint32 sinceLastMs, double maximum,
                                 double position);

// "2/10 KB" for 1,536 of 10,240 bytes: kilobytes rounded to the nearest, halves to the even one.
// A negative maximum (no size known) counts as 0.
QString PositionText(double position, double maximum);

} // namespace UpdateTexts
