#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

// Files that the tests put in place and read back.

// Writes `content` to `path`, making the folders on the way, with `permissions`.
inline void putFile(const QString& path, const QByteArray& content,
                    QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner) {
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
    file.close();
    QVERIFY(file.setPermissions(permissions));
}

// The whole file, or "(missing)" when it cannot be read.
inline QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

// Bytes that show a shifted or cut copy at once; `step` tells one file's bytes from another's.
inline QByteArray patternBytes(qsizetype size, int step, qsizetype period) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * step + i / period) & 0xff);
    return bytes;
}
