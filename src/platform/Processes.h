#pragma once

#include <QByteArray>
#include <QString>

namespace gestione::platform {

// The name of the user this process runs as.
QString userName();
// Process `pid` exists (ours or another user's).
bool isProcessRunning(qint64 pid);
// The short name of process `pid`'s program, or of this process for 0; empty when it cannot be told.
QByteArray processName(qint64 pid);

} // namespace gestione::platform
