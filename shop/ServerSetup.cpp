/*
 * Edits the six server keys through a table of member pointers, so that trimming, reading and
 * writing walk the same fields in the same order. `Check` validates the trimmed text box by box
 * and reports the first problem only. `TryServers` probes with the typed values laid over the rest
 * of the stored settings. `Test` and `Save` combine the two, and `Save` skips a second probe when
 * the fields equal those of the last passing `Test`.
 */
#include "shop/ServerSetup.h"

#include "data/Notices.h"
#include "data/ServerSettings.h"
#include "data/TIni.h"

#include <QStringList>

#include <algorithm>
#include <functional>
#include <tuple>

using namespace Qt::StringLiterals;

namespace {

const QString kSection = u"Server"_s;
const QString kCentral = u"Database centrale"_s;
const QString kDepot = u"Database del deposito"_s;
const QString kFtp = u"Servizio FTP"_s;

// The keys the dialog edits, with the box each comes from.
struct Key {
    QString name;
    QString ServerFields::*field;
};
// A new key here, together with its ServerFields member, is enough for `trimmed`, `Current` and
// `write`, but `Check` and `TryServers` name the fields one by one.
const Key kKeys[] = {
    {u"CentralHost"_s, &ServerFields::centralHost},
    {u"CentralDatabase"_s, &ServerFields::centralDatabase},
    {u"DepotHost"_s, &ServerFields::depotHost},
    {u"DepotDatabase"_s, &ServerFields::depotDatabase},
    {u"FtpHost"_s, &ServerFields::ftpHost},
    {u"FtpPort"_s, &ServerFields::ftpPort},
};

ServerFields trimmed(ServerFields fields) {
    for (const Key& key : kKeys)
        fields.*key.field = (fields.*key.field).trimmed();
    return fields;
}

// A host is a name or an address alone: a port or a path typed with it would make another
// connection string than the one meant.
bool validHost(const QString& host) {
    // Rejects spaces, slashes, backslashes and colons, as in "host:3050". An empty host passes
    // here, so emptiness is checked apart.
    return std::none_of(host.cbegin(), host.cend(), [](QChar c) {
        return c.isSpace() || c == u'/' || c == u'\\' || c == u':';
    });
}

std::optional<int> portNumber(const QString& text) {
    bool ok = false;
    const int port = text.toInt(&ok);
    // Text that is not a number, such as "abc", is refused, and so are 0 and 70000.
    if (!ok || port < 1 || port > 65535)
        return std::nullopt;
    return port;
}

bool allAnswered(const QList<ServerSetup::Answer>& answers) {
    return std::all_of(answers.cbegin(), answers.cend(), [](const ServerSetup::Answer& answer) {
        // An untried server (nullopt, after a stop) counts as not answering, so a stopped test
        // never passes.
        return answer.result && answer.result->outcome == ProbeResult::Outcome::Answered;
    });
}

QString outcomeText(const std::optional<ProbeResult>& result) {
    if (!result)
        return u"non provato."_s;
    switch (result->outcome) {
    case ProbeResult::Outcome::Answered:
        return u"risponde."_s;
    case ProbeResult::Outcome::NoAnswer:
        return u"non risponde."_s;
    case ProbeResult::Outcome::PathRefused:
        return u"il server risponde, ma non apre il database a quel percorso: controllare il "
               u"percorso."_s;
    case ProbeResult::Outcome::Refused:
        return u"il server risponde, ma rifiuta l'accesso."_s;
    case ProbeResult::Outcome::Stopped:
        return u"prova interrotta dall'utente."_s;
    }
    // Reached only by a value outside the enum; it then gives an empty reason.
    return {};
}

} // namespace

ServerSetup::ServerSetup(TIni& settings, NoticeSink& notices, Waiting::Observer* waits)
    : m_settings(settings), m_notices(notices), m_waits(waits) {}

ServerFields ServerSetup::Current() const {
    // The built-in values where neither settings file has the key, as the program reads them.
    const ServerSettings defaults;
    // The port is turned into text so it compares with what was typed; each key read below then
    // overrides its default.
    ServerFields fields{defaults.centralHost, defaults.centralDatabase,
                        defaults.depotHost,   defaults.depotDatabase,
                        defaults.ftpHost,     QString::number(defaults.ftpPort)};
    for (const Key& key : kKeys)
        fields.*key.field = m_settings.ReadString(kSection, key.name, fields.*key.field);
    return fields;
}

std::pair<ServerSetup::Field, QString> ServerSetup::Check(const ServerFields& typed) {
    const ServerFields fields = trimmed(typed);
    const struct {
        Field hostField;
        const QString& host;
        Field pathField;
        const QString& path;
        QString name;
    } databases[] = {
        {Field::CentralHost, fields.centralHost, Field::CentralDatabase, fields.centralDatabase,
         u"del database centrale"_s},
        {Field::DepotHost, fields.depotHost, Field::DepotDatabase, fields.depotDatabase,
         u"del database del deposito"_s},
    };
    const auto invalidHost = [](const QString& host, const QString& name) {
        return u"L'host %1 \"%2\" non è valido: indicare solo il nome o l'indirizzo del server, "
               u"senza porta né percorso."_s.arg(name, host);
    };
    // Checks the central host, its path, the depot host, its path, and then the FTP fields; the
    // first problem wins, so a single box is marked.
    for (const auto& database : databases) {
        if (database.host.isEmpty())
            return {
                database.hostField,
                u"Indicare l'host %1: il nome o l'indirizzo del suo server."_s.arg(database.name)};
        if (!validHost(database.host))
            return {database.hostField, invalidHost(database.host, database.name)};
        if (database.path.isEmpty())
            return {database.pathField,
                    u"Indicare il percorso %1 sul suo server."_s.arg(database.name)};
    }
    // An empty FTP host is accepted, since the field then stands for the central host.
    if (!validHost(fields.ftpHost))
        return {Field::FtpHost, invalidHost(fields.ftpHost, u"del servizio FTP"_s)};
    if (fields.ftpPort.isEmpty())
        return {Field::FtpPort, u"Indicare la porta del servizio FTP: un numero da 1 a 65535."_s};
    if (!portNumber(fields.ftpPort))
        return {Field::FtpPort,
                u"La porta del servizio FTP deve essere un numero da 1 a 65535, non \"%1\"."_s.arg(
                    fields.ftpPort)};
    return {Field::None, QString()};
}

