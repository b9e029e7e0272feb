// Shows one screen as the program shows it, for looking at it by eye and for the README's pictures.
//   screens_preview menu|causali|tesseramento|anagrafe|intestazione [--quit-after MS]
// "menu" is the menu as after the conditions, "causali" the menu with its frame open. No workbook is
// open: the member screen's one write fails with its message.

#include "Gestione.h"
#include "ItalianLanguage.h"
#include "KeyboardFocus.h"
#include "ScreenFactories.h"
#include "WorkbookStore.h"
#include "XPButton.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>

using namespace gestione;

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    ItalianLanguage::install(&app);
    KeyboardFocus keyboardFocus;
    app.installEventFilter(&keyboardFocus);

    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("screen"),
                                 QStringLiteral("menu, causali, tesseramento, anagrafe or intestazione"));
    const QCommandLineOption quitAfter(QStringLiteral("quit-after"),
                                       QStringLiteral("Quit after this many milliseconds."),
                                       QStringLiteral("ms"));
    parser.addOption(quitAfter);
    parser.process(app);

    WorkbookStore store;
    Gestione menu;
    ScreenFactories::install(&menu, &store);
    // quit() would ask the windows to close, and they refuse.
    QObject::connect(&menu, &Gestione::exitRequested, &app, [] { QApplication::exit(0); });
    menu.showMenu();
    const QString screen = parser.positionalArguments().value(0);
    const std::pair<const char *, XPButton *> buttons[] = {{"causali", menu.XPButton8},
                                                           {"tesseramento", menu.XPButton2},
                                                           {"anagrafe", menu.XPButton4},
                                                           {"intestazione", menu.XPButton5}};
    for (const auto &[name, button] : buttons)
        if (screen == QLatin1String(name))
            emit button->Click();

    if (parser.isSet(quitAfter))
        QTimer::singleShot(parser.value(quitAfter).toInt(), &app, [] { QApplication::exit(0); });
    return app.exec();
}
