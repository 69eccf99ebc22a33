#pragma once

#include "data/ServerProbe.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

class NoticeSink;
class TIni;

// What the dialog of the servers edits, as the user typed it.
struct ServerFields {
    QString centralHost;
    QString centralDatabase;
    QString depotHost;
    QString depotDatabase;
    QString ftpHost; // empty: the central host
    QString ftpPort;

    bool operator==(const ServerFields&) const = default;
};

// The work of the dialog that says where the servers are: the keys of section "Server" it edits
// (CentralHost, CentralDatabase, DepotHost, DepotDatabase, FtpHost, FtpPort), read as the
// program reads them and written to the user's own settings file; the check of what was typed;
// and the test of the two databases and the FTP service with it. Ports, passwords and users come
// from the settings as they are. Every outcome is told through the notices.
class ServerSetup {
public:
    // The boxes of the dialog, for the one whose text was refused.
    enum class Field {
        None,
        CentralHost,
        CentralDatabase,
        DepotHost,
        DepotDatabase,
        FtpHost,
        FtpPort
    };

    // How one server took the test: which server, in the words the notice uses, where it was
    // looked for, and what came of it; nothing when it was not tried.
    struct Answer {
        QString server;
        QString address;
        std::optional<ProbeResult> result;
    };

    // The settings are read and written through `settings`, which outlives this; the notices
    // are told to `notices` and the tests' waits that last to `waits`, which outlive this too.
    ServerSetup(TIni& settings, NoticeSink& notices, Waiting::Observer* waits = nullptr);

    // The fields as the settings give them now.
    ServerFields Current() const;

    // Prova connessione: checks the fields, then tries the servers with them and tells which
    // answered. True when every one did.
    QCoro::Task<bool> Test(ServerFields fields);
    // Salva: checks the fields; unless the last test passed with these very fields, tests them,
    // and when a server did not answer asks whether to save all the same. Then writes the keys
    // whose values changed. True once saved.
    QCoro::Task<bool> Save(ServerFields fields);
    // The box whose text the last Test or Save refused; Field::None when none was.
    Field InvalidField() const noexcept { return m_invalid; }

    // Why the fields cannot be used, as the notice says it, and the box at fault; an empty
    // message when they can.
    static std::pair<Field, QString> Check(const ServerFields& fields);
    // Tries the central database, the depot database and the FTP service with `fields` over
    // `settings`, in this order. Once the user stops a wait, the servers after it are not tried.
    // `settings` must outlive the task. A wait that lasts is told to `waits`.
    static QCoro::Task<QList<Answer>> TryServers(const TIni& settings, ServerFields fields,
                                                 Waiting::Observer* waits = nullptr);
    // What the notice says of the answers: one line per server, and each reason below it.
    static QString AnswersText(const QList<Answer>& answers);

private:
    // Shows why `fields` cannot be used, if they cannot, and notes the box at fault.
    bool checked(const ServerFields& fields);
    void write(const ServerFields& fields);

    TIni& m_settings;
    NoticeSink& m_notices;
    Waiting::Observer* m_waits;
    Field m_invalid = Field::None;
    // The fields the last test passed with.
    std::optional<ServerFields> m_passed;
};
