/*
 * Asks the operator whether to create an empty workbook in a folder where none was found, creates
 * it on a yes, and tells a failed creation with the folder's displayed name.
 */
#include "NewWorkbookOffer.h"

#include "Dialogs.h"
#include "StartupSteps.h"
#include "WorkbookFile.h"

#include <QDir>
#include <QFileInfo>

namespace gestione {

bool NewWorkbookOffer::run(Dialogs &dialogs, const QString &workbookPath, const QString &password)
{
    const QString folder = WorkbookFile::displayName(QFileInfo(workbookPath).absolutePath());
    // A no returns false with no further message; StartupSession then shows the not-found text.
    if (!dialogs.question(startup::MessageTitle,
                          QStringLiteral("Nella cartella %1 non c'è ancora l'archivio Gestione.xls.\n\n"
                                         "Creare un archivio nuovo e vuoto?")
                              .arg(folder)))
        return false;
    Error error;
    if (WorkbookFile::create(workbookPath, password, &error))
        return true;
    // The error's own message comes first, the folder after it.
    dialogs.message(
        startup::MessageTitle,
        QStringLiteral("%1\nImpossibile creare l'archivio nella cartella %2.").arg(error.message, folder),
        Dialogs::Icon::Critical);
    return false;
}

} // namespace gestione
