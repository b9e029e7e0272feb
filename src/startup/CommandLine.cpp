#include "CommandLine.h"

#include "SpreadsheetHost.h"
#include "StartupSteps.h"
#include "WorkbookFile.h"
#include "WorkbookSettings.h"
#include "WorkbookStore.h"

#include <QDir>
#include <QFileInfo>

namespace gestione {

static int failWith(QTextStream &err, const QString &message)
{
    err << message << Qt::endl;
    return 1;
}

static int failWith(QTextStream &err, const xls::Error &error)
{
    return failWith(err, error.message);
}

bool runCommandLineVerb(const QStringList &arguments, QTextStream &out, QTextStream &err, int *exitCode)
{
    const bool create = arguments.contains(QLatin1String("--crea-archivio"));
    const int exportAt = arguments.indexOf(QLatin1String("--esporta"));
    if (!create && exportAt < 0)
        return false;

    xls::Error error;
    const QString password = workbookPassword(&error);
    const QString folder = error ? QString() : applicationFolder(arguments, &error);
    if (error) {
        *exitCode = failWith(err, error);
        return true;
    }
    const QString path = workbookPath(folder);

    if (create) {
        if (!startup::checkApplicationFolder(folder, true, &error)
            || !WorkbookFile::create(path, password, &error)) {
            *exitCode = failWith(err, error);
            return true;
        }
        out << QStringLiteral("Creato %1").arg(QDir::toNativeSeparators(path)) << Qt::endl;
        *exitCode = 0;
        return true;
    }

    const QString sheet = arguments.value(exportAt + 1);
    if (sheet.isEmpty() || sheet.startsWith(QLatin1String("--"))) {
        *exitCode
            = failWith(err, QStringLiteral("Indicare il foglio da esportare: gestione --esporta FOGLIO"));
        return true;
    }
    SpreadsheetHost host;
    WorkbookStore store(&host);
    if (!startup::checkApplicationFolder(folder, false, &error) || !store.open(path, password, &error)) {
        *exitCode = failWith(err, error);
        return true;
    }
    const QByteArray csv = store.csv(sheet, &error);
    if (error.code == xls::ErrorCode::NoSuchSheet) {
        *exitCode = failWith(err,
                             QStringLiteral("Il foglio \"%1\" non esiste nel file %2.")
                                 .arg(sheet, QDir::toNativeSeparators(path)));
        return true;
    }
    out.flush();
    out.device() ? (void)out.device()->write(csv) : (void)(out << QString::fromUtf8(csv));
    out.flush();
    *exitCode = 0;
    return true;
}

} // namespace gestione
