/*
 * Reads the [Server] section of the settings into a ServerSettings, starting from the struct's
 * built-in values so that each missing key keeps its default; only the port keys are checked as
 * they are read. setupProblem then judges, away from Windows, whether those values can work on
 * this system, and builds the notice that says what to edit. The other methods only read the
 * fields and turn them into the two databases' connection parameters, the FTP client's settings
 * and the name that messages give the central server.
 */
#include "data/ServerSettings.h"

#include "data/DbErrors.h"
#include "data/FtpClient.h"
#include "data/TIni.h"

using namespace Qt::StringLiterals;

namespace {

const QString kSection = u"Server"_s;

// With no host the path alone names a file on this computer. Otherwise the result is
// host/port:path, e.g. host "srv", port 8948 and path "/db/x.fdb" give "srv/8948:/db/x.fdb".
QString databaseName(const QString& host, int port, const QString& path) {
    if (host.isEmpty())
        return path;
    return host + u'/' + QString::number(port) + u':' + path;
}

// A port key: missing or empty gives the default, anything but a port number is refused with the
// key and the value, since connecting to the default port instead might reach another server.
int readPort(const TIni& ini, const QString& key, int def) {
    // An empty default makes a missing key and an empty value take the same branch.
    const QString value = ini.ReadString(kSection, key, QString());
    if (value.isEmpty())
        return def;
    bool ok = false;
    const int port = value.toInt(&ok);
    // "abc" fails the conversion, while "0" and "70000" convert but fall outside the range; both
    // kinds are refused.
    if (!ok || port < 1 || port > 65535)
        throw AppError(
            u"Impostazione non valida nel file %1, sezione [%2]: %3=%4\rIndicare un "
            u"numero di porta da 1 a 65535."_s.arg(ini.FileOf(kSection, key), kSection, key,
                                                    value));
    return port;
}

// A path such as c:\x or c:/x names a drive, which only Windows has.
bool namesDrive(const QString& path) {
    // The code below 128 keeps to ASCII letters, so "é:" is not a drive. "c:\x" and "c:/x" match,
    // and so do "c:" and "c:x"; "/db/x" does not.
    return path.size() >= 2 && path.at(0).isLetter() && path.at(0).unicode() < 128 &&
           path.at(1) == u':';
}

} // namespace

// Each key's fallback is the field's own default. A bad port throws partway through the read, so
// no partly read settings are ever returned.
ServerSettings ServerSettings::read(const TIni& ini) {
    ServerSettings s;
    s.centralHost = ini.ReadString(kSection, u"CentralHost"_s, s.centralHost);
    s.centralPort = readPort(ini, u"CentralPort"_s, s.centralPort);
    s.centralDatabase = ini.ReadString(kSection, u"CentralDatabase"_s, s.centralDatabase);
    s.centralPassword = ini.ReadString(kSection, u"CentralPassword"_s, s.centralPassword);
    s.depotHost = ini.ReadString(kSection, u"DepotHost"_s, s.depotHost);
    s.depotPort = readPort(ini, u"DepotPort"_s, s.depotPort);
    s.depotDatabase = ini.ReadString(kSection, u"DepotDatabase"_s, s.depotDatabase);
    s.depotPassword = ini.ReadString(kSection, u"DepotPassword"_s, s.depotPassword);
    s.ftpHost = ini.ReadString(kSection, u"FtpHost"_s, s.ftpHost);
    s.ftpPort = readPort(ini, u"FtpPort"_s, s.ftpPort);
    s.ftpUpdatePort = readPort(ini, u"FtpUpdatePort"_s, s.ftpUpdatePort);
    s.ftpUser = ini.ReadString(kSection, u"FtpUser"_s, s.ftpUser);
    s.ftpPassword = ini.ReadString(kSection, u"FtpPassword"_s, s.ftpPassword);
    s.updatePublicKey = ini.ReadString(kSection, u"UpdatePublicKey"_s, s.updatePublicKey);
    return s;
}

QString ServerSettings::setupProblem(const TIni& ini) const {
#ifdef Q_OS_WIN
    Q_UNUSED(ini)
    return {};
#else
    // A system file name means the settings come from two files, and every message below then
    // names both.
    const bool systemFile = !ini.systemFileName().isEmpty();
    QString reason;
    // With no section every value is a default, and the defaults are Windows paths.
    if (!ini.SectionExists(kSection)) {
        reason = systemFile ? u"Nessuno dei due file ha la sezione [%1]."_s.arg(kSection)
                            : u"Il file non ha la sezione [%1]."_s.arg(kSection);
    } else {
        // The entries refer to this object's fields, so they are valid only during this call.
        const struct {
            QString key;
            const QString& host;
            const QString& path;
        } databases[] = {{u"CentralDatabase"_s, centralHost, centralDatabase},
                         {u"DepotDatabase"_s, depotHost, depotDatabase}};
        // With a host the path is the server's own, and a Windows server has drives.
        for (const auto& database : databases) {
            // Only a path without a host is checked, because with a host the path is the server's
            // own. The break makes the first bad entry, central before depot, the only one
            // reported.
            if (database.host.isEmpty() && namesDrive(database.path)) {
                reason = u"%1=%2 indica un file sull'unità %3, ma su questo sistema le unità non "
                         u"esistono."_s.arg(database.key, database.path, database.path.left(2));
                break;
            }
        }
    }
    if (reason.isEmpty())
        return {};
    const QString files =
        systemFile ? u"%1\re nel file di sistema\r%2"_s.arg(ini.fileName(), ini.systemFileName())
                   : ini.fileName();
    const QString where = systemFile ? u"di uno dei due file (quello di sistema vale per ogni "
                                       u"utente di questo computer)"_s
                                     : u"di quel file"_s;
    const QString text =
        u"Impostazioni del server mancanti o non valide nel file\r%1\r%2\r\rIndicare dove si "
        u"trovano i server con il comando \"%3\" (%4) della finestra principale, oppure nella "
        u"sezione [Server] %5: CentralHost e CentralDatabase per il database centrale, DepotHost "
        u"e DepotDatabase per quello del deposito (con l'host vuoto il database è un file di "
        u"questo computer), e se occorre porte, password e FtpHost.\rPoi premere \"Conferma\"."_s;
    // The arguments fill %1 to %5 in order: the files, the reason, the command's name, its
    // shortcut and which file to edit.
    return text.arg(files, reason, kServerSettingsCommand, kServerSettingsShortcut, where);
#endif
}

fb::ConnectionParams ServerSettings::centralParams() const {
    fb::ConnectionParams p;
    p.database = databaseName(centralHost, centralPort, centralDatabase);
    // Both databases are reached as SYSDBA with the same character set and dialect; only the depot
    // also sets a role.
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
    // An empty central host means a local database file, so FTP is then looked for on this
    // machine.
    return centralHost.isEmpty() ? u"127.0.0.1"_s : centralHost;
}

void ServerSettings::configureFtp(FtpClient& ftp) const {
    ftp.Host = ftpHostName();
    // This is the pictures port; ftpUpdatePort is not set here.
    ftp.Port = ftpPort;
    ftp.Username = ftpUser;
    ftp.Password = ftpPassword;
}

QString ServerSettings::centralServerName() const {
    return centralHost.isEmpty() ? centralDatabase : centralHost;
}
