#include "FirebirdServer.h"

#include "FixtureFailure.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

using namespace Qt::StringLiterals;

namespace {

QString sqlText(QString text) {
    return u'\'' + text.replace(u'\'', u"''"_s) + u'\'';
}

// The server writes its log into the installation's log folder, which no setting moves; the end
// of it tells why a server did not start.
QString installationLogEnd() {
    QString text;
    const QDir folder(QStringLiteral(QUELLAN_FIREBIRD_LOG_DIR));
    for (const QFileInfo& info : folder.entryInfoList({u"*.log"_s}, QDir::Files)) {
        QFile file(info.filePath());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        file.seek(qMax<qint64>(0, file.size() - 3000));
        text +=
            u"--- end of "_s + info.filePath() + u" ---\n" + QString::fromLocal8Bit(file.readAll());
    }
    return text;
}

} // namespace

FirebirdServer::FirebirdServer()
    : m_dir(QDir::tempPath() + u"/quellan-firebird-XXXXXX"_s),
      m_password(QString::number(QRandomGenerator::system()->generate64(), 36)),
      m_server(u"Firebird server"_s, filePath(u"server.log"_s)) {
    if (!m_dir.isValid())
        fixtureFailure(u"Firebird server: no temporary folder: "_s + m_dir.errorString());
    const QDir dir(m_dir.path());
    for (const QString& folder : {u"root/intl"_s, u"lock"_s, u"tmp"_s, u"data"_s})
        dir.mkpath(folder);
    // The root holds what the server looks for beside its configuration: the message file and the
    // character sets, copies of the installation's (a linked character-set module is not loaded:
    // "CHARACTER SET ISO8859_1 is not defined"). The plugins are found in the installation
    // whatever the root.
    const QString messages = QStringLiteral(QUELLAN_FIREBIRD_MSG_DIR);
    const QString charsets = QStringLiteral(QUELLAN_FIREBIRD_INTL_DIR);
    const std::pair<QString, QString> copies[] = {
        {messages + u"/firebird.msg"_s, u"root/firebird.msg"_s},
        {charsets + u"/libfbintl.so"_s, u"root/intl/libfbintl.so"_s},
        {charsets + u"/fbintl.conf"_s, u"root/intl/fbintl.conf"_s}};
    for (const auto& [from, to] : copies) {
        if (!QFile::copy(from, filePath(to)))
            fixtureFailure(u"Firebird server: cannot copy %1 into %2"_s.arg(from, m_dir.path()));
    }

    const QString failure = m_server.start([this](QProcess& process, quint16 port) {
        writeConfiguration(port);
        if (!QFile::exists(filePath(u"root/security3.fdb"_s)))
            createSecurityDatabase();
        process.setProgram(QStringLiteral(QUELLAN_FIREBIRD_SERVER));
        process.setProcessEnvironment(environment());
    });
    if (!failure.isEmpty())
        fixtureFailure(failure + installationLogEnd());
}

void FirebirdServer::restart() {
    const QString failure = m_server.restart();
    if (!failure.isEmpty())
        fixtureFailure(failure + installationLogEnd());
}

QString FirebirdServer::host() const {
    return u"127.0.0.1"_s;
}

QString FirebirdServer::dataDir() const {
    return filePath(u"data"_s);
}

QString FirebirdServer::connectionString(const QString& path) const {
    return host() + u'/' + QString::number(port()) + u':' + path;
}

// FIREBIRD names the root folder where the server reads firebird.conf and finds the message file
// and the character sets; FIREBIRD_LOCK the folder of its lock and shared-memory files, which
// would otherwise be the one of every engine on the machine; FIREBIRD_TMP its sort files.
QProcessEnvironment FirebirdServer::environment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"FIREBIRD"_s, filePath(u"root"_s));
    environment.insert(u"FIREBIRD_LOCK"_s, filePath(u"lock"_s));
    environment.insert(u"FIREBIRD_TMP"_s, filePath(u"tmp"_s));
    return environment;
}

// The port goes into the configuration rather than on the command line: the server's -p option
// listens on every interface, whatever RemoteBindAddress says.
void FirebirdServer::writeConfiguration(quint16 port) const {
    QFile file(filePath(u"root/firebird.conf"_s));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        fixtureFailure(u"Firebird server: cannot write "_s + file.fileName());
    file.write(u"SecurityDatabase = %1\n"
               "RemoteBindAddress = 127.0.0.1\n"
               "RemoteServicePort = %2\n"_s.arg(filePath(u"root/security3.fdb"_s))
                   .arg(port)
                   .toLocal8Bit());
}

void FirebirdServer::setOnline(const QString& database, bool online) const {
    QStringList arguments{u"-user"_s, u"SYSDBA"_s, u"-password"_s, m_password};
    arguments << (online ? QStringList{u"-online"_s, u"normal"_s}
                         : QStringList{u"-shut"_s, u"full"_s, u"-force"_s, u"0"_s});
    arguments << database;
    QProcess gfix;
    gfix.setProcessEnvironment(environment());
    gfix.setProcessChannelMode(QProcess::MergedChannels);
    gfix.start(u"gfix"_s, arguments);
    if (!gfix.waitForFinished(60'000) || gfix.exitStatus() != QProcess::NormalExit ||
        gfix.exitCode() != 0)
        fixtureFailure(u"Firebird server: gfix cannot change the state of "_s + database + u": "_s +
                       gfix.errorString() + u'\n' + QString::fromLocal8Bit(gfix.readAll()));
}

// A fresh security database with nobody but SYSDBA, made by the embedded engine under the
// private root, so that its user management writes into this database and no other.
void FirebirdServer::createSecurityDatabase() const {
    QProcess isql;
    isql.setProcessEnvironment(environment());
    isql.setProcessChannelMode(QProcess::MergedChannels);
    isql.start(u"isql-fb"_s, {u"-q"_s, u"-bail"_s});
    isql.write(u"CREATE DATABASE %1 USER 'SYSDBA';\n"
               "CREATE USER SYSDBA PASSWORD %2 USING PLUGIN Srp;\n"
               "COMMIT;\n"_s.arg(sqlText(filePath(u"root/security3.fdb"_s)), sqlText(m_password))
                   .toLocal8Bit());
    isql.closeWriteChannel();
    if (!isql.waitForFinished(60'000) || isql.exitStatus() != QProcess::NormalExit ||
        isql.exitCode() != 0)
        fixtureFailure(u"Firebird server: cannot create its security database: "_s +
                       isql.errorString() + u'\n' + QString::fromLocal8Bit(isql.readAll()));
}
