#pragma once

#include "ServerProcess.h"

#include <QString>
#include <QTemporaryDir>

// A Firebird server of the test's own on a free port of 127.0.0.1, with a SYSDBA password of its
// own. It leaves the machine's installation alone: it runs from a private root folder (its
// configuration and security database) with private lock and temporary folders, so it shares
// nothing with other servers or with the embedded engine of tests that run at the same time.
// Everything goes away with the object.
class FirebirdServer {
public:
    // Starts the server; throws std::runtime_error with the server's log when it cannot.
    FirebirdServer();

    quint16 port() const { return m_server.port(); }
    QString host() const;
    QString password() const { return m_password; }
    // A folder for database files served by this server.
    QString dataDir() const;
    // "127.0.0.1/port:path", the way a client names a database on this server.
    QString connectionString(const QString& path) const;

    // Shuts the database `database` (as connectionString names it) down, ending its connections,
    // or brings it back online; the server's other databases go on.
    void setOnline(const QString& database, bool online) const;

    // Stops the server where it stands, connections open, or lets it go on.
    void freeze(bool frozen) { m_server.freeze(frozen); }
    // Ends the server abruptly, as a crash or a pulled cable would.
    void kill() { m_server.kill(); }
    // Starts it again after kill() on the same port, root and databases, as a server that comes
    // back; throws std::runtime_error with the server's log when it cannot.
    void restart();

private:
    QString filePath(const QString& name) const { return m_dir.filePath(name); }
    QProcessEnvironment environment() const;
    void writeConfiguration(quint16 port) const;
    void createSecurityDatabase() const;

    QTemporaryDir m_dir;
    QString m_password;
    ServerProcess m_server;
};
