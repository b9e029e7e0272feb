/*
 * Turns the arguments into one Action, together with the folder, the sheet, the help text or the
 * reason for a refusal, and then carries out the actions that need no window. parse checks, in
 * order: Qt's own parse, extra arguments, help, version, the option values and the clash between
 * creating and exporting. So the first rule that applies decides the result. runWithoutWindows
 * returns 0, Failure or UsageError. Creating and exporting share the lookup of the password and
 * the folder; the export reads the workbook, lets the file go, and streams CSV straight to the
 * standard output.
 */
#include "CommandLine.h"

#include "Files.h"
#include "StartupSteps.h"
#include "WorkbookFile.h"
#include "WorkbookHandle.h"
#include "WorkbookSettings.h"
#include "WorkbookStore.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace gestione {

namespace {

const QString HelpHint = QStringLiteral("Per l'elenco delle opzioni: gestione --help");

// Printed after Qt's list of options.
const QString EnvironmentHelp
    = QStringLiteral("\nVariabili d'ambiente:\n"
                     "  GESTIONE_PASSWORD          La password dell'archivio (da 1 a 15 caratteri); se\n"
                     "                             non è indicata vale quella solita dell'associazione.\n"
                     "  GESTIONE_CARTELLA          La cartella dell'archivio, quando non è indicata con\n"
                     "                             --cartella.\n"
                     "  GESTIONE_SITO              L'indirizzo (http o https) che apre l'immagine della\n"
                     "                             finestra delle condizioni.\n"
                     "\n"
                     "Stato d'uscita: 0 se tutto è andato bene, 1 se il lavoro chiesto non è riuscito,\n"
                     "2 se la riga di comando è sbagliata.\n");

// QCommandLineParser takes the next argument as an option's value whatever it is; one of our own
// options there means the value was left out.
bool isOneOfOurOptions(const QString &value, const QList<QCommandLineOption> &options)
{
    // A value such as "-x", whose name is none of ours, stays an ordinary value.
    if (!value.startsWith(QLatin1Char('-')))
        return false;
    QString name = value;
    // Every leading dash goes, and the part after '=' is cut: "-h", "--help" and "--esporta=Soci"
    // reduce to "h", "help" and "esporta".
    while (name.startsWith(QLatin1Char('-')))
        name.remove(0, 1);
    name = name.section(QLatin1Char('='), 0, 0);
    for (const QCommandLineOption &option : options)
        if (option.names().contains(name))
            return true;
    return false;
}

QString missingValue(const QString &option)
{
    // Qt's own words, in Qt's translation.
    return QCoreApplication::translate("QCommandLineParser", "Missing value after '%1'.").arg(option);
}

// Says why on stderr and gives the exit code of a refusal.
int exitWith(QTextStream &err, const QString &message)
{
    // endl flushes, so the message is out before the program ends.
    err << message << Qt::endl;
    return CommandLine::Failure;
}

int exitWith(QTextStream &err, const Error &error)
{
    return exitWith(err, error.message);
}

// The program's options, with their help in Italian.
struct Options
{
    // The third argument, a value name, makes the option take a value.
    const QCommandLineOption folder{
        QStringLiteral("cartella"),
        QStringLiteral(
            "La cartella dei dati, con Gestione.xls e Salvataggio (prevale su GESTIONE_CARTELLA)."),
        QStringLiteral("CARTELLA")};
    const QCommandLineOption create{QStringLiteral("crea-archivio"),
                                    QStringLiteral("Crea nella cartella un Gestione.xls nuovo, senza "
                                                   "finestre; non sovrascrive mai un archivio.")};
    const QCommandLineOption exportSheet{
        QStringLiteral("esporta"),
        QStringLiteral("Scrive il foglio FOGLIO dell'archivio sullo standard output in CSV (UTF-8, "
                       "separato da virgole), senza finestre."),
        QStringLiteral("FOGLIO")};
    const QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Mostra questo aiuto ed esce.")};
    const QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Mostra la versione ed esce.")};
    // The same list serves the parser and the check in isOneOfOurOptions.
    const QList<QCommandLineOption> all{folder, create, exportSheet, help, version};
};

// Qt's list of options and ours of the settings. Qt names the program as it was typed
// ("./build/src/gestione"); the usage shows its name.
QString helpText(const QCommandLineParser &parser, const QString &typed)
{
    QString help = parser.helpText() + EnvironmentHelp;
    const qsizetype firstLineEnd = help.indexOf(QLatin1Char('\n'));
    // The search runs backward from the end of the first line, the usage line, so only that
    // occurrence is changed: "./build/src/gestione" becomes "gestione". If the name is empty or
    // not found, the help is left as it is.
    const qsizetype at = help.lastIndexOf(typed, firstLineEnd);
    QString name = QFileInfo(typed).fileName();
#ifdef Q_OS_WIN
    // "gestione", as the Prompt takes it and as our other texts name it.
    if (name.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
        name.chop(4);
#endif
    if (!typed.isEmpty() && at >= 0)
        help.replace(at, typed.size(), name);
    return help;
}

} // namespace

CommandLine CommandLine::parse(const QStringList &arguments)
{
    const Options options;
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Gestione dei soci e del tesseramento dell'associazione Brunivo ONLUS, con "
                       "tutti i dati\nin un solo archivio, Gestione.xls. Senza --crea-archivio né "
                       "--esporta apre le finestre\ndel programma."));
    parser.addOptions(options.all);

    CommandLine line;
    // Sets the action, appends the hint to the mistake and returns a copy of the line, so each
    // refusal is a single return.
    const auto refuse = [&line](const QString &mistake) {
        line.m_action = Action::Refuse;
        line.m_problem = mistake + QLatin1Char('\n') + HelpHint;
        return line;
    };
    // parse, not process: a mistake comes back as text instead of ending the program.
    if (!parser.parse(arguments))
        return refuse(parser.errorText());
    // Only the first extra argument is named.
    if (!parser.positionalArguments().isEmpty())
        return refuse(QStringLiteral("Argomento non previsto: %1").arg(parser.positionalArguments().first()));

    // Help takes precedence once parsing succeeds, even before the value checks: "--crea-archivio
    // --esporta Soci --help" shows the help.
    if (parser.isSet(options.help)) {
        line.m_action = Action::ShowHelp;
        line.m_help = helpText(parser, arguments.value(0));
        return line;
    }
    if (parser.isSet(options.version)) {
        line.m_action = Action::ShowVersion;
        return line;
    }
    if (parser.isSet(options.folder)) {
        const QString value = parser.value(options.folder);
        // "--cartella --crea-archivio" gives "--crea-archivio" as the folder, and "--cartella="
        // gives an empty value; both are refused as a missing value. A relative path is made
        // absolute from the current folder.
        if (value.isEmpty() || isOneOfOurOptions(value, options.all))
            return refuse(missingValue(QStringLiteral("--cartella")));
        line.m_folder = QDir(value).absolutePath();
    }
    if (parser.isSet(options.exportSheet)) {
        line.m_sheet = parser.value(options.exportSheet);
        if (line.m_sheet.isEmpty() || isOneOfOurOptions(line.m_sheet, options.all))
            return refuse(missingValue(QStringLiteral("--esporta")));
    }
    // The clash is checked only after both values have passed.
    if (parser.isSet(options.create) && parser.isSet(options.exportSheet))
        return refuse(QStringLiteral("--crea-archivio e --esporta non si possono usare insieme."));
    if (parser.isSet(options.create))
        line.m_action = Action::CreateWorkbook;
    else if (parser.isSet(options.exportSheet))
        line.m_action = Action::ExportSheet;
    // Without creating or exporting, StartWindows stays, with any folder kept for the window
    // start.
    return line;
}

