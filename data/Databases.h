#pragma once

#include "data/CentralDatabase.h"
#include "data/DataSet.h"
#include "data/DepotDatabase.h"
#include "data/Queries.h"

// The program's two connections with the statement holders that work on them, and the review
// table. One set lives for the run; the flows of the program take the parts they need.
struct Databases {
    // The central database with its scratch query and the page query.
    CentralDatabase DbTravilo;
    CentralQuery QSrv{DbTravilo};
    CentralQuery QArtGen{DbTravilo};
    // The depot database with its read query and its command.
    DepotDatabase DbDep;
    DepotQuery QDep{DbDep};
    DepotCommand SqlDep{DbDep};
    // The cart as it is reviewed before it is sent.
    DataSet MDArtGen;

    // Where both connections tell what failed.
    void tellThrough(NoticeSink& notices) noexcept {
        DbTravilo.tellThrough(notices);
        DbDep.tellThrough(notices);
    }

    // Drops both connections; the next statement connects again.
    void closeAll() noexcept {
        DbDep.close();
        DbTravilo.disconnect();
    }

    // Who is told of the waits that last: those of both connections, and the pauses of the flows
    // that work on them.
    void setWaitObserver(Waiting::Observer* observer) noexcept {
        DbTravilo.setWaitObserver(observer);
        DbDep.setWaitObserver(observer);
        m_waitObserver = observer;
    }
    Waiting::Observer* waitObserver() const noexcept { return m_waitObserver; }

private:
    Waiting::Observer* m_waitObserver = nullptr;
};
