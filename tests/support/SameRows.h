#pragma once

#include "data/DataSet.h"

#include <QString>
#include <QTest>

// Fails the running test unless `shown` holds the rows of `expected` (not none), in their order,
// column by column: every column of `expected` is found by its name in `shown`.
inline void CompareRows(const DataSet& shown, const DataSet& expected) {
    using namespace Qt::StringLiterals;
    QVERIFY(expected.recordCount() > 0);
    QCOMPARE(shown.recordCount(), expected.recordCount());
    for (const Field& field : expected.fields()) {
        const qsizetype column = shown.fieldIndex(field.name);
        QVERIFY2(column >= 0, qPrintable(field.name));
        for (qsizetype row = 0; row < expected.recordCount(); ++row)
            QVERIFY2(shown.row(row).at(column) ==
                         expected.row(row).at(expected.fieldIndex(field.name)),
                     qPrintable(u"%1 of row %2"_s.arg(field.name).arg(row)));
    }
}
