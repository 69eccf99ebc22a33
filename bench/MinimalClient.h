#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace Firebird {
class IAttachment;
class IMaster;
class ITransaction;
} // namespace Firebird

// The yardstick of the page loads that the program should come close to: a client with the
// fewest exchanges the Firebird client allows, written straight on its object interface with
// nothing of the program. One attachment and one read-only read-committed transaction that stays
// open as long as it does (the server keeps no old record versions for such a transaction), so a
// statement costs its prepare and its run with the rows, and nothing else. Each statement's rows
// are fetched to the end into one reused buffer. The notes and pictures of the rows a window
// shows are read by the program's own statement (ArticleQuery::ArticleBlobsStatement) with the
// articles' keys as its parameters: short ones come with the row, the rare long ones as blobs.
// Failures throw std::runtime_error.
class MinimalClient {
public:
    MinimalClient(const QString& database, const QString& user, const QString& password,
                  const QString& charSet);
    ~MinimalClient();
    MinimalClient(const MinimalClient&) = delete;
    MinimalClient& operator=(const MinimalClient&) = delete;

    struct Result {
        qint64 rows = 0;
        QList<qint64> ids; // column ID of the first rows, as many as asked for
    };
    // Runs one statement (text in the connection's character set).
    Result run(const QByteArray& sql, int keepIds = 0);
    // Runs the notes-and-pictures statement `sql` for `ids`, one parameter each; the bytes read.
    qint64 readNotesAndPictures(const QByteArray& sql, const QList<qint64>& ids);

private:
    Result fetch(const QByteArray& sql, const QList<qint64>& parameters, int keepIds,
                 qint64* bytes);

    Firebird::IMaster* m_master = nullptr;
    Firebird::IAttachment* m_attachment = nullptr;
    Firebird::ITransaction* m_transaction = nullptr;
};
