#include "CommandLine.h"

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

// The engine's words, with the setting named where the password is the problem.
static int failWith(QTextStream &err, const xls::Error &error)
{
    if (error.code == xls::ErrorCode::InvalidPassword)
        return failWith(err,
                        QStringLiteral("La password della cartella di lavoro (GESTIONE_PASSWORD) deve avere "
                                       "da 1 a 15 caratteri."));
    return failWith(err, error.message);
}

bool runCommandLineVerb(const QStringList &arguments, QTextStream &out, QTextStream &err, int *exitCode)
{
    const bool create = arguments.contains(QLatin1String("--crea-archivio"));
    const int exportAt = arguments.indexOf(QLatin1String("--esporta"));
    if (!create && exportAt < 0)
        return false;

    const QString password = workbookPassword();
    const QString folder = applicationFolder(arguments);
    const QString path = workbookPath(folder);

    if (create) {
        if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder)) {
            *exitCode = failWith(
                err,
                QStringLiteral("Impossibile creare la cartella %1.").arg(QDir::toNativeSeparators(folder)));
            return true;
        }
        xls::Error error;
        if (!WorkbookFile::create(path, password, &error)) {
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
    WorkbookStore store;
    xls::Error error;
    if (!store.open(path, password, &error)) {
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
