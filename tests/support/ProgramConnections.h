#pragma once

#include "data/CentralDatabase.h"
#include "data/DataSet.h"
#include "data/DepotDatabase.h"
#include "data/FbClient.h"
#include "support/Await.h"

#include <QString>

// Whether the program holds a connection on a database, read on the server itself: the
// attachments that MON$ATTACHMENTS lists besides the test's. Left out are the attachment that
// counts, the server's own (the garbage collector, the cache writer: their system flag), the
// grid's notes and pictures reader, a connection of its own that lives as long as the session
// and keeps its one statement (ArticleQuery::ArticleBlobsStatement) prepared, and the pages'
// read-ahead, which keeps the same statement prepared on its own connection. The server takes
// its monitoring snapshot once per transaction: every count runs in a transaction of its own.

inline const QString kProgramConnectionsStatement = QStringLiteral(
    "SELECT COUNT(*) FROM MON$ATTACHMENTS A WHERE A.MON$SYSTEM_FLAG = 0 AND "
    "A.MON$ATTACHMENT_ID <> CURRENT_CONNECTION AND NOT EXISTS (SELECT 1 FROM MON$STATEMENTS S "
    "WHERE S.MON$ATTACHMENT_ID = A.MON$ATTACHMENT_ID AND S.MON$SQL_TEXT CONTAINING 'AS NoteBlob')");

// Counted on the test's own connection `own` to the database, which stays.
inline int ProgramConnections(CentralDatabase& own) {
    DataSet rows;
    Await(own.runAsync(kProgramConnectionsStatement, rows));
    return rows.row(0).at(0).toInt();
}
inline int ProgramConnections(DepotDatabase& own) {
    Await(own.startTransactionAsync());
    DataSet rows;
    Await(own.openAsync(kProgramConnectionsStatement, rows));
    Await(own.commitAsync());
    return rows.row(0).at(0).toInt();
}

// Counted on a connection made for the count with `params`, with no other connection of the test
// on that database.
inline int ProgramConnections(const fb::ConnectionParams& params) {
    CentralDatabase counting;
    counting.setParams(params);
    const int connections = ProgramConnections(counting);
    counting.disconnect();
    return connections;
}
