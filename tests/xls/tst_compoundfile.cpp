// The compound file (OLE2) that holds a workbook's streams: containers laid out here by hand, sector
// by sector, read as they are or refused as damaged; and ours written and read back whole.
#include "CompoundFile.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QtTest>

#include <functional>
#include <optional>

using namespace gestione;
using namespace gestione::xls;

namespace {

constexpr quint32 End = 0xFFFFFFFE, Free = 0xFFFFFFFF, FatMark = 0xFFFFFFFD, DifatMark = 0xFFFFFFFC;
constexpr quint32 None = 0xFFFFFFFF;
enum { StorageType = 1, StreamType = 2, RootType = 5 };

void put16(char *p, quint16 v)
{
    p[0] = char(v);
    p[1] = char(v >> 8);
}

void put32(char *p, quint32 v)
{
    put16(p, quint16(v));
    put16(p + 2, quint16(v >> 16));
}

void put64(char *p, quint64 v)
{
    put32(p, quint32(v));
    put32(p + 4, quint32(v >> 32));
}

// Bytes that tell one place from another.
QByteArray pattern(qsizetype size, int seed)
{
    QByteArray b(size, '\0');
    for (qsizetype i = 0; i < size; ++i)
        b[i] = char((i * 7 + seed * 31 + (i >> 9)) & 0xFF);
    return b;
}

struct Node
{
    QString name;
    int type = StreamType;
    quint32 left = None, right = None, child = None;
    QByteArray classId;
    quint32 stateBits = 0;
    quint64 created = 0, modified = 0;
    quint32 start = End;
    quint64 size = 0;
    int nameBytes = -1; // as stored; -1 for the name's own
};

// Where the parts of a container built by Handmade ended up, for edits of the bytes themselves.
struct Layout
{
    qsizetype sectorSize = 512;
    quint32 directory = End;
    std::vector<quint32> fatSectors, difatSectors;
    qsizetype at(quint32 sector) const { return (qsizetype(sector) + 1) * sectorSize; }
};

// A compound file laid out by hand: streams first, each in sectors of its own chained in order,
// then the mini stream and mini FAT, the directory, the FAT and the DIFAT. Every part is open to
// change before the bytes are made, and the bytes after.
class Handmade
{
public:
    explicit Handmade(int version = 3)
        : version(version)
        , sectorSize(version == 4 ? 4096 : 512)
    {
        Node root;
        root.name = QStringLiteral("Root Entry");
        root.type = RootType;
        nodes.push_back(root);
    }

    int version;
    qsizetype sectorSize;
    std::vector<QByteArray> sectors;
    std::vector<quint32> fat; // the next sector of each one in `sectors`
    std::vector<Node> nodes;  // the root first
    std::vector<quint32> miniFat;
    QByteArray mini;
    int spareFatSectors = 0; // FAT sectors beyond need: the DIFAT can then be met in a small file
    std::optional<quint32> fatSectorCount, difatSectorCount, miniFatSectorCount;
    std::function<void(QByteArray &, const Layout &)> edit;

    // The data in sectors of their own, chained in order; its first sector.
    quint32 put(const QByteArray &data)
    {
        const auto first = quint32(sectors.size());
        for (qsizetype at = 0; at < data.size(); at += sectorSize) {
            QByteArray s = data.mid(at, sectorSize);
            s.resize(sectorSize, '\0');
            sectors.push_back(s);
            fat.push_back(quint32(sectors.size()));
        }
        if (!data.isEmpty())
            fat.back() = End;
        return data.isEmpty() ? End : first;
    }

    quint32 putMini(const QByteArray &data)
    {
        const auto first = quint32(miniFat.size());
        for (qsizetype at = 0; at < data.size(); at += 64) {
            QByteArray s = data.mid(at, 64);
            s.resize(64, '\0');
            mini += s;
            miniFat.push_back(quint32(miniFat.size() + 1));
        }
        miniFat.back() = End;
        return first;
    }

    // An entry as the last child of `parent`, linked on the right of the one before: a tree
    // without balance, which readers take as it is. Its index.
    int add(int parent, const Node &n)
    {
        nodes.push_back(n);
        const auto id = quint32(nodes.size() - 1);
        quint32 *link = &nodes[size_t(parent)].child;
        while (*link != None)
            link = &nodes[*link].right;
        *link = id;
        return int(id);
    }

