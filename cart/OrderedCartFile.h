#pragma once

#include "cart/CartStatements.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <memory>

class QLockFile;
namespace Waiting {
class Observer;
}

// An order whose document may be committed on the depot, with the server cart rows it took and
// the review it was sent from.
struct OrderedCart {
    qint64 documentId = 0;
    qint64 idCliLib = 0;
    QList<CartStatements::CartLine> rows;
    // The review's identity (CartReview::Identity); empty in a record of an older version.
    QString review;
    // Where the claim of the rows (their taking out of the cart) stands.
    enum class Claim {
        // A record of an older version: its rows stayed in the cart until the document was
        // known to be written, and then went.
        Kept,
        // The claim's commit was asked for and its answer has not come: no document was written,
        // and whether the rows left the cart is not known.
        Asked,
        // The rows left the cart before the document was written: an order that never reached
        // the depot gives them back.
        Taken,
    };
    Claim claim = Claim::Kept;
    bool operator==(const OrderedCart&) const = default;
};

// Where the orders under way keep their cart rows: a record is added just before the claim of
// the rows is committed and removed once the order's outcome is known: its document written, or
// its rows given back. The central or the depot server may be out of reach exactly then, and the
// program may end at any moment in between, so the records live in a file on this computer,
// flushed to the disk before the commit is asked for.
//
// Several copies of the program may share the file (a user who starts it twice): each record
// belongs to one review, a copy adds and removes only its own, and every change is made under a
// lock that the copies take in turn, so none loses or misreads another's record.
class OrderedCartFile {
public:
    explicit OrderedCartFile(QString path) : m_path(std::move(path)) {}

    // Beside the settings file, one for each computer and user: on a terminal server, or with the
    // program in a shared folder, every user runs their own copy of it and sends their own
    // orders. "<program>_<computer>_<user>.Carrello", the names reduced to letters, digits and
    // "-".
    static QString DefaultPath();
    const QString& path() const noexcept { return m_path; }

    // The file's lock, held by one copy of the program at a time for as long as it lives.
    class Lock {
    public:
        // Takes the lock of `file`: on the user-interface thread the window keeps working while
        // another copy holds it, and the stop button gives up (StoppedError). A lock left by a
        // copy that ended goes with it. A wait that lasts is told to `waits`, which shows it with
        // its stop. Raises an AppError naming the lock's file when the lock cannot be had within
        // kLockWaitMs, and at once when it cannot be made at all (a folder the user may not
        // write in, a file in its place that no copy wrote).
        static QCoro::Task<Lock> Take(const OrderedCartFile& file,
                                      Waiting::Observer* waits = nullptr);
        Lock(Lock&& other) noexcept;
        Lock& operator=(Lock&& other) noexcept;
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;
        ~Lock();

    private:
        explicit Lock(std::unique_ptr<QLockFile> lock) noexcept;
        std::unique_ptr<QLockFile> m_lock;
    };
    static constexpr int kLockWaitMs = 15'000;

    // The waiting records, oldest first; none when there is no file. A file that cannot be read
    // or understood raises an AppError. The caller holds the lock.
    QList<OrderedCart> Read() const;
    // Adds `order`, in place of a record of the same review, and returns once the file is on the
    // disk, data and name alike; raises an AppError when it cannot. The caller holds the lock.
    void Add(const OrderedCart& order) const;
    // Removes the record of review `review`; the file goes with the last record. Raises an
    // AppError when the file cannot be changed. The caller holds the lock.
    void Remove(const QString& review) const;

private:
    void writeAll(const QList<OrderedCart>& orders) const;

    QString m_path;
};
