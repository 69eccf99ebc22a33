#pragma once

#include "data/DataSet.h"
#include "data/Databases.h"
#include "support/FirebirdServer.h"
#include "support/KitDatabases.h"
#include "support/RecordedNotices.h"

#include <memory>

// The kit's databases on a private server, and what the tests read and prepare them with.
class CartServer {
public:
    explicit CartServer(int articles);

    FirebirdServer& server() { return *m_server; }
    fb::ConnectionParams centralParams() const;
    fb::ConnectionParams depotParams() const;

    // Runs one statement on a connection of its own, committed at once, and returns its rows: a
    // killed and restarted server leaves no stale connection behind.
    DataSet central(const QString& sql) const;
    DataSet depot(const QString& sql) const;

private:
    std::unique_ptr<FirebirdServer> m_server;
    KitDatabases m_kit;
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