    int stream(int parent, const QString &name, const QByteArray &data)
    {
        Node n;
        n.name = name;
        n.size = quint64(data.size());
        n.start = data.isEmpty() ? End : data.size() < 4096 ? putMini(data) : put(data);
        return add(parent, n);
    }

    int storage(int parent, const QString &name, const QByteArray &classId = {})
    {
        Node n;
        n.name = name;
        n.type = StorageType;
        n.start = 0;
        n.classId = classId;
        return add(parent, n);
    }

    QByteArray bytes()
    {
        Layout layout;
        layout.sectorSize = sectorSize;
        quint32 miniFatStart = End;
        if (!mini.isEmpty()) {
            nodes[0].start = put(mini);
            nodes[0].size = quint64(mini.size());
            QByteArray table;
            for (quint32 e : miniFat) {
                char b[4];
                put32(b, e);
                table.append(b, 4);
            }
            while (table.size() % sectorSize != 0)
                table.append(char(0xFF));
            miniFatStart = put(table);
        }
        QByteArray dir;
        for (const Node &n : nodes)
            dir += entry(n);
        while (dir.size() % sectorSize != 0) {
            Node unused;
            unused.type = 0;
            unused.start = 0;
            dir += entry(unused);
        }
        layout.directory = put(dir);

        const qsizetype perSector = sectorSize / 4;
        qsizetype fatCount = spareFatSectors, difatCount = 0;
        for (;;) {
            const qsizetype total = qsizetype(sectors.size()) + fatCount + difatCount;
            const qsizetype needFat = (total + perSector - 1) / perSector + spareFatSectors;
            const qsizetype needDifat = needFat > 109 ? (needFat - 109 + perSector - 2) / (perSector - 1) : 0;
            if (needFat == fatCount && needDifat == difatCount)
                break;
            fatCount = needFat;
            difatCount = needDifat;
        }
        const auto content = quint32(sectors.size());
        for (qsizetype i = 0; i < fatCount; ++i)
            layout.fatSectors.push_back(content + quint32(i));
        for (qsizetype i = 0; i < difatCount; ++i)
            layout.difatSectors.push_back(content + quint32(fatCount + i));
        std::vector<quint32> table = fat;
        table.resize(size_t(fatCount * perSector), Free);
        for (quint32 s : layout.fatSectors)
            table[s] = FatMark;
        for (quint32 s : layout.difatSectors)
            table[s] = DifatMark;

        QByteArray file(sectorSize, '\0');
        const char signature[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
        std::memcpy(file.data(), signature, 8);
        char *h = file.data();
        put16(h + 24, 0x3E);
        put16(h + 26, quint16(version));
        put16(h + 28, 0xFFFE);
        put16(h + 30, version == 4 ? 12 : 9);
        put16(h + 32, 6);
        put32(h + 40, version == 4 ? quint32((dir.size() + sectorSize - 1) / sectorSize) : 0);
        put32(h + 44, fatSectorCount.value_or(quint32(fatCount)));
        put32(h + 48, layout.directory);
        put32(h + 56, 4096);
        put32(h + 60, miniFatStart);
        put32(h + 64,
              miniFatSectorCount.value_or(
                  quint32(mini.isEmpty() ? 0 : (miniFat.size() * 4 + sectorSize - 1) / sectorSize)));
        put32(h + 68, difatCount > 0 ? layout.difatSectors[0] : End);
        put32(h + 72, difatSectorCount.value_or(quint32(difatCount)));
        std::vector<quint32> listed = layout.fatSectors;
        listed.resize(size_t(109 + difatCount * (perSector - 1)), Free);
        for (int i = 0; i < 109; ++i)
            put32(h + 76 + 4 * i, listed[size_t(i)]);
        for (const QByteArray &s : sectors)
            file += s;
        for (qsizetype i = 0; i < fatCount * perSector; ++i) {
            char b[4];
            put32(b, table[size_t(i)]);
            file.append(b, 4);
        }
        for (qsizetype d = 0; d < difatCount; ++d) {
            for (qsizetype i = 0; i < perSector - 1; ++i) {
                char b[4];
                put32(b, listed[size_t(109 + d * (perSector - 1) + i)]);
                file.append(b, 4);
            }
            char b[4];
            put32(b, d + 1 < difatCount ? layout.difatSectors[size_t(d + 1)] : End);
            file.append(b, 4);
        }
        if (edit)
            edit(file, layout);
        return file;
    }

private:
    QByteArray entry(const Node &n) const
    {
        QByteArray e(128, '\0');
        char *p = e.data();
        for (qsizetype i = 0; i < n.name.size() && i < 32; ++i)
            put16(p + 2 * i, n.name[i].unicode());
        put16(p + 64, quint16(n.nameBytes >= 0 ? n.nameBytes : n.type == 0 ? 0 : 2 * (n.name.size() + 1)));
        p[66] = char(n.type);
        p[67] = 1;
        put32(p + 68, n.left);
        put32(p + 72, n.right);
        put32(p + 76, n.child);
        if (n.classId.size() == 16)
            std::memcpy(p + 80, n.classId.constData(), 16);
        put32(p + 96, n.stateBits);
        put64(p + 100, n.created);
        put64(p + 108, n.modified);
        put32(p + 116, n.start);
        put64(p + 120, n.size);
        return e;
    }
};

// One line an entry, sorted: its path, kind, size, bytes (a digest) and attributes.
QStringList describe(const std::vector<CfbEntry> &entries, const QString &path = QString())
{
    QStringList out;
    for (const CfbEntry &e : entries) {
        const QString at = path + u'/' + e.name;
        const QByteArray digest = QCryptographicHash::hash(e.data, QCryptographicHash::Sha1).toHex().left(12);
        out << QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8")
                   .arg(at, e.isStorage ? QStringLiteral("storage") : QStringLiteral("stream"))
                   .arg(e.data.size())
                   .arg(QString::fromLatin1(digest), QString::fromLatin1(e.classId.toHex()))
                   .arg(e.stateBits)
                   .arg(e.created)
                   .arg(e.modified);
        out << describe(e.children, at);
    }
    out.sort();
    return out;
}

QString line(const QString &path, const QByteArray &data, const QByteArray &classId = {}, quint32 state = 0,
             quint64 created = 0, quint64 modified = 0, bool storage = false)
{
    CfbEntry e;
    e.name = path.mid(1);
    e.data = data;
    e.isStorage = storage;
    e.classId = classId;
    e.stateBits = state;
    e.created = created;
    e.modified = modified;
    return describe({e}).constFirst();
}

QString storageLine(const QString &path, const QByteArray &classId = {})
{
    return line(path, {}, classId, 0, 0, 0, true);
}

// A small valid container: a stream in the mini stream and one in sectors of its own.
Handmade usual(int version = 3)
{
    Handmade h(version);
    h.stream(0, QStringLiteral("Workbook"), pattern(5000, 1));
    h.stream(0, QStringLiteral("\x05SummaryInformation"), pattern(200, 2));
    return h;
}

QStringList usualLines()
{
    return {line(QStringLiteral("/Workbook"), pattern(5000, 1)),
            line(QStringLiteral("/\x05SummaryInformation"), pattern(200, 2))};
}

QByteArray written(const CompoundFile &cf)
{
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    Error e;
    return writeCompoundFile(&out, cf, QStringLiteral("prova.xls"), &e) ? out.data() : QByteArray();
}

// What is wrong with the trees of children in a container we wrote (whose directory of `count`
// entries lies in sectors that follow each other): their order, a red node with a red child, or paths with
// more black nodes than others. Empty when nothing is.
QString treeFault(const QByteArray &file, quint32 count)
{
    const quint32 first = qFromLittleEndian<quint32>(file.constData() + 48);
    const char *entries = file.constData() + (qsizetype(first) + 1) * 512;
    const auto name = [&](quint32 id) {
        const char *p = entries + qsizetype(id) * 128;
        QString n;
        for (int i = 0; i < qFromLittleEndian<quint16>(p + 64) / 2 - 1; ++i)
            n += QChar(qFromLittleEndian<quint16>(p + 2 * i));
        return n;
    };
    const auto link
        = [&](quint32 id, int at) { return qFromLittleEndian<quint32>(entries + qsizetype(id) * 128 + at); };
    const auto black = [&](quint32 id) { return id == None || entries[qsizetype(id) * 128 + 67] != 0; };
    QString fault;
    // in order; the black nodes on the way down to the leaves
    std::function<int(quint32, QStringList *)> walk = [&](quint32 id, QStringList *names) -> int {
        if (id == None)
            return 0;
        if (!black(id) && (!black(link(id, 68)) || !black(link(id, 72))))
            fault = QStringLiteral("red %1 has a red child").arg(name(id));
        const int left = walk(link(id, 68), names);
        *names << name(id);
        if (walk(link(id, 72), names) != left)
            fault = QStringLiteral("the paths below %1 differ in black nodes").arg(name(id));
        return left + (black(id) ? 1 : 0);
    };
    for (quint32 s = 0; s < count; ++s) {
        if (s > 0 && entries[qsizetype(s) * 128 + 66] != StorageType)
            continue;
        QStringList names;
        walk(link(s, 76), &names);
        for (qsizetype i = 1; i < names.size(); ++i) {
            const QString &a = names[i - 1], &b = names[i];
            if (a.size() > b.size() || (a.size() == b.size() && a.toUpper() >= b.toUpper()))
                fault = QStringLiteral("%1 before %2").arg(a, b);
        }
    }
    return fault;
}

} // namespace

class TestCompoundFile : public QObject
{
    Q_OBJECT

private slots:
    // Containers made by hand: those a reader of the format reads are read whole, those it cannot
    // read are damaged, with the file's name in the Italian text. The expected lines are empty for a
    // damaged one.
    void handMadeContainers_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("a stream in the mini stream, one in sectors") << usual().bytes() << usualLines();
        {
            Handmade h;
            for (int i = 0; i < 5; ++i)
                h.stream(0, QStringLiteral("S%1").arg(i), pattern(i == 4 ? 4095 : 64 * i + 1, 10 + i));
            h.stream(0, QStringLiteral("Empty"), QByteArray());
            QStringList lines{line(QStringLiteral("/Empty"), {})};
            for (int i = 0; i < 5; ++i)
                lines << line(QStringLiteral("/S%1").arg(i), pattern(i == 4 ? 4095 : 64 * i + 1, 10 + i));
            QTest::newRow("small streams of every length, and an empty one") << h.bytes() << lines;
        }
        {
            Handmade h;
            const QByteArray vba = QByteArray::fromHex("00112233445566778899aabbccddeeff");
            h.stream(0, QStringLiteral("Workbook"), pattern(600, 3));
            const int a = h.storage(0, QStringLiteral("_VBA_PROJECT_CUR"), vba);
            h.nodes[size_t(a)].stateBits = 7;
            h.nodes[size_t(a)].created = 0x01D0000012345678;
            h.nodes[size_t(a)].modified = 0x01D0000087654321;
            const int b = h.storage(a, QStringLiteral("VBA"));
            h.stream(b, QStringLiteral("dir"), pattern(4500, 4));
            h.stream(b, QStringLiteral("Modulo1"), pattern(90, 5));
            h.storage(a, QStringLiteral("Vuota"));
            QTest::newRow("storages inside storages, with their attributes")
                << h.bytes()
                << QStringList{line(QStringLiteral("/Workbook"), pattern(600, 3)),
                               line(QStringLiteral("/_VBA_PROJECT_CUR"), {}, vba, 7, 0x01D0000012345678,
                                    0x01D0000087654321, true),
                               storageLine(QStringLiteral("/_VBA_PROJECT_CUR/VBA")),
                               line(QStringLiteral("/_VBA_PROJECT_CUR/VBA/dir"), pattern(4500, 4)),
                               line(QStringLiteral("/_VBA_PROJECT_CUR/VBA/Modulo1"), pattern(90, 5)),
                               storageLine(QStringLiteral("/_VBA_PROJECT_CUR/Vuota"))};
        }
        QTest::newRow("version 4: sectors of 4096 bytes") << usual(4).bytes() << usualLines();
        {
            // Over 109 FAT sectors: the rest are listed in a DIFAT sector, and the stream's last
            // sectors are covered by them only.
            Handmade h;
            const QByteArray big = pattern(7 * 1024 * 1024 + 100, 6);
            h.stream(0, QStringLiteral("Workbook"), big);
            QTest::newRow("DIFAT beyond the header")
                << h.bytes() << QStringList{line(QStringLiteral("/Workbook"), big)};
        }
        {
            // More FAT sectors than the file needs, so that a small file has a DIFAT sector.
            Handmade h = usual();
            h.spareFatSectors = 110;
            QTest::newRow("DIFAT sector in a small file") << h.bytes() << usualLines();
            h.edit = [](QByteArray &f, const Layout &l) {
                put32(f.data() + l.at(l.difatSectors[0]) + 508, Free);
            };
            QTest::newRow("tolerated: DIFAT ended by the free mark") << h.bytes() << usualLines();
            h.edit = nullptr;
            h.difatSectorCount = 3;
            QTest::newRow("tolerated: DIFAT sectors counted wrong") << h.bytes() << usualLines();
        }

