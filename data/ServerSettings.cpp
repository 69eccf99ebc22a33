#include "data/ServerSettings.h"

#include "data/FtpClient.h"
#include "data/TIni.h"

using namespace Qt::StringLiterals;

namespace {

const QString kSection = u"Server"_s;

QString databaseName(const QString& host, int port, const QString& path) {
    if (host.isEmpty())
        return path;
    return host + u'/' + QString::number(port) + u':' + path;
}

} // namespace

ServerSettings ServerSettings::read(const TIni& ini) {
    ServerSettings s;
    s.centralHost = ini.ReadString(kSection, u"CentralHost"_s, s.centralHost);
    s.centralPort = ini.ReadInteger(kSection, u"CentralPort"_s, s.centralPort);
    s.centralDatabase = ini.ReadString(kSection, u"CentralDatabase"_s, s.centralDatabase);
    s.centralPassword = ini.ReadString(kSection, u"CentralPassword"_s, s.centralPassword);
    s.depotHost = ini.ReadString(kSection, u"DepotHost"_s, s.depotHost);
    s.depotPort = ini.ReadInteger(kSection, u"DepotPort"_s, s.depotPort);
    s.depotDatabase = ini.ReadString(kSection, u"DepotDatabase"_s, s.depotDatabase);
    s.depotPassword = ini.ReadString(kSection, u"DepotPassword"_s, s.depotPassword);
    s.ftpHost = ini.ReadString(kSection, u"FtpHost"_s, s.ftpHost);
    s.ftpPort = ini.ReadInteger(kSection, u"FtpPort"_s, s.ftpPort);
    s.ftpUpdatePort = ini.ReadInteger(kSection, u"FtpUpdatePort"_s, s.ftpUpdatePort);
    s.ftpUser = ini.ReadString(kSection, u"FtpUser"_s, s.ftpUser);
    s.ftpPassword = ini.ReadString(kSection, u"FtpPassword"_s, s.ftpPassword);
    s.updatePublicKey = ini.ReadString(kSection, u"UpdatePublicKey"_s, s.updatePublicKey);
    return s;
}

fb::ConnectionParams ServerSettings::centralParams() const {
    fb::ConnectionParams p;
    p.database = databaseName(centralHost, centralPort, centralDatabase);
    p.user = u"SYSDBA"_s;
    p.password = centralPassword;
    p.charSet = u"ISO8859_1"_s;
    p.dialect = 3;
    return p;
}

fb::ConnectionParams ServerSettings::depotParams() const {
    fb::ConnectionParams p;
    p.database = databaseName(depotHost, depotPort, depotDatabase);
    p.user = u"SYSDBA"_s;
    p.password = depotPassword;
    p.role = u"UTENTE"_s;
    p.charSet = u"ISO8859_1"_s;
    p.dialect = 3;
    return p;
}

QString ServerSettings::ftpHostName() const {
    if (!ftpHost.isEmpty())
        return ftpHost;
    return centralHost.isEmpty() ? u"127.0.0.1"_s : centralHost;
}

void ServerSettings::configureFtp(FtpClient& ftp) const {
    ftp.Host = ftpHostName();
    ftp.Port = ftpPort;
    ftp.Username = ftpUser;
    ftp.Password = ftpPassword;
}

QString ServerSettings::centralServerName() const {
    return centralHost.isEmpty() ? centralDatabase : centralHost;
}
