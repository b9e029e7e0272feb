// The layer the screens call: addresses, sheets, and saves that never leave a broken file.
#include "BackupFolder.h"
#include "SheetLayout.h"
#include "TestFiles.h"
#include "WorkbookFile.h"
#include "WorkbookStore.h"

#include <QtTest>

#ifdef Q_OS_UNIX
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace gestione;

// Each slot works on its own copy of the completo.xls fixture at m_path, which init puts back
// before every test function and every data row. Edits and saves in one slot therefore never reach
// the next. m_dir lives as long as the object, so any other file a slot makes in it stays unless
// the slot removes it, as saveClearsOnlyItsOwnLeftovers and backupBeforeEverySave do.
class TestWorkbookStore : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Path of the workbook under test inside m_dir. init sets it and each slot opens it again.
    QString m_path;

private slots:
    // QtTest runs this before each slot and each data row. The remove comes first because
    // QFile::copy does not overwrite an existing file. The owner read/write plus group read bits
    // set here are what saveWritesBackAndKeepsPermissions expects a save to keep.
    void init()
    {
        m_path = m_dir.filePath(QStringLiteral("Gestione.xls"));
        QFile::remove(m_path);
        QVERIFY(QFile::copy(fixturePath(QStringLiteral("completo.xls")), m_path));
        QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    }

    // The accepted IV1 and A65536 and the refused IW1 and A65537 fix the bounds at column IV and
    // row 65536. Lower case and $ markers are accepted. Row 0, a missing row, digits before
    // letters, the empty string and an eleven-digit row are refused.
    void addresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("valid");
        QTest::newRow("IV1") << "IV1" << true;
        QTest::newRow("A65536") << "A65536" << true;
        QTest::newRow("lower case") << "iv1" << true;
        QTest::newRow("absolute") << "$B$2" << true;
        QTest::newRow("IW1") << "IW1" << false;
        QTest::newRow("A65537") << "A65537" << false;
        QTest::newRow("A0") << "A0" << false;
        QTest::newRow("no row") << "B" << false;
        QTest::newRow("reversed") << "1A" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("huge") << "A99999999999" << false;
    }

    // A valid address reads back the "x" just written. An invalid one makes setText and text both
    // fail with InvalidAddress, and text returns an empty string. e.code must be None after a
    // successful setText.
    void addresses()
    {
        QFETCH(QString, address);
        QFETCH(bool, valid);
        WorkbookStore store;
        QVERIFY(store.open(m_path, TestPassword));
        Error e;
        QCOMPARE(store.setText(QStringLiteral("Anagrafe"), address, QStringLiteral("x"), &e), valid);
        QCOMPARE(e.code, valid ? ErrorCode::None : ErrorCode::InvalidAddress);
        QCOMPARE(store.text(QStringLiteral("Anagrafe"), address, &e),
                 valid ? QStringLiteral("x") : QString());
        // The message checked is the one from text, the last call given e, and it must quote the
        // address as typed.
        if (!valid)
            QVERIFY(e.message.contains(address));
    }

    void cellsByRowAndColumnAndSheetLookups()
    {
        WorkbookStore store;
        QVERIFY(store.open(m_path, TestPassword));
        QCOMPARE(store.sheetNames(), (QStringList{"Foglio1", "Anagrafe", "Fatture", "Utilità", "Utente"}));
        // Row comes first, then a one-based column: (2, 8) is H2, because H is the eighth letter.
        QCOMPARE(store.cell(QStringLiteral("Anagrafe"), 2, 8),
                 store.cell(QStringLiteral("Anagrafe"), QStringLiteral("H2")));
        QCOMPARE(store.text(QStringLiteral("Anagrafe"), QStringLiteral("H2")), QStringLiteral("0521234567"));
        QCOMPARE(store.text(QStringLiteral("Anagrafe"), QStringLiteral("Z999")),
                 QString()); // empty reads as ""
        Error e;
        QVERIFY(!store.hasSheet(QStringLiteral("Inesistente")));
        // A sheet that does not exist yields a default CellValue together with NoSuchSheet, not an
        // exception or a new sheet.
        QCOMPARE(store.cell(QStringLiteral("Inesistente"), QStringLiteral("A1"), &e), CellValue());
        QCOMPARE(e.code, ErrorCode::NoSuchSheet);
        QVERIFY(!store.setText(QStringLiteral("Inesistente"), QStringLiteral("A1"), QStringLiteral("x"), &e));
        // Row 0 is refused with InvalidAddress, so rows count from 1 here too, as A0 is refused in
        // addresses_data.
        QVERIFY(!store.setCell(QStringLiteral("Anagrafe"), 0, 1, CellValue::fromNumber(1), &e));
        QCOMPARE(e.code, ErrorCode::InvalidAddress);
        // IW lies one past the last column IV, so column formatting is refused at the same bound
        // as cell addresses.
        QVERIFY(!store.setColumnsTextFormat(QStringLiteral("Anagrafe"), QStringLiteral("IW"), &e));

        QVERIFY(store.addSheet(QStringLiteral("Note"), &e));
        QCOMPARE(store.sheetNames().last(), QStringLiteral("Note"));
        // Adding "note" after "Note" fails with SheetExists, so sheet names are compared without
        // regard to case.
        QVERIFY(!store.addSheet(QStringLiteral("note"), &e));
        QCOMPARE(e.code, ErrorCode::SheetExists);
        QVERIFY(store.selectSheet(QStringLiteral("Note")));
        QCOMPARE(store.activeSheetName(), QStringLiteral("Note"));

        QVERIFY(store.setColumnsTextFormat(QStringLiteral("Note"), QStringLiteral("H:J")));
        QVERIFY(store.isColumnTextFormat(QStringLiteral("Note"), QStringLiteral("I")));
        QVERIFY(!store.isColumnTextFormat(QStringLiteral("Note"), QStringLiteral("K")));
        // freezePanesAtRow(…, 2) leaves frozenRows at 1, so the argument is the first row below
        // the freeze. A new sheet with nothing written reports lastUsedRow 0.
        QVERIFY(store.freezePanesAtRow(QStringLiteral("Note"), 2));
        QCOMPARE(store.frozenRows(QStringLiteral("Note")), 1);
        QCOMPARE(store.lastUsedRow(QStringLiteral("Note")), 0);
        // After close, calls fail with NotOpen instead of reaching the sheets that were open.
        store.close();
        QVERIFY(!store.isOpen());
        QVERIFY(!store.setText(QStringLiteral("Anagrafe"), QStringLiteral("A1"), QStringLiteral("x"), &e));
        QCOMPARE(e.code, ErrorCode::NotOpen);
    }

    // Writes the fax cell, saves, then checks three things: init's permission bits survive, no
    // temporary file is left beside the workbook, and a fresh store reads both the new value and
    // an untouched one. The value is read back at IV1, so this test expects layout::MemberFaxCell
    // to be that address.
    void saveWritesBackAndKeepsPermissions()
    {
        WorkbookStore store;
        QVERIFY(store.open(m_path, TestPassword));
        QVERIFY(store.setText(QStringLiteral("Anagrafe"), layout::MemberFaxCell, QStringLiteral("0521 99")));
        Error e;
        QVERIFY2(store.save(&e), qPrintable(e.message));
#ifdef Q_OS_UNIX
        // the "User" bits only mirror the owner's for the current user
        QCOMPARE(QFile::permissions(m_path) & ~0x0F00,
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
#endif
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files), QStringList{"Gestione.xls"}); // no leftovers
#ifdef Q_OS_WIN
        // While one session holds it no other may, as Excel and LibreOffice keep each other out.
        QVERIFY(!WorkbookStore().open(m_path, TestPassword, &e));
        QCOMPARE(e.code, ErrorCode::FileHeldElsewhere);
