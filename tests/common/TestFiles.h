#pragma once

// Shared by the tests: the workbook password they use, and files read straight from disk.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

// The password of the workbooks in tests/data and of those the tests write.
inline const QString TestPassword = QStringLiteral("Mivo7315");

inline QString fixturePath(const QString &name)
{
    return QStringLiteral(GESTIONE_TEST_DATA "/") + name;
}

// The bytes of a file; empty when it cannot be read.
inline QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The bytes of a file in tests/data, which must be there.
inline QByteArray fixture(const QString &name)
{
    QFile f(fixturePath(name));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing test file %s", qPrintable(name));
    return f.readAll();
}

// What is in a folder, hidden files included.
inline QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}
