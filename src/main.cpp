#include "Avvio.h"
#include "CommandLine.h"
#include "Console.h"
#include "FontWarmUp.h"
#include "Gestione.h"
#include "ItalianLanguage.h"
#include "KeyboardFocus.h"
#include "PasswordKeyring.h"
#include "ProgramRun.h"
#include "ScreenFactories.h"
#include "StartupSteps.h"
#include "Termination.h"
#include "WorkbookSettings.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTextStream>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <optional>

using namespace gestione;

namespace {

// The command line, read once before anything needs a display, with Qt's parser texts in Italian.
// Help, version, a mistake and the verbs end here: returns their exit code, or no value for the
// window start.
std::optional<int> readCommandLine(int &argc, char *argv[], gestione::CommandLine *commandLine)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Gestione"));
    gestione::ItalianLanguage::install(&app);
    *commandLine = gestione::CommandLine::parse(QCoreApplication::arguments());
    if (commandLine->action() == gestione::CommandLine::Action::StartWindows)
        return std::nullopt;
    gestione::platform::useStartingConsole();
    QFile outFile, errFile;
    outFile.open(stdout, QIODevice::WriteOnly);
    errFile.open(stderr, QIODevice::WriteOnly);
    QTextStream out(&outFile), err(&errFile);
    return commandLine->runWithoutWindows(out, err);
}

// The desktop: Qt's names for the program and its desktop entry, Italian texts and formats whatever
// the system's language, and the keyboard focus on every window.
void setUpDesktop(QApplication &app, gestione::KeyboardFocus &keyboardFocus)
{
    QCoreApplication::setApplicationName(QStringLiteral("Gestione"));
    // The desktop entry's name, so that a Wayland desktop shows the window with its entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("it.brunivo.Gestione"));
    // Windows hand over by hiding: the last one hidden is not the end.
    QApplication::setQuitOnLastWindowClosed(false);
    gestione::ItalianLanguage::install(&app);
    app.installEventFilter(&keyboardFocus);
}

// Accepting the conditions opens the main menu; its "Esci" runs the orderly stop, as the end of the run
// ends the program.
void wireTheRun(QApplication &app, gestione::Avvio &avvio, gestione::ProgramRun &run)
{
    run.attach(&avvio);
    QObject::connect(&run, &gestione::ProgramRun::ended, &app,
                     [](int code) { QCoreApplication::exit(code); });
    avvio.setNextWindowFactory([&run] {
        auto *menu = new Gestione;
        gestione::ScreenFactories::install(menu, run.store());
        QObject::connect(menu, &Gestione::exitRequested, &run, &gestione::ProgramRun::orderlyStop);
        return menu;
    });
    gestione::onTerminationSignal([&run] {
        // Already ending: the stop's own message is open and its save is over, so end here.
        if (run.hasEnded()) {
            run.session().endWithoutSaving();
            QCoreApplication::exit(1);
            return;
        }
        run.endWithoutSaving();
    });
    // Windows ending the session (log-off, shut-down) waits while the session is saved, as at "Esci".
    gestione::onSessionEnd([&run] {
        // In the stop's own message its save is over: only the release is left.
        if (run.hasEnded())
            run.session().endWithoutSaving();
        else
            run.orderlyStop();
    });
}

// For the start-up benchmark: once the conditions are on screen, say when (CLOCK_MONOTONIC, ms) and end
// without saving.
void endAfterFirstPaint(gestione::Avvio &avvio, gestione::ProgramRun &run)
{
    QObject::connect(&avvio, &gestione::Avvio::firstPainted, &avvio, [&avvio, &run] {
        QTimer::singleShot(0, &avvio, [&run] {
            const qint64 ns = QDeadlineTimer::current().deadlineNSecs();
            std::printf("painted %.3f\n", double(ns) / 1e6);
            std::fflush(stdout);
            run.endWithoutSaving();
        });
    });
}

} // namespace

int main(int argc, char *argv[])
{
#ifdef Q_OS_WIN
    // Qt gives each thread that matches a regular expression a stack for the compiled matcher and frees
    // it from another thread once a thread of ours ends; built with MinGW that free crashes when the
    // shaping thread of the start ends (seen under wine). The interpreted matcher needs no such stack.
    if (!qEnvironmentVariableIsSet("QT_ENABLE_REGEXP_JIT"))
        qputenv("QT_ENABLE_REGEXP_JIT", "0");
#endif
    gestione::CommandLine commandLine;
    if (const std::optional<int> code = readCommandLine(argc, argv, &commandLine))
        return *code;
    // Until the window runs nothing is written: a signal ends the program at once, in a message box
    // or in the middle of reading the workbook alike.
    gestione::endAtOnceOnTerminationSignal();

    gestione::platform::FontWarmUp fonts;
    QApplication app(argc, argv);
    gestione::KeyboardFocus keyboardFocus;
    setUpDesktop(app, keyboardFocus);

    using Outcome = gestione::StartupSession::Outcome;
    gestione::MessageBoxDialogs dialogs;
    gestione::PasswordKeyring keyring;
    // The run's data, from the lock to the open workbook, held here until the end.
    gestione::ProgramRun run(&dialogs);
    gestione::StartupSession &session = run.session();
    session.setKeyring(&keyring);
    gestione::Error noFolder;
    const QString folder = gestione::applicationFolder(commandLine.folder(), &noFolder);
    if (noFolder) {
        dialogs.message(gestione::startup::MessageTitle, noFolder.message, gestione::Dialogs::Icon::Critical);
        return 1;
    }
    if (session.checkFolder(folder) != Outcome::Ready)
        return 1;
    // The workbook is opened and shaped while the window is built; it is shown only after both.
    std::future<void> shaped = std::async(std::launch::async, [&session] { session.shapeWorkbook(); });
    fonts.join();
    gestione::Avvio avvio;
    shaped.get();
    if (session.finishLoading() != Outcome::Ready)
        return 1;

    wireTheRun(app, avvio, run);
    if (qEnvironmentVariableIsSet("GESTIONE_BENCH_EXIT_AFTER_PAINT"))
        endAfterFirstPaint(avvio, run);
    avvio.show();
    const int code = QApplication::exec();
    delete avvio.nextWindow();
    return code;
}