        // What the mature readers all read the same way.
        for (int missing : {0, 1}) {
            // The stream's last sector moved to the end of the file and cut short after the stream's
            // bytes, as writers that leave out the last padding do; one byte less is a stream cut.
            Handmade h;
            const QByteArray data = pattern(5000, 7); // its last sector holds 392 bytes
            h.stream(0, QStringLiteral("Workbook"), data);
            h.edit = [data, missing](QByteArray &f, const Layout &l) {
                put32(f.data() + l.at(l.fatSectors[0]) + 4 * 8, quint32(f.size() / 512 - 1));
                f += data.right(5000 % 512 - missing);
            };
            QTest::newRow(missing ? "the last sector cut short within the stream"
                                  : "tolerated: the last sector cut short after the stream")
                << h.bytes()
                << (missing ? QStringList() : QStringList{line(QStringLiteral("/Workbook"), data)});
        }
        {
            Handmade h = usual();
            h.fat[9] = 10; // the stream's chain goes on into the mini stream's sectors
            QTest::newRow("tolerated: a chain longer than its stream") << h.bytes() << usualLines();
        }
        {
            Handmade h = usual();
            h.nodes[1].size |= quint64(0xFFFF0001) << 32;
            QTest::newRow("tolerated: a version 3 size with its high word set") << h.bytes() << usualLines();
        }
        {
            // The header counts one FAT sector the DIFAT does not list.
            Handmade h = usual();
            h.fatSectorCount = 2;
            QTest::newRow("tolerated: more FAT sectors counted than listed") << h.bytes() << usualLines();
            h.fatSectorCount = 0;
            QTest::newRow("tolerated: no FAT sectors counted") << h.bytes() << usualLines();
            h.fatSectorCount.reset();
            h.miniFatSectorCount = 9;
            QTest::newRow("tolerated: mini FAT sectors counted wrong") << h.bytes() << usualLines();
        }
        {
            Handmade h = usual();
            h.edit = [](QByteArray &f, const Layout &) { put32(f.data() + 40, 3); };
            QTest::newRow("tolerated: directory sectors counted in version 3") << h.bytes() << usualLines();
        }

