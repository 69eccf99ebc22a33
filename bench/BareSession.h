#pragma once

#include <QByteArray>
#include <QString>

namespace Firebird {
class IAttachment;
class IMaster;
class ITransaction;
} // namespace Firebird

// The yardstick of the cart and order figures: statements run straight on fbclient's object
// interface in the transactions the program uses, with nothing around them. Rows are fetched to
// the end; only the first column of the first row is kept, when it is an integer, for the
// values the order needs (generator, counter). Failures throw std::runtime_error.
class BareSession {
public:
    struct Result {
        qint64 rows = 0;
        qint64 first = 0;
    };

    BareSession(const QString& database, const QString& user, const QString& password,
                const QString& role, const QString& charSet);
    ~BareSession();
    BareSession(const BareSession&) = delete;
    BareSession& operator=(const BareSession&) = delete;

    // A transaction as the depot's order transaction (snapshot, wait) or as every central
    // statement (read committed, record versions, no wait).
    void start(bool snapshotWait);
    void commit();
    // One statement in the open transaction.
    Result run(const QByteArray& sql);
    // One statement in a read-committed transaction of its own, committed at once.
    Result runAlone(const QByteArray& sql);

private:
    Firebird::IMaster* m_master = nullptr;
    Firebird::IAttachment* m_attachment = nullptr;
    Firebird::ITransaction* m_transaction = nullptr;
};