#endif
        // close must come before the reopen below. While a store holds the file, a second open on
        // Windows fails with FileHeldElsewhere, as checked just above.
        store.close();

        WorkbookStore again;
        QVERIFY(again.open(m_path, TestPassword));
        QCOMPARE(again.text(QStringLiteral("Anagrafe"), QStringLiteral("IV1")), QStringLiteral("0521 99"));
        QCOMPARE(again.text(QStringLiteral("Anagrafe"), QStringLiteral("H2")), QStringLiteral("0521234567"));
    }

    // A save killed before its rename leaves a file of ours; the next save clears those, and only
    // those: the operator's own copies beside the workbook stay, whatever their names.
    void saveClearsOnlyItsOwnLeftovers_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind"); // file, link or folder
        QTest::addColumn<bool>("cleared");
        // A leftover of ours is TemporaryPrefix, the workbook's file name, a dot and exactly six
        // letters or digits. The rows change one part at a time: no prefix, a seventh character,
        // another workbook's name, or the right name on a link or a folder. Only the two exact
        // matches that are plain files are cleared.
        const QString ours = WorkbookFile::TemporaryPrefix + QStringLiteral("Gestione.xls.");
        QTest::newRow("ours") << ours + "Ab12Cd"
                              << "file" << true;
        QTest::newRow("ours, digits") << ours + "201912"
                                      << "file" << true;
        // These names end like ours, even with six characters, but lack TemporaryPrefix, so they
        // count as the operator's copies and stay.
        for (const char *copy : {"backup", "vecchi", "copia1", "201912", "AbC123"})
            QTest::addRow("the operator's .%s", copy)
                << QStringLiteral("Gestione.xls.") + copy << "file" << false;
        QTest::newRow("our prefix, other ending") << ours + "Ab12Cd7"
                                                  << "file" << false;
        QTest::newRow("our prefix, another workbook") << WorkbookFile::TemporaryPrefix + "Altro.xls.Ab12Cd"
                                                      << "file" << false;