bool ServerSetup::checked(const ServerFields& fields) {
    QString problem;
    // Updates `m_invalid` on every check, setting it back to Field::None when the fields are
    // accepted.
    std::tie(m_invalid, problem) = Check(fields);
    if (problem.isEmpty())
        return true;
    ShowWarning(m_notices, problem);
    return false;
}

QCoro::Task<QList<ServerSetup::Answer>>
ServerSetup::TryServers(const TIni& settings, ServerFields typed, Waiting::Observer* waits) {
    const ServerFields fields = trimmed(typed);
    // Starts from the stored settings, so users, passwords and other ports the dialog does not
    // edit stay as stored. A port that does not parse keeps the stored one.
    ServerSettings servers = ServerSettings::read(settings);
    servers.centralHost = fields.centralHost;
    servers.centralDatabase = fields.centralDatabase;
    servers.depotHost = fields.depotHost;
    servers.depotDatabase = fields.depotDatabase;
    servers.ftpHost = fields.ftpHost;
    servers.ftpPort = portNumber(fields.ftpPort).value_or(servers.ftpPort);

    const fb::ConnectionParams central = servers.centralParams();
    const fb::ConnectionParams depot = servers.depotParams();
    QList<Answer> answers{
        {kCentral, central.database, std::nullopt},
        {kDepot, depot.database, std::nullopt},
        {kFtp, servers.ftpHostName() + u':' + QString::number(servers.ftpPort), std::nullopt},
    };
    // The lambdas hold references to `central`, `depot` and `servers`, which live in this frame
    // while the loop awaits each probe.
    const std::function<QCoro::Task<ProbeResult>()> tries[] = {
        [&central, waits] { return ProbeDatabase(central, waits); },
        [&depot, waits] { return ProbeDatabase(depot, waits); },
        [&servers, waits] {
            return ProbeFtp(servers.ftpHostName(), servers.ftpPort, servers.ftpUser,
                            servers.ftpPassword, waits);
        },
    };
    // Probes one at a time, in the order of `answers`. After a Stopped result, the later answers
    // keep nullopt and read "non provato.".
    for (qsizetype i = 0; i < answers.size(); ++i) {
        const ProbeResult result = co_await tries[i]();
        answers[i].result = result;
        if (result.outcome == ProbeResult::Outcome::Stopped)
            break;
    }
    co_return answers;
}

QString ServerSetup::AnswersText(const QList<Answer>& answers) {
    // A heading and a blank line, then one line per server. A details block follows only when some
    // result carries a detail.
    QStringList lines{allAnswered(answers) ? u"Prova connessione: tutti i server rispondono."_s
                                           : u"Prova connessione: non tutti i server rispondono."_s,
                      QString()};
    QStringList details;
    for (const Answer& answer : answers) {
        lines << u"%1 (%2): %3"_s.arg(answer.server, answer.address, outcomeText(answer.result));
        if (answer.result && !answer.result->detail.isEmpty())
            details << u"%1: %2"_s.arg(answer.server, answer.result->detail);
    }
    if (!details.isEmpty())
        lines << QString() << u"Dettagli:"_s << details;
    return lines.join(u'\r');
}

QCoro::Task<bool> ServerSetup::Test(ServerFields typed) {
    const ServerFields fields = trimmed(typed);
    // Cleared before the check, so a refused or failing test leaves `Save` to probe again.
    m_passed.reset();
    if (!checked(fields))
        co_return false;
    const QList<Answer> answers = co_await TryServers(m_settings, fields, m_waits);
    const bool passed = allAnswered(answers);
    if (passed) {
        // Stores the trimmed fields; `Save` compares trimmed fields too, so extra spaces alone do
        // not force a new test.
        m_passed = fields;
        co_await TellInfo(m_notices, AnswersText(answers));
    } else {
        co_await TellWarning(m_notices, AnswersText(answers));
    }
    co_return passed;
}

QCoro::Task<bool> ServerSetup::Save(ServerFields typed) {
    const ServerFields fields = trimmed(typed);
    if (!checked(fields))
        co_return false;
    // An empty `m_passed` never equals the fields, so `Save` without a passing `Test` always
    // probes.
    if (m_passed != fields) {
        const QList<Answer> answers = co_await TryServers(m_settings, fields, m_waits);
        if (!allAnswered(answers)) {
            const bool saveAnyway = co_await AskYesNo(
                m_notices, AnswersText(answers) + u"\r\rSalvare comunque queste impostazioni?"_s);
            if (!saveAnyway)
                co_return false;
        }
    }
    write(fields);
    co_return true;
}

void ServerSetup::write(const ServerFields& fields) {
    // Only what the user changed goes into the user's file: a key left as the system file gives
    // it keeps following that file when an administrator changes it there.
    const ServerFields current = trimmed(Current());
    for (const Key& key : kKeys) {
        // Keys whose value is unchanged are not written, so they keep following the system file.
        if (fields.*key.field != current.*key.field)
            m_settings.WriteString(kSection, key.name, fields.*key.field);
    }
}
