#pragma once

#include <QString>
#include <QStringList>
#include <QTextStream>

namespace gestione {

// What the program is asked to do, read once from its arguments. The window start is what remains
// when nothing else is asked. Reading needs no display; the texts of Qt's own parser ("Opzioni:",
// an unknown option) come in the language of the translators installed at the time.
class CommandLine
{
public:
    enum class Action { StartWindows, ShowHelp, ShowVersion, CreateWorkbook, ExportSheet, Refuse };

    // Exit codes besides 0: a failure of the work asked, and a command line that can't be run.
    static constexpr int Failure = 1;
    static constexpr int UsageError = 2;

    // `arguments` as QCoreApplication::arguments() gives them, the program first.
    static CommandLine parse(const QStringList &arguments);

    Action action() const { return m_action; }
    // `--cartella` as given, made absolute; empty when the option is absent.
    QString folder() const { return m_folder; }
    QString sheet() const { return m_sheet; }
    // For Refuse: the mistake, naming the option or argument, and where to find the usage.
    QString problem() const { return m_problem; }

    // Runs every action but the window start, writing to `out` and `err`; returns the exit code.
    int runWithoutWindows(QTextStream &out, QTextStream &err) const;

private:
    Action m_action = Action::StartWindows;
    QString m_folder;
    QString m_sheet;
    QString m_problem;
    QString m_help;
};

} // namespace gestione