#ifdef Q_OS_UNIX // QFile::link makes a shortcut file on Windows
        QTest::newRow("our name, a link") << ours + "Ab12Cd"
                                          << "link" << false;
#endif
        QTest::newRow("our name, a folder") << ours + "Ab12Cd"
                                            << "folder" << false;
    }

    // Makes the entry, saves, and checks that the entry is gone exactly when the row says cleared.
    // Afterwards the folder holds either the workbook alone or the workbook plus the entry. The
    // final remove and rmdir cover any kind, so m_dir is empty of extras for the next row.
    void saveClearsOnlyItsOwnLeftovers()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(bool, cleared);
        const QString path = m_dir.filePath(name);
        if (kind == "file") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("the operator's");
        } else if (kind == "link") {
            // The link targets the workbook itself, so it resolves to a real file yet must still
            // be left in place as a link.
            QVERIFY(QFile::link(m_path, path));
        } else {
            QVERIFY(QDir().mkdir(path));
        }
        WorkbookStore store;
        QVERIFY(store.open(m_path, TestPassword));
        Error e;
        QVERIFY2(store.save(&e), qPrintable(e.message));
        // isSymLink is checked as well as exists, so a link counts as present whatever its target.
        QCOMPARE(QFileInfo(path).exists() || QFileInfo(path).isSymLink(), !cleared);
        QCOMPARE(entries(m_dir.path()).size(), cleared ? 1 : 2);
        QFile::remove(path);
        QDir().rmdir(path);
    }

    // create makes a file only its owner can read and write. It refuses an existing path with
    // FileExists and changes no byte of it. A new workbook holds one sheet, Foglio1. The file goes
    // in a nuovo subfolder so that init's copy at m_path is not in the way.
    void newWorkbookIsPrivateAndNeverOverwritten()
    {
        const QString path = m_dir.filePath(QStringLiteral("nuovo/Gestione.xls"));
        QDir().mkpath(QFileInfo(path).path());
        Error e;
        QVERIFY2(WorkbookFile::create(path, TestPassword, &e), qPrintable(e.message));
#ifdef Q_OS_UNIX
        QCOMPARE(QFile::permissions(path) & ~0x0F00, QFile::ReadOwner | QFile::WriteOwner);
#endif
        const QByteArray first = fileBytes(path);
        QVERIFY(!WorkbookFile::create(path, TestPassword, &e));
        QCOMPARE(e.code, ErrorCode::FileExists);
        QCOMPARE(fileBytes(path), first);
        WorkbookStore store;
        QVERIFY(store.open(path, TestPassword, &e));
        QCOMPARE(store.sheetNames(), QStringList{QStringLiteral("Foglio1")});
    }

    // The folder is renamed away under an open store. save must then fail with WriteFailed and a
    // message naming the original path. The folder is renamed back before any check, so the byte
    // comparison and the second save see the file where it was. That second save succeeding shows
    // the store is still usable.
    void folderGoneLeavesFileAndWorkbook()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("dati"));
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/Gestione.xls");
        QVERIFY(QFile::copy(m_path, path));
        WorkbookStore store;
        QVERIFY(store.open(path, TestPassword));
        const QByteArray before = fileBytes(path);
        QVERIFY(QDir().rename(folder, folder + QStringLiteral("-via")));
        Error e;
        const bool saved = store.save(&e);
        QVERIFY(QDir().rename(folder + QStringLiteral("-via"), folder));
        QVERIFY(!saved);
        QCOMPARE(e.code, ErrorCode::WriteFailed);
        QVERIFY2(e.message.contains(QDir::toNativeSeparators(path)), qPrintable(e.message));
        QCOMPARE(fileBytes(path), before);
        QVERIFY(store.save(&e));
    }

    // The soft file-size limit drops to 4096 bytes for this one save only. SIGXFSZ is ignored
    // first because a process that writes past the limit otherwise receives that signal, whose
    // default action ends it. With the signal ignored, the write just fails with an error.
    void fullDiskLeavesFileAndWorkbook()
    {
#ifndef Q_OS_UNIX
        QSKIP("a file-size limit stands for the full disk, and only POSIX has one");
#else
        WorkbookStore store;
        QVERIFY(store.open(m_path, TestPassword));
        const QByteArray before = fileBytes(m_path);
        QVERIFY(store.setText(QStringLiteral("Anagrafe"), QStringLiteral("IV1"), QStringLiteral("dopo")));

        // A file-size limit makes every write past 4 KiB fail, as a full disk does.
        std::signal(SIGXFSZ, SIG_IGN);
        // old is copied into small, so only the soft limit changes and the hard limit stays as it
        // was.
        rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit small = old;
        small.rlim_cur = 4096;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        Error e;
        const bool saved = store.save(&e);
        // The limit is restored before any check. A failing QVERIFY returns from the slot and
        // would otherwise leave every later write limited.
        setrlimit(RLIMIT_FSIZE, &old);

        QVERIFY(!saved);
        QCOMPARE(e.code, ErrorCode::WriteFailed);
        // The system's reason in our words, not its English ones.
        QVERIFY2(e.message.endsWith(
                     QStringLiteral(": il file è troppo grande. Il file su disco è rimasto com'era.")),
                 qPrintable(e.message));
        // The file keeps its old bytes and no temporary file remains, yet the edit "dopo" is still
        // in memory.
        QCOMPARE(fileBytes(m_path), before);
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files), QStringList{"Gestione.xls"});
        // the workbook in memory is still there and saves once there is room
        QCOMPARE(store.text(QStringLiteral("Anagrafe"), QStringLiteral("IV1")), QStringLiteral("dopo"));
        // With the limit lifted, the same store saves, and a fresh store reads the edit back.
        QVERIFY2(store.save(&e), qPrintable(e.message));
        WorkbookStore again;
        QVERIFY(again.open(m_path, TestPassword));
        QCOMPARE(again.text(QStringLiteral("Anagrafe"), QStringLiteral("IV1")), QStringLiteral("dopo"));
