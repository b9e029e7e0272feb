#pragma once

#include <QString>

namespace gestione {

class Dialogs;

// A first start on an empty folder (the installed program's own folder, say): instead of ending on
// the not-found message, the operator is asked whether to create a new, empty workbook there.
class NewWorkbookOffer
{
public:
    // Asks; on Sì creates the workbook with the password of the setting. True when the workbook
    // now exists; a failed creation is told to the operator.
    static bool run(Dialogs &dialogs, const QString &workbookPath, const QString &password);
};

} // namespace gestione
