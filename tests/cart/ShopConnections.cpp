/*
 * Starts the test database servers and runs single statements on them for the tests. With Apart, a
 * second server gets its own kit, and its depot database replaces the shared one. Both parameter
 * sets log in as SYSDBA with their server's password.
 */
#include "ShopConnections.h"

#include "support/Await.h"

using namespace Qt::StringLiterals;

namespace {

// Attaches, runs and commits on a connection of its own, then moves to the first row so a single
// value can be read at once.
DataSet runOnce(const fb::ConnectionParams& params, const QString& sql) {
    fb::Attachment attachment;
    Await(attachment.attachAsync(params));
    fb::Transaction transaction;
    Await(transaction.startAsync(attachment, fb::Isolation::ReadCommitted));
    DataSet rows;
    Await(fb::executeAsync(attachment, transaction, sql, rows));
    Await(transaction.commitAsync());
    rows.first();
    return rows;
}

} // namespace

CartServer::CartServer(int articles, Servers servers)
    : m_server(std::make_unique<FirebirdServer>()),
      m_kit(KitDatabases::createOnServer(*m_server, articles)) {
    if (servers == Apart) {
        m_depotServer = std::make_unique<FirebirdServer>();
        m_depotKit = KitDatabases::createOnServer(*m_depotServer, articles);
    }
}

fb::ConnectionParams CartServer::centralParams() const {
    return {m_kit.central, u"SYSDBA"_s, m_server->password(), {}, u"ISO8859_1"_s, 3};
}

fb::ConnectionParams CartServer::depotParams() const {
    if (m_depotServer)
        return {m_depotKit.depot, u"SYSDBA"_s,    m_depotServer->password(),
                u"UTENTE"_s,      u"ISO8859_1"_s, 3};
    return {m_kit.depot, u"SYSDBA"_s, m_server->password(), u"UTENTE"_s, u"ISO8859_1"_s, 3};
}

DataSet CartServer::central(const QString& sql) const {
    return runOnce(centralParams(), sql);
}

DataSet CartServer::depot(const QString& sql) const {
    fb::ConnectionParams owner = depotParams();
    // Drops the role that depotParams adds, so test statements run as the account alone.
    owner.role.clear();
    return runOnce(owner, sql);
}
