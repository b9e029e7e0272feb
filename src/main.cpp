#include "CommandLine.h"
#include "SpreadsheetHost.h"
#include "WorkbookSettings.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Gestione"));

    QFile outFile, errFile;
    outFile.open(stdout, QIODevice::WriteOnly);
    errFile.open(stderr, QIODevice::WriteOnly);
    QTextStream out(&outFile), err(&errFile);

    int code = 0;
    if (gestione::runCommandLineVerb(app.arguments(), out, err, &code))
        return code;

    // Until the windows exist: open the workbook and list its sheets.
    const QString folder = gestione::applicationFolder(app.arguments());
    gestione::SpreadsheetHost host;
    xls::Error error;
    if (!host.open(gestione::workbookPath(folder), gestione::workbookPassword(), &error)) {
        err << error.message << Qt::endl;
        return 1;
    }
    xls::Workbook *book = host.activeWorkbook();
    for (int i = 0; i < book->sheetCount(); ++i)
        out << book->sheetName(i) << Qt::endl;
    return 0;
}
