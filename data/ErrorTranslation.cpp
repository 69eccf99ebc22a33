/*
 * Turns caught exceptions into the text the user is shown and the log records. DbErrorText picks a
 * text by the error's kind: connection failures and statement failures are looked up by server
 * code, other database errors and then any error get phrase replacements, and a damaged image gets
 * a fixed text. TranslateDbError and AppErrorText put the error's own message after that text with
 * kErrorSeparator and mask password literals before the text is logged or shown. RunHandler and
 * HandlerFailed catch whatever an event handler throws, drop SilentAbort, and show the rest
 * through ShowError.
 */
#include "data/ErrorTranslation.h"

#include "data/DbErrors.h"
#include "data/ErrorLog.h"
#include "data/Notices.h"
#include "data/ProgramValues.h"

#include <QHash>

#include <array>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// Failures of the central connection itself.
const QHash<int, QString>& connectionTexts() {
    // A function-local static, built on the first call and shared by every later one; a code not
    // in it falls back to the error's own message in DbErrorText.
    static const QHash<int, QString> texts{
        {335544344, u"Database non trovato!"_s},
        {335544347, u"Si sta tentando di registrare un valore non valido"_s},
        {335544472, u"Utente sconosciuto o password errata."_s},
        {335544788,
         u"Impossibile effettuare l'operazione. Devi essere SYSDBA o proprietario del database)"_s},
    };
    return texts;
}

// DbErrorText adds a character-set hint for this one code only, and only for a DataSetIscError.
constexpr int kTransliterationFailed = 335544321;

// Failures of statements on the central database.
const QHash<int, QString>& statementTexts() {
    static const QHash<int, QString> texts{
        {kTransliterationFailed,
         u"Il server non riesce a traslitterare (trascrivere) uno o più caratteri durante la "
         u"scrittura dei dati!"_s},
        {335544336,
         u"Il database è stato bloccato da un altro processo (o computer). Ritentare..."_s},
        {335544345, u"(LockConflict) Il record che si vuole aggiornare è occupato da un altro "
                    u"processo (o computer). Attendere e ritentare."_s},
        {335544347, u"Si sta tentando di registrare un valore non valido"_s},
        {335544349, u"Si sta tentando di registrare un campo indice duplicato oppure vuoto!"_s},
        {335544352,
         u"L'utente non ha i permessi necessari per l'operazione in corso sulla tabella."_s},
        {335544359, u"Si sta cercando di aggiornare (scrivere) un valore di sola lettura "
                    u"(probabilmente calcolato)!"_s},
        {335544382, u"Si sta tentando di modificare un record cancellato"_s},
        {335544466, u"Si sta cercando di violare l'integrità referenziale tra una tabella "
                    u"correlata e quella principale."_s},
        {335544558, u"Valore al di fuori dell'intervallo consentito!"_s},
        {335544569, u"Errore nell'istruzione SQL (comando sconosciuto)"_s},
        {335544665, u"Si sta tentando di duplicare la chiave primaria della tabella!"_s},
        {335544721, u"Errore durante la connessione al Computer Server!\rRivedere le "
                    u"impostazioni del database oppure accertarsi che il computer server sia "
                    u"collegato e funzionante!"_s},
    };
    return texts;
}

struct Replacement {
    QString from;
    QString to;
};

// Used case-sensitively on a DatabaseError that got no text from the tables; for example "Field X
// not found" becomes "Campo X non trovato".
const std::array<Replacement, 3> kDatabaseReplacements{{
    {u"Field"_s, u"Campo"_s},
    {u"not found"_s, u"non trovato"_s},
    {u"must have a value"_s, u"non può essere nullo"_s},
}};

// Used case-insensitively, as the last fallback, on any error that still has no text.
const std::array<Replacement, 4> kOtherReplacements{{
    {u"is a required field"_s, u"è un dato richiesto"_s},
    {u"is not a valid time"_s, u"non è un formato di ora corretto. Usare hh.mm.ss"_s},
    {u"Invalid input value"_s, u"Dato immesso non valido"_s},
    {u"Use escape key to abandon changes"_s,
     u"Immettere un dato corretto o annullare la modifica"_s},
}};

// Each replaces its first occurrence only, in this order.
template <std::size_t N>
QString replaceFirst(QString text, const std::array<Replacement, N>& set, Qt::CaseSensitivity cs) {
    // The pairs run in order on the text changed so far, so a later pair can match what an earlier
    // one put in.
    for (const Replacement& r : set) {
        const qsizetype at = text.indexOf(r.from, 0, cs);
        if (at >= 0)
            text.replace(at, r.from.size(), r.to);
    }
    return text;
}