int CommandLine::runWithoutWindows(QTextStream &out, QTextStream &err) const
{
    switch (m_action) {
    case Action::StartWindows:
        // Nothing to do here; the window start is not run by this method.
        return 0;
    case Action::ShowHelp:
        out << m_help << Qt::flush;
        return 0;
    case Action::ShowVersion:
        out << QStringLiteral("Gestione " GESTIONE_VERSION) << Qt::endl;
        return 0;
    case Action::Refuse:
        err << QStringLiteral("gestione: ") << m_problem << Qt::endl;
        return UsageError;
    case Action::CreateWorkbook:
    case Action::ExportSheet:
        break;
    }

    // Each step runs only if the earlier one succeeded, so the first failure is the one reported,
    // with exit code 1.
    Error error;
    const QString password = workbookPassword(&error);
    const QString folder = error ? QString() : applicationFolder(m_folder, &error);
    if (error)
        return exitWith(err, error);
    const QString path = workbookPath(folder);

    if (m_action == Action::CreateWorkbook) {
        if (!startup::checkApplicationFolder(folder, true, &error)
            || !WorkbookFile::create(path, password, &error)) {
            return exitWith(err, error);
        }
        out << QStringLiteral("Creato %1").arg(WorkbookFile::displayName(path)) << Qt::endl;
        return 0;
    }

    // Read once and let go: an export holds nothing.
    WorkbookStore store;
    // Shared, because the store is opened on the same handle.
    auto file = std::make_shared<WorkbookHandle>();
    if (!startup::checkApplicationFolder(folder, false, &error)
        || !file->open(path, WorkbookHandle::Use::Reading, &error) || !store.open(file, password, &error)) {
        return exitWith(err, error);
    }
    file->close();
    // Straight to the standard output a chunk at a time, past the text stream and its buffers.
    out.flush();
    // Keeps the system error of a failed write for the ExportFailed text.
    platform::SystemError writeError;
    const auto toOutput
        = [&writeError](QByteArrayView piece) { return platform::writeToStandardOutput(piece, &writeError); };
    if (store.writeCsv(m_sheet, toOutput, &error))
        return 0;
    // A missing sheet gets its own message. Any other failure, a write to the output included,
    // falls through to ExportFailed.
    if (error.code == ErrorCode::NoSuchSheet) {
        return exitWith(err,
                        QStringLiteral("Il foglio \"%1\" non esiste nel file %2.")
                            .arg(m_sheet, WorkbookFile::displayName(path)));
    }
    return exitWith(err, errorText(ErrorCode::ExportFailed, m_sheet, writeError.text()));
}

} // namespace gestione
