#pragma once

#include "data/FbClient.h"

#include <QString>

class FtpClient;
class TIni;

// The main window's command that opens the dialog of the servers, and its key.
inline const QString kServerSettingsCommand = QStringLiteral("Impostazioni server");
inline const QString kServerSettingsShortcut = QStringLiteral("Ctrl+I");

// Where the servers are: section "Server" of the settings file. An empty database host means the
// embedded engine on a local file, which is how the demo runs without a server.
struct ServerSettings {
    QString centralHost;
    int centralPort = 8948;
    QString centralDatabase = QStringLiteral("c:\\DbTravilo\\Travilo.fdb");
    QString centralPassword = QStringLiteral("masterkey");
    QString depotHost;
    int depotPort = 8948;
    QString depotDatabase = QStringLiteral("c:\\Travilo\\Quellan_deposito.fdb");
    QString depotPassword = QStringLiteral("pwKestrel");
    QString ftpHost; // empty: the central host
    int ftpPort = 2148;
    int ftpUpdatePort = 2149;
    QString ftpUser = QStringLiteral("administrator");
    QString ftpPassword = QStringLiteral("TRbalestra57");
    // Empty: installers are checked by size alone; otherwise the Ed25519 public key (base64)
    // that their signatures must verify against.
    QString updatePublicKey;

    // Raises an AppError naming the key and the value when a port is not a port number.
    static ServerSettings read(const TIni& ini);

    // Why the settings read from `ini` cannot reach the servers on this system, as the notice that
    // tells the user which files to edit and which keys to set, or to use the command that asks
    // for them; empty when nothing is known to be wrong. On Windows the built-in defaults are a
    // working deployment and nothing is reported; elsewhere a missing section, or a local database
    // path that starts with a drive letter (the defaults are Windows paths), cannot be right.
    QString setupProblem(const TIni& ini) const;

    fb::ConnectionParams centralParams() const;
    fb::ConnectionParams depotParams() const;
    // The FTP service runs on the central server unless told otherwise.
    QString ftpHostName() const;
    // Points the program's FTP client at the service: host, pictures port, user and password.
    void configureFtp(FtpClient& ftp) const;
    // How messages name the central server: its host, or the database file when it is local.
    QString centralServerName() const;
};
