// Shows a screen of this folder for looking at it by eye.
//   navigation_preview menu|causali|tesseramento [--quit-after MS]
// "menu" shows the main menu as after the conditions, "causali" with its frame open.

#include "Gestione.h"
#include "Tesseramento.h"
#include "XPButton.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>

using namespace gestione;

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("screen"), QStringLiteral("menu, causali or tesseramento"));
    const QCommandLineOption quitAfter(QStringLiteral("quit-after"),
                                       QStringLiteral("Quit after this many milliseconds."),
                                       QStringLiteral("ms"));
    parser.addOption(quitAfter);
    parser.process(app);

    Gestione menu;
    // quit() would ask the windows to close, and the menu refuses.
    QObject::connect(&menu, &Gestione::exitRequested, &app, [] { QApplication::exit(0); });
    menu.showMenu();
    const QString screen = parser.positionalArguments().value(0);
    if (screen == QLatin1String("tesseramento"))
        emit menu.XPButton2->Click();
    else if (screen == QLatin1String("causali"))
        emit menu.XPButton8->Click();

    if (parser.isSet(quitAfter))
        QTimer::singleShot(parser.value(quitAfter).toInt(), &app, [] { QApplication::exit(0); });
    return app.exec();
}
