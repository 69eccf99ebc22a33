#pragma once

#include "ServerProcess.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// An FTP server of the test's own on a free port of 127.0.0.1 (pyftpdlib, through
// ftp_server.py beside this file), serving a fresh temporary folder to one user with read and
// write rights. Passive data connections go to the address of the control connection. Every
// command and reply goes to its log. Everything goes away with the object.
class FtpServer {
public:
    struct Options {
        // Bytes per second that a data connection sends at most; 0: no limit.
        qint64 writeLimit = 0;
        // Names listings in reverse alphabetical order, as a server with an order of its own.
        bool reverseListing = false;
        // Every download sends this many bytes and then the whole server hangs; -1: never.
        qint64 stallAfter = -1;
        // Every download sends this many bytes and then ends as a complete one; -1: never.
        qint64 cutAfter = -1;
        // The reply to every SIZE instead of the file's size: "502 ..." for a server that gives
        // none, "213 N" for a size of its own; empty: the real size.
        QString sizeReply;
        // Names that every listing of names shows after those of the files, as a server may.
        QStringList listAlso;
        // The user's password; empty: a random one.
        QString password;
    };

    // Starts the server; throws std::runtime_error with the server's log when it cannot.
    FtpServer();
    explicit FtpServer(const Options& options);

    quint16 port() const { return m_server.port(); }
    QString host() const;
    // The folder the server shows as its root.
    QString rootDir() const;
    QString user() const;
    QString password() const { return m_password; }
    // Everything the server wrote so far.
    QString log() const { return m_server.log(); }
    // How many control connections the server has accepted so far.
    int sessions() const;
    // Ends the server at once, as a crash would.
    void kill() { m_server.kill(); }

private:
    QTemporaryDir m_dir;
    QString m_password;
    ServerProcess m_server;
};
