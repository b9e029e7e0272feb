/*
 * Tests the lock-file codec. decode reads a backslash-escaped, comma-separated line of five fields
 * ended by ';' into an Entry, and encode writes the line back. gestionePid takes a process id from
 * the url field when it carries the gestione-pid: prefix. Further checks cover the two lock file
 * names, the owner read from an Excel owner file, and the printable words pulled out of a lock
 * nobody can parse. Each row that decodes must also decode again after encode. ownerFile builds
 * owner-file bytes by hand so that excelOwner can be fed whole, truncated and empty forms.
 */
#include "LockFileFormat.h"

#include <QTest>

using gestione::LockFileFormat;

class tst_LockFileFormat : public QObject
{
    Q_OBJECT

    // Excel's owner file: a length byte and ANSI name, padded to 54, then a UTF-16 length and name.
    static QByteArray ownerFile(const QByteArray &ansi, const QString &wide)
    {
        // The first byte holds the ANSI name's length.
        QByteArray bytes(1, char(ansi.size()));
        bytes += ansi;
        // leftJustified pads with spaces up to 54 bytes and does not cut a longer array.
        bytes = bytes.leftJustified(54, ' ');
        // The UTF-16 length goes in low byte first, and so does each code unit after it.
        bytes += char(wide.size() & 0xff);
        bytes += char(wide.size() >> 8);
        for (QChar c : wide) {
            bytes += char(c.unicode() & 0xff);
            bytes += char(c.unicode() >> 8);
        }
        return bytes;
    }

private slots:
    void decode_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("host");
        QTest::addColumn<qint64>("pid");
        QTest::newRow("ours") << QByteArray("Gestione,mario,pc,12.03.2024 09:15,gestione-pid:1234;") << true
                              << "Gestione"
                              << "mario"
                              << "pc" << qint64(1234);
        // A url without the gestione-pid: prefix gives -1, and an empty first field decodes to an
        // empty name.
        QTest::newRow("libreoffice") << QByteArray(
            ",Mario Rossi,pc,12.03.2024 09:15,file:///home/mario/.config;")
                                     << true << ""
                                     << "Mario Rossi"
                                     << "pc" << qint64(-1);
        QTest::newRow("escaped") << QByteArray("a\\,b\\;c\\\\,u,h,t,gestione-pid:7;") << true << "a,b;c\\"
                                 << "u"
                                 << "h" << qint64(7);
        QTest::newRow("utf-8") << QByteArray("Gestione,jos\xc3\xa9,pc,t,gestione-pid:2;") << true
                               << "Gestione" << QString::fromUtf8("jos\xc3\xa9") << "pc" << qint64(2);
        // A pid that is not wholly a number, or that is zero, counts as no pid: -1.
        QTest::newRow("pid not a number") << QByteArray("G,u,h,t,gestione-pid:12x;") << true << "G"
                                          << "u"
                                          << "h" << qint64(-1);
        QTest::newRow("pid zero") << QByteArray("G,u,h,t,gestione-pid:0;") << true << "G"
                                  << "u"
                                  << "h" << qint64(-1);
        // The failing rows show that a line needs all five fields and a closing ';'. A trailing
        // comma, a missing terminator or a dangling backslash each fail, and so does empty input.
        QTest::newRow("ended by comma") << QByteArray("a,b,c,d,e,") << false << ""
                                        << ""
                                        << "" << qint64(-1);
        QTest::newRow("too few fields") << QByteArray("a,b,c;") << false << ""
                                        << ""
                                        << "" << qint64(-1);
        QTest::newRow("no end") << QByteArray("a,b,c,d,e") << false << ""
                                << ""
                                << "" << qint64(-1);
        QTest::newRow("escape at the end") << QByteArray("a,b,c,d,e\\") << false << ""
                                           << ""
                                           << "" << qint64(-1);
        QTest::newRow("empty") << QByteArray() << false << ""
                               << ""
                               << "" << qint64(-1);
    }

    void decode()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, ok);
        LockFileFormat::Entry entry;
        QCOMPARE(LockFileFormat::decode(bytes, &entry), ok);
        if (!ok)
            return;
        QFETCH(QString, name);
        QFETCH(QString, user);
        QFETCH(QString, host);
        QFETCH(qint64, pid);
        QCOMPARE(entry.name, name);
        QCOMPARE(entry.user, user);
        QCOMPARE(entry.host, host);
        QCOMPARE(entry.gestionePid(), pid);
        // What we write of an entry reads back the same.
        LockFileFormat::Entry again;
        // The round trip compares only name and url.
        QVERIFY(LockFileFormat::decode(LockFileFormat::encode(entry), &again));
        QCOMPARE(again.name, entry.name);
        QCOMPARE(again.url, entry.url);
    }

    void ownEntryNamesItsProcess()
    {
        // pidUrl turns 4321 into the url gestione-pid:4321, which encode writes as the fifth field
        // and gestionePid reads back.
        const LockFileFormat::Entry entry{"Gestione", "mario", "pc", "t", LockFileFormat::pidUrl(4321)};
        QCOMPARE(LockFileFormat::encode(entry), QByteArray("Gestione,mario,pc,t,gestione-pid:4321;"));
        QCOMPARE(entry.gestionePid(), 4321);
    }

    void fileNames()
    {
        QCOMPARE(LockFileFormat::lockFileName("Gestione.xls"), QStringLiteral(".~lock.Gestione.xls#"));
        QCOMPARE(LockFileFormat::ownerFileName("Gestione.xls"), QStringLiteral("~$Gestione.xls"));
    }

    void excelOwner_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("owner");
        // When both names are complete, the UTF-16 name is preferred over the ANSI one.
        QTest::newRow("utf-16 name") << ownerFile("Mario", QString::fromUtf8("Mario Rossi \xe2\x82\xac"))
                                     << QString::fromUtf8("Mario Rossi \xe2\x82\xac");
        QTest::newRow("ansi only") << QByteArray("\x05Mario   ") << "Mario";
        // left(60) cuts the UTF-16 name short, so the ANSI name is used instead.
        QTest::newRow("utf-16 length past the end") << ownerFile("Mario", "Rossi").left(60) << "Mario";
        // The length byte claims 9 bytes where only 5 follow, so no name is given.
        QTest::newRow("ansi length past the end") << QByteArray("\x09Mario") << "";
        QTest::newRow("empty") << QByteArray() << "";
        QTest::newRow("zero lengths") << ownerFile("", "") << "";
    }

    void excelOwner()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, owner);
        QCOMPARE(LockFileFormat::excelOwner(bytes), owner);
    }

    void looseWords_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("words");
        // Comma, semicolon and newline all separate words. Each word is trimmed, and the words are
        // joined with ", ".
        QTest::newRow("fields") << QByteArray(" Mario ;pc\nora,") << "Mario, pc, ora";
        // A file: address is left out.
        QTest::newRow("address left out") << QByteArray("Mario,file:///home/mario,pc") << "Mario, pc";
        QTest::newRow("at most four") << QByteArray("a,b,c,d,e,f") << "a, b, c, d";
        // A word holding a control character is dropped whole, not cleaned.
        QTest::newRow("control characters") << QByteArray("Ma\x01rio,pc") << "pc";
        // A 65-byte word is dropped.
        QTest::newRow("too long") << QByteArray(65, 'x') + ",pc"
                                  << "pc";
        QTest::newRow("nothing") << QByteArray(",;\n") << "";
    }

    void looseWords()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, words);
        QCOMPARE(LockFileFormat::looseWords(bytes), words);
    }
};

QTEST_GUILESS_MAIN(tst_LockFileFormat)
#include "tst_lockfileformat.moc"
