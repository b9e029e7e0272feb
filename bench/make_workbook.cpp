// bench_make_workbook OUT.xls [MEMBERS]: writes the benchmark workbook, encrypted with the
// workbook password (GESTIONE_PASSWORD or the default). MEMBERS defaults to a full Anagrafe.
#include "MemberWorkbook.h"
#include "WorkbookSettings.h"

#include <QString>

#include <cstdio>
#include <cstdlib>

using namespace gestione;

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "uso: %s FILE.xls [SOCI]\n", argv[0]);
        return 2;
    }
    const int members = argc == 3 ? std::atoi(argv[2]) : 65535;
    Error error;
    if (!gestione::bench::writeMemberWorkbook(QString::fromLocal8Bit(argv[1]), members,
                                              gestione::workbookPassword(), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error.message));
        return 1;
    }
    return 0;
}