#endif
    }

    // Seeds Salvataggio with 22 copies dated 1 to 22 January 2020 plus a text file, then saves
    // once. The new copy plus 22 old ones makes 23. Keeping 20 removes the three oldest, days 01
    // to 03, and keeps day 04. The newest copy holds the file's bytes as they were before the
    // save.
    void backupBeforeEverySave()
    {
        const QString backups = m_dir.filePath(QStringLiteral("Salvataggio"));
        // m_dir outlives each slot, so a folder left behind by an earlier failed run is cleared
        // first.
        QDir(backups).removeRecursively();
        QVERIFY(QDir().mkpath(backups));
        // older copies, some beyond the 20 kept, and a file of the office's own that is left alone
        for (int i = 0; i < 22; ++i) {
            // The day is padded to two digits: i = 0 gives Gestione_2020-01-01_10-00-00.xls and i
            // = 21 gives Gestione_2020-01-22_10-00-00.xls. With this padding, name order is date
            // order.
            QFile old(QStringLiteral("%1/Gestione_2020-01-%2_10-00-00.xls")
                          .arg(backups)
                          .arg(i + 1, 2, 10, QLatin1Char('0')));
            QVERIFY(old.open(QIODevice::WriteOnly));
        }
        QFile mine(backups + QStringLiteral("/appunti.txt"));
        QVERIFY(mine.open(QIODevice::WriteOnly));
        mine.close();

        WorkbookStore store;
        store.setBackupFolder(backups);
        QVERIFY(store.open(m_path, TestPassword));
        const QByteArray onDisk = fileBytes(m_path);
        QVERIFY(store.setText(QStringLiteral("Anagrafe"), QStringLiteral("IV1"), QStringLiteral("nuovo")));
        Error e;
        QVERIFY2(store.save(&e), qPrintable(e.message));

        // Only names matching Gestione_*.xls are counted, so appunti.txt is outside the 20 kept
        // and must still exist.
        QStringList copies
            = QDir(backups).entryList({QStringLiteral("Gestione_*.xls")}, QDir::Files, QDir::Name);
        QCOMPARE(copies.size(), 20);
        QVERIFY(!copies.contains(QStringLiteral("Gestione_2020-01-01_10-00-00.xls")));
        QVERIFY(!copies.contains(QStringLiteral("Gestione_2020-01-03_10-00-00.xls")));
        QVERIFY(copies.contains(QStringLiteral("Gestione_2020-01-04_10-00-00.xls")));
        QVERIFY(QFileInfo::exists(backups + QStringLiteral("/appunti.txt")));
        // the newest copy is the file as it was, still encrypted
        QCOMPARE(fileBytes(backups + QLatin1Char('/') + copies.last()), onDisk);

        // without the folder nothing is written
        QVERIFY(QDir(backups).removeRecursively());
        // Once the folder is gone, save refuses with BackupFailed before writing anything. The
        // workbook keeps the bytes of the last good save.
        const QByteArray saved = fileBytes(m_path);
        QVERIFY(store.setText(QStringLiteral("Anagrafe"), QStringLiteral("IV1"), QStringLiteral("ancora")));
        QVERIFY(!store.save(&e));
        QCOMPARE(e.code, ErrorCode::BackupFailed);
        QVERIFY2(e.message.contains(QStringLiteral("copia di sicurezza")), qPrintable(e.message));
        QCOMPARE(fileBytes(m_path), saved);
    }

    // Copies made while the clock is set back (a PC whose clock was reset, the end of summer time) are
    // still the newest: rotation goes by the order in which the copies were made.
    void backupsKeepTheirOrderWhateverTheClock_data()
    {
        QTest::addColumn<qint64>("shift"); // from the newest copy's time to the clock's, in seconds
        QTest::newRow("clock going on") << qint64(60);
        QTest::newRow("same second as the newest copy") << qint64(0);
        QTest::newRow("summer time ends") << qint64(-3600);
        QTest::newRow("clock reset six years back") << qint64(-6) * 365 * 86400;
    }

    // Fills a folder with Kept copies one minute apart. It then calls backUp three times with a
    // clock that starts shift seconds from the newest copy and advances a minute per call. After
    // call n, counting from 0, the earlier copies 0 to n are gone and every new copy stays. With
    // shift 0, the first new copy has the same time as the newest earlier one, yet both names must
    // be present.
    void backupsKeepTheirOrderWhateverTheClock()
    {
        QFETCH(qint64, shift);
        QTemporaryDir dir;
        const QString backups = dir.filePath(QStringLiteral("Salvataggio"));
        QVERIFY(QDir().mkdir(backups));
        // The copies of earlier saves, a minute apart, each written at the time in its name.
        const QDateTime first(QDate(2026, 11, 1), QTime(10, 0));
        QStringList earlier;
        for (int i = 0; i < BackupFolder::Kept; ++i) {
            const QDateTime when = first.addSecs(60 * i);
            QFile copy(
                QStringLiteral("%1/Gestione_%2.xls").arg(backups, when.toString("yyyy-MM-dd_HH-mm-ss")));
            QVERIFY(copy.open(QIODevice::ReadWrite));
            copy.write("copia " + QByteArray::number(i));
            // Times match names. With the clock set back, new copies are older than the earlier
            // ones by name and by time alike.
            QVERIFY(copy.setFileTime(when, QFileDevice::FileModificationTime));
            earlier << QFileInfo(copy).fileName();
        }
        const QString book = dir.filePath(QStringLiteral("Gestione.xls"));
        QDateTime now = first.addSecs(60 * (BackupFolder::Kept - 1) + shift);
        QStringList made;
        for (int save = 0; save < 3; ++save) {
            const QByteArray before = "versione " + QByteArray::number(save);
            QFile out(book);
            QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(before);
            out.close();
            Error e;
            // backUp takes the file's bytes and the clock as arguments. It returns the path of the
            // copy it made, or an empty string with e filled on failure.
            const QString copy = BackupFolder::backUp(book, fileBytes(book), backups, now, &e);
            QVERIFY2(!copy.isEmpty(), qPrintable(e.message));
            QCOMPARE(fileBytes(copy), before);
            made << QFileInfo(copy).fileName();
            now = now.addSecs(60);
            // every copy made since, and the newest of the earlier ones
            QStringList expected = earlier.mid(save + 1) + made;
            expected.sort();
            QCOMPARE(entries(backups), expected);
        }
    }

    // Only regular files of ours named like our copies, in a real Salvataggio of ours, are ever removed.
    void rotationTouchesOnlyOurCopies_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("refusal"); // %1 the temporary folder; empty when the copy is made
        QTest::newRow("Salvataggio a file") << "file"
                                            << "Salvataggio: è un file, non una cartella.";
        // Links, another user's files and old times are made with POSIX calls.
