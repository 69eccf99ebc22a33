/*
 * Builds pages of articles in memory for the grid tests. pageFields lists the page's columns in
 * the server's order and with upper-cased names, and pageRow turns an Article into a row with one
 * value for each of those columns. jpeg encodes a flat-coloured image that can go into the picture
 * blob.
 */
#pragma once

#include "data/DataSet.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <QVariant>

// Pages of articles built in memory, as the page query would hold them.

// The columns of a page as the server returns them: unquoted aliases come back upper-cased.
inline QList<Field> pageFields() {
    const auto f = [](const char* name, FieldType type) {
        return Field{QString::fromLatin1(name), type};
    };
    return {f("BARCODE", FieldType::Text),
            f("QUANTITA", FieldType::Integer),
            f("ID", FieldType::Integer),
            f("IDARTDEP", FieldType::Integer),
            f("CODARTDEP", FieldType::Text),
            f("DESCRIZIONE", FieldType::Text),
            f("MARCA", FieldType::Text),
            f("CODICEISP", FieldType::Text),
            f("CODPROD", FieldType::Text),
            f("ALIQUOTAIVA", FieldType::Float),
            f("PEZZIPERCONFEZIONE", FieldType::Integer),
            f("UMIS", FieldType::Text),
            f("QDISPONIBILE", FieldType::Float),
            f("QDISPONIBILE48H", FieldType::Float),
            f("NOTE", FieldType::Memo),
            f("IMMAGINE", FieldType::Blob),
            f("IMG", FieldType::Blob),
            f("QMINACQ", FieldType::Float),
            f("PREZZODEPOSITO", FieldType::Float)};
}

// Defaults let a test name only what it varies, for example {.id = 2, .quantity = 5}; a null
// quantity and a null picture leave those cells empty.
struct Article {
    qint64 id = 1;
    QVariant qDisponibile = 0.0;
    QVariant qDisponibile48h = 0.0;
    QVariant quantity = {};
    QByteArray picture = {};
    QVariant barcode = QStringLiteral("8001234567890");
    QVariant qMinAcq = 6.0;
};

// Values follow pageFields position by position, so a new field needs its value at the same index.
// IDARTDEP is id + 15000, which gives 15002 for id 2.
inline DataSet::Row pageRow(const Article& a) {
    return {a.barcode,
            a.quantity,
            a.id,
            a.id + 15000,
            QStringLiteral("A%1").arg(a.id),
            QStringLiteral("Articolo %1").arg(a.id),
            QStringLiteral("MARCA"),
            QStringLiteral("ISP%1").arg(a.id),
            QStringLiteral("P%1").arg(a.id),
            22.0,
            6,
            QStringLiteral("PZ"),
            a.qDisponibile,
            a.qDisponibile48h,
            QStringLiteral("Note"),
            a.picture.isNull() ? QVariant() : QVariant(a.picture),
            QVariant(),
            a.qMinAcq,
            1.25};
}

// Returns the JPEG bytes of an image filled with one colour, or an empty array if saving fails.
inline QByteArray jpeg(const QSize& size, const QColor& color = QColor(30, 120, 200)) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes;
}
