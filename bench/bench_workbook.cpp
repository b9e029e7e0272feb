// bench_workbook FILE.xls: what the program does for one change to a member, as a whole process:
// open the workbook, write IV1 of Anagrafe, save. Prints the time of each step on stderr.
#include "SheetLayout.h"
#include "WorkbookSettings.h"
#include "WorkbookStore.h"

#include <QElapsedTimer>
#include <QString>

#include <cstdio>

using namespace gestione;

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "uso: %s FILE.xls\n", argv[0]);
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    gestione::WorkbookStore store;
    Error error;
    QElapsedTimer timer;
    timer.start();
    if (!store.open(path, gestione::workbookPassword(), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error.message));
        return 1;
    }
    const qint64 opened = timer.nsecsElapsed();
    if (!store.setText(gestione::layout::Anagrafe, gestione::layout::MemberFaxCell,
                       QStringLiteral("0612345678"), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error.message));
        return 1;
    }
    const qint64 written = timer.nsecsElapsed();
    if (!store.save(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error.message));
        return 1;
    }
    const qint64 saved = timer.nsecsElapsed();
    std::fprintf(stderr, "open %.3f s, write IV1 %.3f s, save %.3f s\n", opened / 1e9,
                 (written - opened) / 1e9, (saved - written) / 1e9);
    return 0;
}
