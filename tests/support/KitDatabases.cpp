/*
 * Builds a fresh pair of shop databases by running the source tree's create-databases script with
 * the demo generator, either as embedded files in a given folder or in a new folder under a
 * running server's data folder. It returns the names the program's settings use for them. Any
 * failure of the script, a timeout included, becomes a fixture failure that carries the script's
 * merged output.
 */
#include "KitDatabases.h"

#include "FirebirdServer.h"
#include "FixtureFailure.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace {

void createDatabases(const QStringList& options, const QString& central, const QString& depot) {
    QProcess script;
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start(
        QStringLiteral(QUELLAN_SOURCE_DIR) + u"/server/create-databases"_s,
        options + QStringList{u"--generator"_s, QStringLiteral(QUELLAN_DEMODATA), central, depot});
    // Five minutes at most; a script still running then counts as failed, and only in that case
    // does the message add the process's own error text.
    const bool finished = script.waitForFinished(300'000);
    if (!finished || script.exitStatus() != QProcess::NormalExit || script.exitCode() != 0)
        fixtureFailure(u"create-databases "_s + options.join(u' ') + u' ' + central + u' ' + depot +
                       u" failed: "_s + (finished ? QString() : script.errorString()) + u'\n' +
                       QString::fromLocal8Bit(script.readAll()));
}

} // namespace

KitDatabases KitDatabases::createEmbedded(const QString& dir, int articles) {
    const QString central = QDir(dir).filePath(u"central.fdb"_s);
    const QString depot = QDir(dir).filePath(u"depot.fdb"_s);
    createDatabases({u"--articles"_s, QString::number(articles)}, central, depot);
    return {central, depot};
}

KitDatabases KitDatabases::createOnServer(const FirebirdServer& server, int articles,
                                          const QStringList& options) {
    // The server's temporary folder takes it away with the rest.
    QTemporaryDir folder(server.dataDir() + u"/kit-XXXXXX"_s);
    if (!folder.isValid())
        fixtureFailure(u"no folder for the databases: "_s + folder.errorString());
    // Kept after this object goes, since removing the folder here would delete the databases just
    // made.
    folder.setAutoRemove(false);
    const QString central = folder.filePath(u"central.fdb"_s);
    const QString depot = folder.filePath(u"depot.fdb"_s);
    const QStringList serverOptions{
        u"--articles"_s, QString::number(articles),      u"--host"_s,     server.host(),
        u"--port"_s,     QString::number(server.port()), u"--password"_s, server.password()};
    createDatabases(serverOptions + options, central, depot);
    // Unlike the embedded pair, which holds plain paths, these are the server's connection
    // strings.
    return {server.connectionString(central), server.connectionString(depot)};
}