const QString kLockAdvice =
    u"Questo messaggio di errore significa che un altro programma, probabilmente su un altra "
    u"postazione tiene occupato il record da modificare.\rPer risolvere il problema:\r- Attendere "
    u"che l'altra postazione completi l'attività in corso;\r- Se non si risolve chiudere Travilo "
    u"sulle altre postazioni, server compreso;\r- Se non si risolve riavviare (spegnere e "
    u"riaccendere) il server"_s;

// Returns the context alone when it equals the error's own message, so the same text is never
// shown twice.
QString withOwnMessage(const QString& text, const std::exception& error) {
    const QString own = ErrorMessageOf(error);
    return text == own ? text : text + kErrorSeparator + own;
}

bool isIdentifierCharacter(QChar c) {
    return c.isLetterOrNumber() || c == u'_' || c == u'$';
}

// Returns text.size() when only blanks remain, so callers check the index before reading at it.
qsizetype skipBlanks(const QString& text, qsizetype at) {
    while (at < text.size() && text[at].isSpace())
        ++at;
    return at;
}

// The end of the literal term at `at`: a quoted string (doubled apostrophes inside; an unclosed
// one runs to the end) or an ASCII_CHAR call; -1 when no term starts there.
qsizetype termEnd(const QString& text, qsizetype at) {
    // For "'a''b' x" from 0: the quote at 2 is followed by another, so both are skipped; the quote
    // at 5 closes the literal and 6 is returned.
    if (at < text.size() && text[at] == u'\'') {
        for (qsizetype i = at + 1; i < text.size(); ++i) {
            if (text[i] != u'\'')
                continue;
            if (i + 1 < text.size() && text[i + 1] == u'\'') {
                ++i;
                continue;
            }
            return i + 1;
        }
        return text.size();
    }
    // Matches "ascii_char ( 65 )" in any case with blanks between the parts; anything other than
    // digits inside the parentheses gives -1.
    static const QString call = u"ASCII_CHAR"_s;
    if (QStringView(text).sliced(at).startsWith(call, Qt::CaseInsensitive)) {
        qsizetype i = skipBlanks(text, at + call.size());
        if (i >= text.size() || text[i] != u'(')
            return -1;
        i = skipBlanks(text, i + 1);
        const qsizetype digits = i;
        while (i < text.size() && text[i].isDigit())
            ++i;
        if (i == digits)
            return -1;
        i = skipBlanks(text, i);
        return i < text.size() && text[i] == u')' ? i + 1 : -1;
    }
    return -1;
}

} // namespace

// For "Password = 'x' || ASCII_CHAR(65)" the whole chain becomes '***', giving "Password = '***'".
QString MaskPasswords(const QString& text) {
    static const QString column = u"PASSWORD"_s;
    static const QString mask = u"'***'"_s;
    QString result = text;
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = result.indexOf(column, from, Qt::CaseInsensitive);
        if (at < 0)
            return result;
        from = at + column.size();
        // A match that ends a longer name such as USER_PASSWORD is skipped; a longer name after it
        // such as PASSWORD2 fails the '=' check below.
        if (at > 0 && isIdentifierCharacter(result[at - 1]))
            continue;
        qsizetype i = skipBlanks(result, from);
        if (i >= result.size() || result[i] != u'=')
            continue;
        const qsizetype start = skipBlanks(result, i + 1);
        qsizetype end = termEnd(result, start);
        // A comparison with something other than a literal, such as a column or a parameter, is
        // left as it is.
        if (end < 0)
            continue;
        // Further terms joined by ||.
        for (;;) {
            i = skipBlanks(result, end);
            if (!QStringView(result).sliced(i).startsWith(u"||"))
                break;
            const qsizetype next = termEnd(result, skipBlanks(result, i + 2));
            if (next < 0)
                break;
            end = next;
        }
        result.replace(start, end - start, mask);
        // The search goes on after the mask, so the mask's own text is never scanned again.
        from = start + mask.size();
    }
}

QString ErrorMessageOf(const std::exception& error) {
    // An AppError's own message is used rather than what().
    if (const auto* app = dynamic_cast<const AppError*>(&error))
        return app->message();
    return QString::fromLocal8Bit(error.what());
}

std::optional<int> ServerErrorCode(const std::exception& error) {
    if (const auto* isc = dynamic_cast<const IscError*>(&error))
        return isc->code();
    // A DatabaseError with code 0 counts as having no server code; fb::raise gives 0 when the
    // status does not start with a server code.
    if (const auto* db = dynamic_cast<const DatabaseError*>(&error); db && db->code() != 0)
        return db->code();
    return std::nullopt;
}