        // Damaged.
        const QStringList damaged;
        {
            Handmade h = usual();
            h.fat[5] = 2;
            QTest::newRow("a FAT chain that loops") << h.bytes() << damaged;
            h.fat[5] = 6;
            h.fat[9] = End;
            h.fat[4] = End;
            QTest::newRow("a stream its chain cannot cover") << h.bytes() << damaged;
        }
        {
            Handmade h = usual();
            h.miniFat[2] = 1;
            QTest::newRow("a mini FAT chain that loops") << h.bytes() << damaged;
            h.miniFat[2] = 200;
            QTest::newRow("a mini sector outside the mini stream") << h.bytes() << damaged;
        }
        {
            Handmade h = usual();
            h.spareFatSectors = 110;
            h.fatSectorCount = 300; // so that the DIFAT is followed to its end
            h.edit = [](QByteArray &f, const Layout &l) {
                put32(f.data() + l.at(l.difatSectors[0]) + 508, l.difatSectors[0]);
            };
            QTest::newRow("a DIFAT chain that loops") << h.bytes() << damaged;
            h.edit = [](QByteArray &f, const Layout &l) {
                put32(f.data() + l.at(l.difatSectors[0]) + 508, 90000);
            };
            QTest::newRow("a DIFAT chain past the end") << h.bytes() << damaged;
        }
        {
            Handmade h = usual();
            h.nodes[1].start = 4000;
            QTest::newRow("a stream's sector past the end") << h.bytes() << damaged;
            h.nodes[1].start = 0;
            h.fat[3] = 70000;
            QTest::newRow("a chain's link past the end") << h.bytes() << damaged;
        }
        {
            Handmade h = usual();
            h.edit = [](QByteArray &f, const Layout &l) {
                const qsizetype e = l.at(l.directory);
                put32(f.data() + e + 128 + 72, 1); // the first child's right link: itself
            };
            QTest::newRow("a directory that loops") << h.bytes() << damaged;
            h.edit = [](QByteArray &f, const Layout &l) {
                const qsizetype e = l.at(l.directory);
                put32(f.data() + e + 128 + 68, 0); // back to the root
            };
            QTest::newRow("a directory that points back to the root") << h.bytes() << damaged;
            h.edit = [](QByteArray &f, const Layout &l) { put32(f.data() + l.at(l.directory) + 76, 5000); };
            QTest::newRow("a directory entry pointing outside") << h.bytes() << damaged;
            h.edit = [](QByteArray &f, const Layout &l) { f[l.at(l.directory) + 128 + 66] = 0; };
            QTest::newRow("an unused entry in the tree") << h.bytes() << damaged;
            h.edit = [](QByteArray &f, const Layout &l) { f[l.at(l.directory) + 66] = StorageType; };
            QTest::newRow("no root entry") << h.bytes() << damaged;
        }
        {
            Handmade h = usual();
            h.edit = [](QByteArray &f, const Layout &l) { // the directory's sector leads to itself
                put32(f.data() + l.at(l.fatSectors[0]) + 4 * l.directory, l.directory);
            };
            QTest::newRow("a directory chain that loops") << h.bytes() << damaged;
        }
        {
            Handmade h = usual();
            h.nodes[2].nameBytes = 66;
            QTest::newRow("a name longer than its field") << h.bytes() << damaged;
        }
        {
            Handmade h = usual();
            h.nodes[1].size = 0x7FFFFFF0;
            QTest::newRow("an impossible stream size") << h.bytes() << damaged;
            Handmade v4 = usual(4);
            v4.nodes[1].size = quint64(1) << 40;
            QTest::newRow("an impossible stream size, version 4") << v4.bytes() << damaged;
        }
        {
            const QByteArray good = usual().bytes();
            const auto header = [&](int at, quint16 value) {
                QByteArray b = good;
                put16(b.data() + at, value);
                return b;
            };
            QTest::newRow("header: version 3 with 4096-byte sectors") << header(30, 12) << damaged;
            QTest::newRow("header: version 5") << header(26, 5) << damaged;
            QTest::newRow("header: mini sectors of 128 bytes") << header(32, 7) << damaged;
            QTest::newRow("header: a mini stream cutoff of 2048") << header(56, 2048) << damaged;
            QTest::newRow("header: big-endian byte order") << header(28, 0xFEFF) << damaged;
            QTest::newRow("header alone") << good.left(512) << damaged;
            QTest::newRow("half a header") << good.left(300) << damaged;
            QTest::newRow("a file cut in half") << good.left(good.size() / 2) << damaged;
        }
    }

