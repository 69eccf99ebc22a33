#pragma once

#include <QByteArray>
#include <QString>

namespace Firebird {
class IAttachment;
class IMaster;
} // namespace Firebird

// The yardstick of the page-load figures: the same statements run straight on fbclient's object
// interface, with nothing around them. Each statement is prepared, executed and fetched to the
// end, every blob read to its last segment into one reused buffer, in a read-committed
// transaction of its own as the central connection does; no value is decoded or kept.
class BareConnection {
public:
    struct Fetched {
        qint64 rows = 0;
        qint64 blobBytes = 0;
    };

    // Attaches as `user` with the given character set and dialect 3; throws std::runtime_error.
    BareConnection(const QString& database, const QString& user, const QString& password,
                   const QString& charSet);
    ~BareConnection();
    BareConnection(const BareConnection&) = delete;
    BareConnection& operator=(const BareConnection&) = delete;

    // Runs one statement (text already in the connection's character set).
    Fetched fetch(const QByteArray& sql);

private:
    Firebird::IMaster* m_master = nullptr;
    Firebird::IAttachment* m_attachment = nullptr;
};
