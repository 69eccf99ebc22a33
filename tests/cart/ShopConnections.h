#pragma once

#include "data/DataSet.h"
#include "data/Databases.h"
#include "support/FirebirdServer.h"
#include "support/KitDatabases.h"
#include "support/RecordedNotices.h"

#include <memory>

// The kit's databases on a private server, and what the tests read and prepare them with. With
// `Apart`, the central database is on one server and the depot's on another, as in a shop, so
// that a test can lose one of them alone; otherwise both servers are the same one.
class CartServer {
public:
    enum Servers { Shared, Apart };
    explicit CartServer(int articles, Servers servers = Shared);

    FirebirdServer& server() { return *m_server; }
    FirebirdServer& centralServer() { return *m_server; }
    FirebirdServer& depotServer() { return m_depotServer ? *m_depotServer : *m_server; }
    fb::ConnectionParams centralParams() const;
    fb::ConnectionParams depotParams() const;

    // Runs one statement on a connection of its own, committed at once, and returns its rows: a
    // killed and restarted server leaves no stale connection behind.
    DataSet central(const QString& sql) const;
    DataSet depot(const QString& sql) const;

private:
    std::unique_ptr<FirebirdServer> m_server;
    KitDatabases m_kit;
    // The depot's server and databases, when apart: its depot database is the one used.
    std::unique_ptr<FirebirdServer> m_depotServer;
    KitDatabases m_depotKit;
};

// The program's connections with their statement holders, connected as the program connects them,
// and the notices their statements tell, which the flows of a test are given as well.
struct ShopConnections : Databases {
    explicit ShopConnections(const CartServer& server) {
        setCentralParams(server.centralParams());
        DbDep.setParams(server.depotParams());
        tellThrough(notices);
    }

    RecordedNotices notices;
};
