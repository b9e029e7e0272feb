#include "CommandLine.h"

#include "CsvExport.h"
#include "SpreadsheetHost.h"
#include "WorkbookSettings.h"

#include <QDir>
#include <QFileInfo>

namespace gestione {

static int failWith(QTextStream &err, const QString &message)
{
    err << message << Qt::endl;
    return 1;
}

bool runCommandLineVerb(const QStringList &arguments, QTextStream &out, QTextStream &err, int *exitCode)
{
    const bool create = arguments.contains(QLatin1String("--crea-archivio"));
    const int exportAt = arguments.indexOf(QLatin1String("--esporta"));
    if (!create && exportAt < 0)
        return false;

    const QString password = workbookPassword();
    if (!isValidWorkbookPassword(password)) {
        *exitCode
            = failWith(err,
                       QStringLiteral("La password della cartella di lavoro (GESTIONE_PASSWORD) deve avere "
                                      "da 1 a 15 caratteri."));
        return true;
    }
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
        if (!SpreadsheetHost::createWorkbookFile(path, password, &error)) {
            *exitCode = failWith(err, error.message);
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
    xls::Error error;
    if (!host.open(path, password, &error)) {
        *exitCode = failWith(err, error.message);
        return true;
    }
    xls::Workbook *book = host.activeWorkbook();
    const int index = book->sheetIndex(sheet);
    if (index < 0 || !book->isWorksheet(index)) {
        *exitCode = failWith(err,
                             QStringLiteral("Il foglio \"%1\" non esiste nel file %2.")
                                 .arg(sheet, QDir::toNativeSeparators(path)));
        return true;
    }
    out.flush();
    const QByteArray csv = sheetToCsv(*book, index);
    out.device() ? (void)out.device()->write(csv) : (void)(out << QString::fromUtf8(csv));
    out.flush();
    *exitCode = 0;
    return true;
}

} // namespace gestione
