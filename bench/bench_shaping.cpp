// bench_shaping FILE.xls [open]: the start-up's work on a workbook, as a whole process: open it, then
// shape it as the start-up does (missing sheets, headings, "@" formats, frozen panes, column fit).
// With "open" it only opens, so that the open alone can be timed as a process. Prints the time of
// each step on stderr.
#include "StartupSteps.h"
#include "WorkbookSettings.h"
#include "WorkbookStore.h"

#include <QElapsedTimer>
#include <QString>

#include <cstdio>
#include <cstring>

using namespace gestione;

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 3 || (argc == 3 && std::strcmp(argv[2], "open") != 0)) {
        std::fprintf(stderr, "uso: %s FILE.xls [open]\n", argv[0]);
        return 2;
    }
    WorkbookStore store;
    Error error;
    QElapsedTimer timer;
    timer.start();
    if (!store.open(QString::fromLocal8Bit(argv[1]), workbookPassword(), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error.message));
        return 1;
    }
    const qint64 opened = timer.nsecsElapsed();
    if (argc == 3) {
        std::fprintf(stderr, "open %.3f s\n", opened / 1e9);
        return 0;
    }
    startup::addMissingSheets(store, &error);
    if (error.isError() || !startup::writeHeadings(store, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error.message));
        return 1;
    }
    const qint64 headed = timer.nsecsElapsed();
    startup::fitColumns(store);
    const qint64 fitted = timer.nsecsElapsed();
    std::fprintf(stderr, "open %.3f s, shaping %.3f s (headings, formats, panes %.3f s, column fit %.3f s)\n",
                 opened / 1e9, (fitted - opened) / 1e9, (headed - opened) / 1e9, (fitted - headed) / 1e9);
    return 0;
}
