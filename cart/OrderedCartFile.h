#pragma once

#include "cart/CartStatements.h"

#include <QList>
#include <QString>

#include <optional>

// An order whose document may be committed on the depot, with the server cart rows it took.
struct OrderedCart {
    qint64 documentId = 0;
    qint64 idCliLib = 0;
    QList<CartStatements::CartLine> rows;
    bool operator==(const OrderedCart&) const = default;
};

// Where an order's cart rows wait to be deleted: written just before the depot commit and removed
// once the rows are gone from the central cart. The central server may be out of reach exactly
// then, and the program may end at any moment in between, so the record lives in a file on this
// computer, flushed to the disk before the commit is asked for.
class OrderedCartFile {
public:
    explicit OrderedCartFile(QString path) : m_path(std::move(path)) {}

    // Beside the settings file, one for each computer and user: on a terminal server, or with the
    // program in a shared folder, every user runs their own copy of it and sends their own
    // orders. "<program>_<computer>_<user>.Carrello", the names reduced to letters, digits and
    // "-".
    static QString DefaultPath();
    const QString& path() const noexcept { return m_path; }

    // The waiting record; none when there is no file. A file that cannot be read or understood
    // raises an AppError.
    std::optional<OrderedCart> Read() const;
    // Replaces the record in one step and returns once it is on the disk, data and name alike;
    // raises an AppError when it cannot.
    void Write(const OrderedCart& order) const;
    // Raises an AppError when the file stays.
    void Remove() const;

private:
    QString m_path;
};
