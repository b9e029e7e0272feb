#pragma once

#include <QStringList>
#include <QTextStream>

namespace gestione {

// The verbs that work on the application folder without any window. Returns true when the
// arguments named one, with the exit code in *exitCode.
bool runCommandLineVerb(const QStringList &arguments, QTextStream &out, QTextStream &err, int *exitCode);

} // namespace gestione
