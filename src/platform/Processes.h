#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace gestione::platform {

// The name of the user this process runs as.
QString userName();
// Process `pid` exists (ours or another user's).
bool isProcessRunning(qint64 pid);
// The short name of process `pid`'s program, or of this process for 0; empty when it cannot be told.
QByteArray processName(qint64 pid);

// The programs that have the file open, by the names the system shows for them; empty when the
// system does not say (Linux, where OpenFile::lockHolder names our own copies; Windows without an
// answer from its Restart Manager, as under wine).
QStringList programsUsing(const QString &path);

} // namespace gestione::platform
