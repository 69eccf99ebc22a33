#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace Firebird {
class IAttachment;
class IMaster;
class IMessageMetadata;
class IStatement;
class ITransaction;
} // namespace Firebird

// The yardstick of the page loads that the program should come close to: a client with the
// fewest exchanges the Firebird client allows, written straight on its object interface with
// nothing of the program but the text of its notes-and-pictures statement. What it keeps for its
// whole life: one attachment, one read-only read-committed transaction (the server keeps no old
// record versions for such a transaction), and the notes-and-pictures statement, prepared once
// when it is made, as the program's reader prepares its own once on its connection.
//
// Per load it runs the statements of the page load that it is given, and no more: each one
// prepared, run and fetched to the end into one reused buffer, then freed (the program prepares
// these anew at every load too); then one run of the kept notes-and-pictures statement with the
// keys of the rows a window shows, the unused parameters NULL, as the program's reader fills them.
// Short notes and pictures come with their row, the rare long ones as blobs, read to the end.
// Failures throw std::runtime_error.
class MinimalClient {
public:
    // `notesStatement`: the notes-and-pictures statement (text in the connection's character
    // set), whose `notesKeys` parameters are the articles' keys.
    MinimalClient(const QString& database, const QString& user, const QString& password,
                  const QString& charSet, const QByteArray& notesStatement, int notesKeys);
    ~MinimalClient();
    MinimalClient(const MinimalClient&) = delete;
    MinimalClient& operator=(const MinimalClient&) = delete;

    struct Result {
        qint64 rows = 0;
        QList<qint64> ids; // column ID of the first rows, as many as asked for
    };
    // Prepares, runs and frees one statement (text in the connection's character set).
    Result run(const QByteArray& sql, int keepIds = 0);
    // Runs the kept notes-and-pictures statement for `ids` (at most its number of keys); the
    // bytes read.
    qint64 readNotesAndPictures(const QList<qint64>& ids);

private:
    Result fetch(Firebird::IStatement* statement, Firebird::IMessageMetadata* inMeta,
                 unsigned char* input, int keepIds, qint64* bytes);
    void release() noexcept;

    Firebird::IMaster* m_master = nullptr;
    Firebird::IAttachment* m_attachment = nullptr;
    Firebird::ITransaction* m_transaction = nullptr;
    Firebird::IStatement* m_notes = nullptr;
    Firebird::IMessageMetadata* m_notesKeys = nullptr;
};
