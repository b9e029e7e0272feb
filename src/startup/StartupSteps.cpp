/*
 * The start's single checks and texts: the application and backup folders, the program's sheets
 * with their headings, and the messages and site address shown. Folder checks report through Error
 * with the folder's displayed name; the sheet steps write through a WorkbookStore and stop at the
 * first call that fails.
 */
#include "StartupSteps.h"

#include "BackupFolder.h"
#include "DesktopFolder.h"
#include "SheetLayout.h"
#include "WorkbookFile.h"
#include "WorkbookSettings.h"
#include "WorkbookStore.h"

#include <QDir>
#include <QFileInfo>

namespace gestione::startup {

bool checkApplicationFolder(const QString &applicationFolder, bool create, Error *error)
{
    const QString name = WorkbookFile::displayName(applicationFolder);
    const QFileInfo info(applicationFolder);
    // A folder, or a link to one, passes at once.
    if (info.isDir())
        return true;
    // Something other than a folder is there: a file, or a link whose target does not exist, which
    // the message names.
    if (info.exists() || info.isSymLink())
        return failWith(error, ErrorCode::FolderUnusable, name,
                        info.isSymLink() && !info.exists()
                            ? QStringLiteral("è un collegamento a %1, che non esiste")
                                  .arg(WorkbookFile::displayName(info.symLinkTarget()))
                            : QStringLiteral("è un file, non una cartella"));
    platform::SystemError err;
    // A folder is created only when create is true; otherwise err stays without a reason.
    if (create && DesktopFolder::makePath(applicationFolder, &err))
        return true;
    // With no system reason recorded, or a missing-path reason, the text says the folder does not
    // exist; otherwise it gives the system's reason.
    return failWith(error, ErrorCode::FolderUnusable, name,
                    !err || err.isMissing() ? QStringLiteral("la cartella non esiste")
                                            : QStringLiteral("non si può creare (%1)").arg(err.text()));
}

bool ensureBackupFolder(const QString &applicationFolder, Error *error)
{
    // The application folder must exist already; the backup folder is made sure of only then.
    return checkApplicationFolder(applicationFolder, false, error)
        && BackupFolder::ensure(backupFolderPath(applicationFolder), error);
}

bool addMissingSheets(WorkbookStore &store, Error *error)
{
    // Sheets are added in the layout's order; sheets already there are left as they are.
    for (const QString &name : layout::sheetsInAddOrder()) {
        if (!store.hasSheet(name) && !store.addSheet(name, error))
            return false;
    }
    return true;
}

static bool writeRow(WorkbookStore &store, const QString &sheet, int row, const QStringList &texts,
                     Error *error)
{
    for (int c = 0; c < texts.size(); ++c) {
        // Columns count from 1: texts[0] goes to column 1.
        if (!store.setCell(sheet, row, c + 1, xls::CellValue::fromText(texts[c]), error))
            return false;
    }
    return true;
}

bool writeHeadings(WorkbookStore &store, Error *error)
{
    for (const QString &sheet : layout::sheetsInHeadingOrder()) {
        if (!store.selectSheet(sheet, error) || !store.freezePanesAtRow(sheet, 2, error))
            return false;
        bool ok = true;
        if (sheet == layout::Utilita) {
            const QStringList headings = layout::utilitaHeadings();
            // Row 1 gets the headings, row 2 UtilitaFirstEntry in each heading's column.
            ok = writeRow(store, sheet, 1, headings, error)
                && writeRow(store, sheet, 2, QStringList(headings.size(), layout::UtilitaFirstEntry), error);
        } else if (sheet == layout::Utente) {
            // The labels go down column 1, one per row from row 1.
            const QStringList labels = layout::utenteLabels();
            for (int r = 0; ok && r < labels.size(); ++r)
                ok = store.setCell(sheet, r + 1, 1, xls::CellValue::fromText(labels[r]), error);
        } else if (sheet == layout::Fatture) {
            ok = writeRow(store, sheet, 1, layout::fattureHeadings(), error);
        } else {
            // Any other sheet of the heading order gets the anagrafe headings and text format on
            // its listed columns.
            ok = writeRow(store, sheet, 1, layout::anagrafeHeadings(), error);
            for (const QString &column : layout::anagrafeTextColumns()) {
                // After the first failure no further format is set.
                if (ok)
                    ok = store.setColumnsTextFormat(sheet, column, error);
            }
        }
        if (!ok)
            return false;
    }
    return true;
}

void fitColumns(WorkbookStore &store)
{
    store.autoFitUsedColumns();
}

QString notFoundText(const QString &workbookPath)
{
    // CR LF, as the not-found text has always been laid out; message() shows it as one line break.
    return QStringLiteral("Impossibile eseguire il programma\r\nIl file %1 non è stato trovato.")
        .arg(WorkbookFile::displayName(workbookPath));
}

QString alreadyOpenText()
{
    return QStringLiteral("ERRORE: Risulta che il database Gestione.xls è già aperto\n"
                          " Occorre chiuderlo e  poi si potrà riaprire l'applicazione !");
}

QString conditionsText()
{
    return QStringLiteral("Condizioni di utilizzo e di uso del presente applicativo:\n"
                          "-Chi utilizza il presente applicativo è responsabile del suo \n"
                          "uso, anche in caso di perdita dei dati o per la \n"
                          "manomissione del database che contiene  i dati \n"
                          "elaborati dall'applicativo;\n"
                          " \n"
                          "\n"
                          "- L'utilizzo del presente applicativo è tacita accettazione \n"
                          "della presente: Condizione di utilizzo e d' uso.\n");
}

QUrl authorSite()
{
    // StrictMode refuses malformed text; surrounding spaces are trimmed first.
    const QUrl url(qEnvironmentVariable("GESTIONE_SITO").trimmed(), QUrl::StrictMode);
    if (url.isValid() && !url.host().isEmpty()
        && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")))
        return url;
    return QUrl(DefaultAuthorSite);
}

} // namespace gestione::startup
