#pragma once

#include "data/DataSet.h"
#include "data/FbClient.h"

// The central database (catalogue, carts, prices). It connects itself on the first statement and
// runs every statement in a read-committed transaction of its own that is committed at once.
// A failure to connect raises IscError; a failed statement raises DataSetIscError. A statement that
// fails because the connection is lost drops it, and the next statement connects again; a
// connection found lost before a statement begins is made anew for it.
class CentralDatabase {
public:
    void setParams(const fb::ConnectionParams& params) { m_params = params; }
    const fb::ConnectionParams& params() const noexcept { return m_params; }

    void connect();
    void disconnect() noexcept;
    bool connected() const noexcept { return m_attachment.isAttached(); }

    // Runs `sql` and puts what it returns into `result`.
    void run(const QString& sql, DataSet& result);

private:
    // Starts the statement's transaction, connecting again when the connection was lost.
    void begin(fb::Transaction& transaction);

    fb::ConnectionParams m_params;
    fb::Attachment m_attachment;
};
