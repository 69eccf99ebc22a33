#pragma once

#include "ServerProcess.h"

#include <QString>
#include <QTemporaryDir>

// An FTP server of the test's own on a free port of 127.0.0.1 (pyftpdlib), serving a fresh
// temporary folder to one user with read and write rights. Passive data connections go to the
// address of the control connection. Everything goes away with the object.
class FtpServer {
public:
    // Starts the server; throws std::runtime_error with the server's log when it cannot.
    FtpServer();

    quint16 port() const { return m_server.port(); }
    QString host() const;
    // The folder the server shows as its root.
    QString rootDir() const;
    QString user() const;
    QString password() const { return m_password; }

private:
    QTemporaryDir m_dir;
    QString m_password;
    ServerProcess m_server;
};
