#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// The bytes of a workbook in tests/data.
inline QByteArray fixture(const QString &name)
{
    QFile f(QStringLiteral(GESTIONE_TEST_DATA "/") + name);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing test file %s", qPrintable(name));
    return f.readAll();
}