#ifdef Q_OS_UNIX
        QTest::newRow("Salvataggio a link to a shared folder")
            << "link"
            << "Salvataggio: è un collegamento a %1/condivisa, non una cartella vera";
        QTest::newRow("Salvataggio a dangling link")
            << "dangling"
            << "Salvataggio: è un collegamento a %1/sparita, che non esiste.";
        QTest::newRow("Salvataggio of another user") << "foreign"
                                                     << "Salvataggio: appartiene a un altro utente";
        QTest::newRow("links, folders and others' files named like the oldest copies") << "strangers"
                                                                                       << "";
#endif
        QTest::newRow("our own copies only") << "ours"
                                             << "";
    }

    // Builds a Salvataggio of the row's kind beside condivisa, which holds 25 copies from 2025,
    // then calls backUp once. Refused setups must fail with FolderUnusable and a message that
    // starts with the folder's path and contains the row's reason. Every row must leave condivisa
    // exactly as it was.
    void rotationTouchesOnlyOurCopies()
    {
        QFETCH(QString, setup);
        QFETCH(QString, refusal);
#ifdef Q_OS_UNIX
        // Only root can give files to another owner. Without root the foreign row is skipped and
        // only two strangers are made.
        const bool root = ::geteuid() == 0;
#else
        const bool root = false;
#endif
        if (setup == "foreign" && !root)
            QSKIP("a folder of another user can only be made by root");
        QTemporaryDir dir;
        const QString book = dir.filePath(QStringLiteral("Gestione.xls"));
        QVERIFY(QFile::copy(fixturePath(QStringLiteral("completo.xls")), book));
        const QString backups = dir.filePath(QStringLiteral("Salvataggio"));
        const QString shared = dir.filePath(QStringLiteral("condivisa"));
        // Another office's copies, older than any of ours.
        const auto fillWithCopies = [](const QString &folder, int year, int count) {
            for (int i = 0; i < count; ++i) {
                const QDateTime when(QDate(year, 1, 1 + i), QTime(10, 0));
                QFile f(
                    QStringLiteral("%1/Gestione_%2.xls").arg(folder, when.toString("yyyy-MM-dd_HH-mm-ss")));
                f.open(QIODevice::ReadWrite);
                f.write(folder.toUtf8() + QByteArray::number(i));
                f.setFileTime(when, QFileDevice::FileModificationTime);
            }
        };
        QVERIFY(QDir().mkdir(shared));
        // Filling condivisa means a rotation that followed a link into it would remove copies
        // there. The contents comparison would catch that.
        fillWithCopies(shared, 2025, 25);
        // Named like the oldest copies, but not ours to remove.
        // (a file of another user only when root can make one)
        QStringList strangers;
        if (setup == "strangers")
            strangers << "Gestione_2000-01-01_00-00-00.xls"
                      << "Gestione_2000-01-02_00-00-00.xls";
        if (setup == "strangers" && root)
            strangers << "Gestione_2000-01-03_00-00-00.xls";
#ifdef Q_OS_UNIX
        // chown takes the path in the local 8-bit encoding.
        const QByteArray b = QFile::encodeName(backups);
#endif
        if (setup == "link") {
            QVERIFY(QFile::link(shared, backups));
        } else if (setup == "dangling") {
            QVERIFY(QFile::link(dir.filePath(QStringLiteral("sparita")), backups));
        } else if (setup == "file") {
            QFile f(backups);
            QVERIFY(f.open(QIODevice::WriteOnly));
        } else {
            QVERIFY(QDir().mkdir(backups));
            fillWithCopies(backups, 2026, 25);
#ifdef Q_OS_UNIX
            // Gives Salvataggio to another user id. This needs root, which the skip above ensures
            // for this row.
            if (setup == "foreign")
                QCOMPARE(::chown(b.constData(), 65534, 65534), 0);
            if (setup == "strangers") {
                QVERIFY(
                    QFile::link(shared + "/Gestione_2025-01-01_10-00-00.xls", backups + '/' + strangers[0]));
                QVERIFY(QDir().mkdir(backups + '/' + strangers[1]));
                if (root) {
                    QFile other(backups + '/' + strangers[2]);
                    QVERIFY(other.open(QIODevice::WriteOnly));
                    other.close();
                    QCOMPARE(::chown(QFile::encodeName(other.fileName()).constData(), 65534, 65534), 0);
                }
                for (const QString &name : strangers) {
                    // The same old time is set on every stranger. AT_SYMLINK_NOFOLLOW makes the
                    // link's own time change, not that of its target in condivisa.
                    const timespec old[2] = {{946684800, 0}, { 946684800, 0 }};
                    ::utimensat(AT_FDCWD, QFile::encodeName(backups + '/' + name).constData(), old,
                                AT_SYMLINK_NOFOLLOW);
                }
            }
#endif
        }
        // Lists each entry with its bytes in hex, so any file removed, added or changed shows up
        // as a difference.
        const auto contents = [](const QString &folder) {
            QStringList out;
            for (const QString &name : entries(folder))
                out << name + ' ' + QString::fromLatin1(fileBytes(folder + '/' + name).toHex());
            return out;
        };
        const QStringList sharedBefore = contents(shared);

        Error e;
        // A single call with the current clock. condivisa must come out unchanged in every row,
        // including link, where Salvataggio points at it.
        const QString copy
            = BackupFolder::backUp(book, fileBytes(book), backups, QDateTime::currentDateTime(), &e);
        QCOMPARE(contents(shared), sharedBefore);
        if (!refusal.isEmpty()) {
            QVERIFY(copy.isEmpty());
            QCOMPARE(e.code, ErrorCode::FolderUnusable);
            QVERIFY2(e.message.startsWith(QStringLiteral("Impossibile usare la cartella ")
                                          + QDir::toNativeSeparators(backups)),
                     qPrintable(e.message));
            // In a reason, %1 stands for the temporary folder, so "%1/condivisa" becomes that
            // folder's path followed by /condivisa.
            QVERIFY2(e.message.contains(refusal.contains("%1") ? refusal.arg(dir.path()) : refusal),
                     qPrintable(e.message));
            // A refused foreign folder keeps all 25 copies, so nothing is removed from a folder
            // another user owns.
            if (setup == "foreign")
                QCOMPARE(entries(backups).size(), 25);
            return;
        }
        QVERIFY2(!copy.isEmpty(), qPrintable(e.message));
        const QStringList left = entries(backups);
        for (const QString &name : strangers)
            QVERIFY2(left.contains(name), qPrintable(name));
        // The 25 seeded copies plus the new one, less the six oldest, leave Kept, which is 20. So
        // 2026-01-06 is gone and 2026-01-07 is the oldest kept. Every stranger remains on top of
        // that.
        QCOMPARE(left.size(), BackupFolder::Kept + strangers.size());
        QVERIFY(left.contains(QFileInfo(copy).fileName()));
        // the oldest of ours went
        QVERIFY(!left.contains(QStringLiteral("Gestione_2026-01-06_10-00-00.xls")));
        QVERIFY(left.contains(QStringLiteral("Gestione_2026-01-07_10-00-00.xls")));
    }
};

QTEST_GUILESS_MAIN(TestWorkbookStore)
#include "tst_workbookstore.moc"
