// Shows the member or the association screen for looking at it by eye.
//   screens_preview anagrafe|intestazione [--quit-after MS]

#include "Anagrafe.h"
#include "Intestazione.h"
#include "SpreadsheetHost.h"
#include "WindowRecipe.h"
#include "WorkbookStore.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>

using namespace gestione;

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("screen"), QStringLiteral("anagrafe or intestazione"));
    const QCommandLineOption quitAfter(QStringLiteral("quit-after"),
                                       QStringLiteral("Quit after this many milliseconds."), QStringLiteral("ms"));
    parser.addOption(quitAfter);
    parser.process(app);

    // No workbook: the preview writes nothing.
    SpreadsheetHost host;
    WorkbookStore store(&host);
    Anagrafe anagrafe(&store);
    Intestazione intestazione;
    QWidget *screen = parser.positionalArguments().value(0) == QLatin1String("intestazione")
                          ? static_cast<QWidget *>(&intestazione)
                          : static_cast<QWidget *>(&anagrafe);
    recipe::showWindow(screen);

    if (parser.isSet(quitAfter))
        QTimer::singleShot(parser.value(quitAfter).toInt(), &app, [] { QApplication::exit(0); });
    return app.exec();
}
