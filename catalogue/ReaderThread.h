#pragma once

#include "catalogue/ArticleBlobs.h"
#include "catalogue/ReaderHost.h"
#include "data/DbErrors.h"
#include "data/FbClient.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>

class DataSet;
class QThread;

// A reader's connection of its own to the central database, used on the reader's thread alone (but
// for cut): a read-only transaction that stays open, and the notes and pictures statement prepared
// once, so that a read of them costs the server two exchanges (the run and the fetch of its rows).
class ReaderConnection {
public:
    // The connection settings of the reads from now on.
    void use(const fb::ConnectionParams& params);
    // Connects, starts the transaction and prepares the statement, if not done yet.
    void ready();
    // ready() with the settings `params`, ahead of the first read: a connection that fails is
    // closed, and the read that follows connects again and has the failure that counts.
    void readyAhead(const fb::ConnectionParams& params);
    void close() noexcept;
    // From another thread: ends a call under way at once.
    void cut() noexcept { m_attachment.cut(); }

    // Runs `read` on the connection made ready. A read changes nothing: after a lost connection it
    // is made once more on a new one.
    template <typename Read>
    auto readAgainAfterLoss(const Read& read) {
        try {
            ready();
            return read();
        } catch (const DatabaseError& e) {
            if (!e.connectionLost())
                throw;
            close();
            ready();
            return read();
        }
    }

    // Runs the read statement `sql` into `rows`, in the transaction kept open.
    void execute(const QString& sql, DataSet& rows);
    // The notes and pictures of `ids` (ArticleBlobs::kBatch at most): empty for an article the
    // server no longer has, as the grid shows it.
    QHash<qint64, ArticleNotesAndPicture> notesAndPictures(const QList<qint64>& ids);

private:
    fb::ConnectionParams m_params;
    fb::Attachment m_attachment;
    fb::Transaction m_transaction;
    fb::PreparedStatement m_statement;
};
