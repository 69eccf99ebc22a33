/*
 * Sets up the FTP server fixture: it makes a temporary folder with a root to serve and picks the
 * password, then has ServerProcess start the Python script on the port it chose. Each option is
 * passed to the script only when it differs from its default, and any failure ends the fixture
 * through fixtureFailure.
 */
#include "FtpServer.h"

#include "FixtureFailure.h"

#include <QDir>
#include <QRandomGenerator>

using namespace Qt::StringLiterals;

FtpServer::FtpServer() : FtpServer(Options{}) {}

FtpServer::FtpServer(const Options& options)
    : m_dir(QDir::tempPath() + u"/quellan-ftp-XXXXXX"_s),
      m_password(options.password.isEmpty()
                     ? QString::number(QRandomGenerator::system()->generate64(), 36)
                     : options.password),
      m_server(u"FTP server"_s, m_dir.filePath(u"server.log"_s)) {
    // The served root is a subfolder so that server.log, written beside it in the temporary
    // folder, never shows up in the listings.
    if (!m_dir.isValid() || !QDir(m_dir.path()).mkdir(u"root"_s))
        fixtureFailure(u"FTP server: no temporary folder: "_s + m_dir.errorString());
    const QString failure = m_server.start([this, &options](QProcess& process, quint16 port) {
        // Debian's python3-pyftpdlib belongs to the system's interpreter, not to whichever
        // python3 comes first on the PATH.
        process.setProgram(u"/usr/bin/python3"_s);
        QStringList arguments{QStringLiteral(QUELLAN_FTP_SERVER_SCRIPT), u"--port=%1"_s.arg(port),
                              u"--directory="_s + rootDir(), u"--username="_s + user(),
                              u"--password="_s + m_password};
        if (options.writeLimit > 0)
            arguments.append(u"--write-limit=%1"_s.arg(options.writeLimit));
        if (options.reverseListing)
            arguments.append(u"--reverse-listing"_s);
        // Zero bytes is a meaningful count here, unlike writeLimit, so only a negative value
        // leaves the option out.
        if (options.stallAfter >= 0)
            arguments.append(u"--stall-after=%1"_s.arg(options.stallAfter));
        if (options.cutAfter >= 0)
            arguments.append(u"--cut-after=%1"_s.arg(options.cutAfter));
        if (!options.sizeReply.isEmpty())
            arguments.append(u"--size-reply="_s + options.sizeReply);
        // The option is repeated once per name, so the script receives the names in their order.
        for (const QString& name : options.listAlso)
            arguments.append(u"--list-also="_s + name);
        process.setArguments(arguments);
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

int FtpServer::sessions() const {
    // This counts every occurrence of the session line in the whole log so far, so sessions that
    // have already closed count too.
    return static_cast<int>(log().count(u"FTP session opened"_s));
}

QString FtpServer::user() const {
    return u"shop"_s;
}