bool LostRace(const std::exception& error) {
    constexpr int kDeadlock = 335544336;
    constexpr int kLockConflict = 335544345;
    constexpr int kDuplicateInIndex = 335544349;
    constexpr int kUpdateConflict = 335544451;
    constexpr int kDuplicateKey = 335544665;
    // "cannot update erased record": a row the statement deletes or changes was deleted by
    // another transaction, which committed between the statement's read of the row and its write.
    constexpr int kErasedRecord = 335544382;
    const std::optional<int> code = ServerErrorCode(error);
    // Errors that are not database errors are never counted as a lost race.
    if (!code)
        return false;
    switch (*code) {
    case kDeadlock:
    case kLockConflict:
    case kDuplicateInIndex:
    case kUpdateConflict:
    case kDuplicateKey:
    case kErasedRecord:
        return true;
    default:
        return false;
    }
}

QString DbErrorText(const std::exception& error) {
    const QString own = ErrorMessageOf(error);
    QString text;
    // An IscError with an unknown code keeps its own message, which also stops the replacements
    // below.
    if (const auto* isc = dynamic_cast<const IscError*>(&error)) {
        text = connectionTexts().value(isc->code(), own);
    } else if (const auto* dataSet = dynamic_cast<const DataSetIscError*>(&error)) {
        const auto found = statementTexts().constFind(dataSet->code());
        if (found == statementTexts().constEnd()) {
            text = own;
        } else {
            text = *found;
            const QString& charSet = dataSet->charSet();
            // The hint is added only when the character set is known and is not ISO8859_1.
            if (dataSet->code() == kTransliterationFailed && !charSet.isEmpty() &&
                charSet != u"ISO8859_1"_s)
                text += u"\r\nIl CharSet del database è impostato a '"_s + charSet +
                        u"'. Deve essere 'ISO8859_1'"_s;
        }
    }
    // Text is still empty here when no table matched, or when the matched fallback message was
    // itself empty.
    if (text.isEmpty() && dynamic_cast<const DatabaseError*>(&error))
        text = replaceFirst(own, kDatabaseReplacements, Qt::CaseSensitive);
    // Overrides any text chosen above for this kind of error.
    if (dynamic_cast<const InvalidGraphic*>(&error))
        text = u"L'immagine è danneggiata"_s;
    if (text.isEmpty())
        text = replaceFirst(own, kOtherReplacements, Qt::CaseInsensitive);
    return text;
}

QCoro::Task<void> TranslateDbError(NoticeSink& notices, std::exception_ptr failure,
                                   QString context) {
    QString message;
    bool lockConflict = false;
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        message = MaskPasswords(withOwnMessage(context, error));
        // The advice is chosen only by the word "deadlock" in the error's own message, matched
        // case-sensitively.
        lockConflict = ErrorMessageOf(error).contains(u"deadlock"_s, Qt::CaseSensitive);
    }
    // The record is written before the user is told, since TellError completes only once the user
    // has read it.
    WriteErrorLog(message);
    co_await TellError(notices, message);
    if (lockConflict)
        co_await TellWarning(notices, kLockAdvice);
}

QString AppErrorText(const std::exception& error) {
    // The password mask is applied after the own message is appended, so a statement inside the
    // server's message is masked too.
    return MaskPasswords(withOwnMessage(DbErrorText(error), error));
}

void RunHandler(NoticeSink& notices, const std::function<void()>& handler) noexcept {
    try {
        handler();
    } catch (...) {
        // current_exception keeps the thrown object of any type, so HandlerFailed can rethrow it
        // and sort it.
        HandlerFailed(notices, std::current_exception());
    }
}

void HandlerFailed(NoticeSink& notices, const std::exception_ptr& failure) noexcept {
    try {
        // The inner try sorts the handler's exception; the outer one catches a failure while
        // telling it, which would otherwise end the program through noexcept.
        try {
            std::rethrow_exception(failure);
        } catch (const SilentAbort&) {
        } catch (const std::exception& e) {
            ShowError(notices, AppErrorText(e));
        } catch (...) {
            // An exception that is no std::exception has no message to show, so a generic AppError
            // stands in its place.
            ShowError(notices, AppErrorText(AppError(u"Errore imprevisto"_s)));
        }
    } catch (...) {
        // Telling the error failed itself: nothing is left that could tell the user.
        qCritical("An error handler failed while reporting an error");
    }
}
