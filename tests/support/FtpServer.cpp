#include "FtpServer.h"

#include "FixtureFailure.h"

#include <QDir>
#include <QRandomGenerator>

using namespace Qt::StringLiterals;

FtpServer::FtpServer()
    : m_dir(QDir::tempPath() + u"/quellan-ftp-XXXXXX"_s),
      m_password(QString::number(QRandomGenerator::system()->generate64(), 36)),
      m_server(u"FTP server"_s, m_dir.filePath(u"server.log"_s)) {
    if (!m_dir.isValid() || !QDir(m_dir.path()).mkdir(u"root"_s))
        fixtureFailure(u"FTP server: no temporary folder: "_s + m_dir.errorString());
    const QString failure = m_server.start([this](QProcess& process, quint16 port) {
        // Debian's python3-pyftpdlib belongs to the system's interpreter, not to whichever
        // python3 comes first on the PATH.
        process.setProgram(u"/usr/bin/python3"_s);
        process.setArguments({u"-m"_s, u"pyftpdlib"_s, u"--interface=127.0.0.1"_s,
                              u"--port=%1"_s.arg(port), u"--directory="_s + rootDir(),
                              u"--username="_s + user(), u"--password="_s + m_password,
                              u"--write"_s});
    });
    if (!failure.isEmpty())
        fixtureFailure(failure);
}

QString FtpServer::host() const {
    return u"127.0.0.1"_s;
}

QString FtpServer::rootDir() const {
    return m_dir.filePath(u"root"_s);
}

QString FtpServer::user() const {
    return u"shop"_s;
}