    void handMadeContainers()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, expected);
        CompoundFile cf;
        Error e;
        const bool read = readCompoundFile(bytes, cf, QStringLiteral("prova.xls"), &e);
        if (expected.isEmpty()) {
            QVERIFY2(!read, qPrintable(describe(cf.entries).join(u'\n')));
            QCOMPARE(int(e.code), int(ErrorCode::Corrupt));
            QCOMPARE(e.message,
                     QStringLiteral("Il file prova.xls è danneggiato o incompleto e non può essere letto."));
            return;
        }
        QVERIFY2(read, qPrintable(e.message));
        expected.sort();
        QCOMPARE(describe(cf.entries), expected);
    }

    // A stream that lies in one piece is handed back as its place in the file; one whose sectors
    // are out of order is copied, with the same bytes.
    void streamInOnePieceIsReadInPlace()
    {
        const QByteArray data = pattern(9 * 512, 8);
        for (bool scattered : {false, true}) {
            Handmade h;
            h.stream(0, QStringLiteral("Workbook"), data);
            if (scattered) { // sectors 0, 2, 1, 3...
                std::swap(h.sectors[1], h.sectors[2]);
                h.fat[0] = 2;
                h.fat[2] = 1;
                h.fat[1] = 3;
            }
            const QByteArray bytes = h.bytes();
            CompoundFile cf;
            QVERIFY(readCompoundFile(bytes, cf, QString(), nullptr, {QStringLiteral("WORKBOOK")}));
            const CfbEntry &wb = cf.entries.at(0);
            if (scattered) {
                QCOMPARE(wb.inFileAt, -1);
                QCOMPARE(wb.data, data);
            } else {
                QCOMPARE(wb.inFileAt, 512);
                QVERIFY(wb.data.isEmpty());
                QCOMPARE(bytes.mid(wb.inFileAt, wb.inFileSize), data);
            }
        }
    }

    // Ours, read back: every entry with all it held, in files of every shape; a tree of siblings
    // every reader can walk, as a red-black tree ordered the way the format orders names.
    void writtenAndReadBackWhole_data()
    {
        QTest::addColumn<int>("streams");
        QTest::addColumn<qsizetype>("largest");
        QTest::newRow("empty") << 0 << qsizetype(0);
        QTest::newRow("one small stream") << 1 << qsizetype(100);
        QTest::newRow("a stream of exactly 4096 bytes") << 1 << qsizetype(4096);
        QTest::newRow("five siblings") << 5 << qsizetype(9000);
        QTest::newRow("forty siblings") << 40 << qsizetype(5000);
        QTest::newRow("a stream that needs the DIFAT") << 2 << qsizetype(8 * 1024 * 1024);
    }

    void writtenAndReadBackWhole()
    {
        QFETCH(int, streams);
        QFETCH(qsizetype, largest);
        CompoundFile cf;
        cf.rootClassId = QByteArray::fromHex("2008020000000000c000000000000046");
        cf.rootStateBits = 3;
        cf.rootModified = 0x01DA000000000001;
        for (int i = 0; i < streams; ++i) {
            CfbEntry e;
            // names of every length, some alike but for the case
            e.name = (i % 3 == 0 ? QStringLiteral("Nome") : QStringLiteral("n"))
                + QString(i % 7, QChar(u'a' + i % 5)) + QString::number(i);
            e.data = pattern(i == 0 ? largest : (i * 97) % 6000, i);
            e.stateBits = quint32(i);
            e.created = quint64(i) << 40;
            cf.entries.push_back(e);
        }
        CfbEntry storage;
        storage.name = QStringLiteral("ObjectPool");
        storage.isStorage = true;
        storage.classId = QByteArray::fromHex("0102030405060708090a0b0c0d0e0f10");
        CfbEntry inner = storage;
        inner.name = QStringLiteral("_1234");
        inner.children.push_back(CfbEntry{QStringLiteral("\x01Ole"), false, pattern(20, 9), {}, {}});
        inner.children.push_back(CfbEntry{QStringLiteral("CONTENTS"), false, pattern(5000, 10), {}, {}});
        storage.children.push_back(inner);
        cf.entries.push_back(storage);

        const QByteArray bytes = written(cf);
        QVERIFY(!bytes.isEmpty());
        QCOMPARE(bytes.size() % 512, 0);
        CompoundFile back;
        Error e;
        QVERIFY2(readCompoundFile(bytes, back, QString(), &e), qPrintable(e.message));
        QCOMPARE(describe(back.entries), describe(cf.entries));
        QCOMPARE(back.rootClassId, cf.rootClassId);
        QCOMPARE(back.rootStateBits, cf.rootStateBits);
        QCOMPARE(back.rootModified, cf.rootModified);
        if (largest > 7 * 1024 * 1024)
            QVERIFY(qFromLittleEndian<quint32>(bytes.constData() + 72) > 0); // DIFAT sectors

        // Its trees of children: in the format's order, and red-black.
        const quint32 count
            = quint32(streams) + 5; // the root, the streams, two storages and two streams in them
        QVERIFY2(treeFault(bytes, count).isEmpty(), qPrintable(treeFault(bytes, count)));
    }
};

QTEST_GUILESS_MAIN(TestCompoundFile)
#include "tst_compoundfile.moc"
