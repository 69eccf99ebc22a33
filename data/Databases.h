#pragma once

#include "data/CentralDatabase.h"
#include "data/DataSet.h"
#include "data/DepotDatabase.h"
#include "data/Queries.h"

// The program's connections with the statement holders that work on them, and the review
// table. One set lives for the run; the flows of the program take the parts they need.
struct Databases {
    // The central database with its scratch query and the page query.
    CentralDatabase DbTravilo;
    CentralQuery QSrv{DbTravilo};
    CentralQuery QArtGen{DbTravilo};
    // The central database again, on a connection of its own, with its query: for a read that goes
    // side by side with one of DbTravilo's (the cart's total beside its listing). It is connected
    // to the same database as DbTravilo (setCentralParams).
    CentralDatabase DbTraviloSide;
    CentralQuery QSide{DbTraviloSide};
    // The depot database with its read query and its command.
    DepotDatabase DbDep;
    DepotQuery QDep{DbDep};
    DepotCommand SqlDep{DbDep};
    // The cart as it is reviewed before it is sent.
    DataSet MDArtGen;

    // Where the central database is, for both of its connections.
    void setCentralParams(const fb::ConnectionParams& params) {
        DbTravilo.setParams(params);
        DbTraviloSide.setParams(params);
    }

    // Where the connections tell what failed.
    void tellThrough(NoticeSink& notices) noexcept {
        DbTravilo.tellThrough(notices);
        DbTraviloSide.tellThrough(notices);
        DbDep.tellThrough(notices);
    }

    // Drops the connections; the next statement connects again.
    void closeAll() noexcept {
        DbDep.close();
        DbTravilo.disconnect();
        DbTraviloSide.disconnect();
    }

    // Who is told of the waits that last: those of the connections, and the pauses of the flows
    // that work on them.
    void setWaitObserver(Waiting::Observer* observer) noexcept {
        DbTravilo.setWaitObserver(observer);
        DbTraviloSide.setWaitObserver(observer);
        DbDep.setWaitObserver(observer);
        m_waitObserver = observer;
    }
    Waiting::Observer* waitObserver() const noexcept { return m_waitObserver; }

private:
    Waiting::Observer* m_waitObserver = nullptr;
};
