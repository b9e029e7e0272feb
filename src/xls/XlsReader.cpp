// Reading a BIFF8 workbook: the container, then the Workbook stream record by record into the model,
// one readXxx per record the engine understands; the others are kept as they are.
//
// What a damaged workbook gets (the rule, with docs/architettura.md): a workbook the reference
// readers (LibreOffice, and xlrd where it reads it) open is opened, unless what we would read differs
// from what they show; a workbook whose damage would change what is read or what is saved is refused
// as damaged, and never saved over. So a fault that holds no content is passed over and the save
// writes the workbook sound: the globals' EOF missing where the first sheet begins, the last sheet's
// missing where the stream ends, a sheet offset that misses its BOF (the substreams follow one
// another), less than a character left at the end of a record before a string goes on in the next. A
// fault that hides or cuts content is refused: a record cut by the end of the stream, a sheet running
// into the next one's substream, a shared string the table does not hold (LibreOffice shows those
// cells empty, xlrd stops), offsets that contradict the substreams' order.
#include "BiffCrypto.h"
#include "BiffRecords.h"
#include "RecordReader.h"
#include "XlsWorkbook.h"

#include <cstring>

namespace gestione::xls {
class WorkbookReader
{
public:
    WorkbookReader(Workbook &wb, QByteArray &stream, const QString &name)
        : m_wb(wb)
        , m_in(stream)
        , m_stream(stream)
        , m_name(name)
    { }

    bool read(const QString &password, Error *error);

private:
    struct SheetEntry
    {
        quint32 pos;
        quint8 state, type;
        QString name;
    };

    // Keeps why the file is refused, with its name as the subject.
    bool refuse(ErrorCode code, const QString &detail = QString())
    {
        m_failure = Error::make(code, m_name, detail);
        return false;
    }
    bool corrupt() { return refuse(ErrorCode::Corrupt); }

    bool readGlobals(const QString &password);
    bool readFilePass(const QString &password);
    bool readBoundSheet();
    bool readSst();
    void readWindow1();
    void keep(std::vector<Record> &to, bool nested = false);
    bool finishGlobals();

    bool readSheets();
    bool readSheet(qsizetype at, Sheet &s);
    bool startsASheet(qsizetype at) const
    {
        return std::any_of(m_entries.begin(), m_entries.end(),
                           [at](const SheetEntry &e) { return qsizetype(e.pos) == at; });
    }
    bool isBofAt(qsizetype at) const
    {
        return at >= 0 && at + 4 <= m_stream.size() && get16(m_stream.constData() + at) == rt::Bof;
    }
    void placeSlots(Sheet &s);
    bool readColInfo(Sheet &s);

    Workbook &m_wb;
    RecordReader m_in;
    const QByteArray &m_stream;
    QString m_name;
    Error m_failure;
    bool m_decrypting = false;
    std::vector<SheetEntry> m_entries;
    bool m_sawSst = false;
    qsizetype m_globalsEnd = 0; // where the first sheet's substream may start
    std::vector<bool> m_textXf; // by XF index: the text format "@"
    // per sheet
    bool m_sawColInfo = false;
};

bool WorkbookReader::read(const QString &password, Error *error)
{
    // The stream opens with a BIFF8 BOF, whatever the stream's name: other versions are older (or
    // newer) programs' files.
    const int first = m_in.peekType();
    if (first == rt::Bof2 || first == rt::Bof3 || first == rt::Bof4)
        return failWith(error, ErrorCode::OldFormat, m_name);
    if (!m_in.next() || m_in.type() != rt::Bof || m_in.data().size() < 4) {
        const bool bof = m_stream.size() >= 2 && get16(m_stream.constData()) == rt::Bof;
        return failWith(error, bof ? ErrorCode::Corrupt : ErrorCode::NotAWorkbook, m_name);
    }
    const quint16 version = get16(m_in.data().constData());
    if (version != bof::Biff8)
        return failWith(error, version < bof::Biff8 ? ErrorCode::OldFormat : ErrorCode::NotAWorkbook, m_name);
    m_in.seek(0);

    bool ok = readGlobals(password) && finishGlobals();
    for (size_t xf = 0; ok && xf < m_wb.formats().formats.size(); ++xf)
        m_textXf.push_back(m_wb.numberFormat(quint16(xf)) == QLatin1String("@"));
    ok = ok && readSheets();
    if (!ok)
        return fail(error, m_failure.isError() ? m_failure : Error::make(ErrorCode::Corrupt, m_name));
    if (m_wb.m_activeSheet >= int(m_wb.m_sheets.size()))
        m_wb.m_activeSheet = 0;
    return true;
}

void WorkbookReader::keep(std::vector<Record> &to, bool nested)
{
    Record r;
    r.type = m_in.type();
    r.nested = nested;
    r.data = m_in.data().toByteArray();
    if (m_in.continued()) {
        for (QByteArrayView part : m_in.parts())
            r.partSizes.push_back(quint16(part.size()));
    }
    to.push_back(std::move(r));
}

bool WorkbookReader::readGlobals(const QString &password)
{
    while (true) {
        if (!m_in.next())
            return corrupt();
        switch (m_in.type()) {
        case rt::Bof:
            if (m_in.start() == 0) {
                keep(m_wb.m_globals);
                break;
            }
            // A sheet begins where the globals' EOF should be: they end there.
            m_wb.m_globals.push_back(Record::of(rt::Eof, QByteArray()));
            m_globalsEnd = m_in.start();
            return true;
        case rt::FilePass:
            if (!readFilePass(password))
                return false;
            break; // dropped: a save writes its own
        case rt::BoundSheet:
            if (!readBoundSheet())
                return false;
            break;
        case rt::Sst:
            if (!readSst())
                return false;
            break;
        case rt::ExtSst:
            m_wb.m_globals.push_back(Record::slotFor(Record::Slot::ExtSst));
            break;
        case rt::Window1:
            readWindow1();
            break;
        case rt::Eof:
            keep(m_wb.m_globals);
            m_globalsEnd = m_in.pos();
            return true;
        default:
            keep(m_wb.m_globals);
            break;
        }
    }
}

bool WorkbookReader::readFilePass(const QString &password)
{
    if (m_decrypting)
        return true; // one is enough
    FilePass fp;
    switch (parseFilePass(m_in.data().toByteArray(), fp)) {
    case FilePassType::XorObfuscation:
        return refuse(ErrorCode::UnsupportedProtection, QStringLiteral("offuscamento XOR"));
    case FilePassType::UnsupportedRc4:
        return refuse(ErrorCode::UnsupportedProtection, QStringLiteral("cifratura RC4 di tipo sconosciuto"));
    case FilePassType::Malformed:
        return corrupt();
    case FilePassType::SupportedRc4:
        break;
    }
    std::optional<BlockKeys> keys = BlockKeys::unlock(fp, password);
    if (!keys) // files protected only against changes carry this built-in password
        keys = BlockKeys::unlock(fp, QStringLiteral("VelvetSweatshop"));
    if (!keys)
        return refuse(ErrorCode::WrongPassword);
    m_in.decryptFrom(m_in.pos(), *keys);
    m_decrypting = true;
    m_wb.m_readKeys = keys;
    m_wb.m_readEncryption
        = fp.kind == CipherKind::Rc4Standard ? QStringLiteral("RC4") : QStringLiteral("RC4 CryptoAPI");
    return true;
}

bool WorkbookReader::readBoundSheet()
{
    const QByteArrayView d = m_in.data();
    if (d.size() < 8)
        return corrupt();
    SheetEntry e{get32(d.constData()), quint8(quint8(d[4]) & 0x03), quint8(d[5]), QString()};
    if (!decodeUnicodeString(d.constData() + 6, d.constData() + d.size(), true, e.name))
        return corrupt();
    if (m_entries.empty())
        m_wb.m_globals.push_back(Record::slotFor(Record::Slot::BoundSheets));
    m_entries.push_back(e);
    return true;
}

bool WorkbookReader::readSst()
{
    if (m_sawSst)
        return corrupt();
    m_sawSst = true;
    m_wb.m_globals.push_back(Record::slotFor(Record::Slot::Sst));
    return m_wb.m_strings.read(m_in.framed()) || corrupt();
}

void WorkbookReader::readWindow1()
{
    if (m_in.data().size() >= 12)
        m_wb.m_activeSheet = get16(m_in.data().constData() + 10);
    keep(m_wb.m_globals);
}

bool WorkbookReader::finishGlobals()
{
    if (m_entries.empty())
        return corrupt();
    if (!m_sawSst) {
        // Every workbook we write carries a table, even an empty one.
        auto eof = m_wb.m_globals.end() - 1;
        eof = m_wb.m_globals.insert(eof, Record::slotFor(Record::Slot::Sst));
        m_wb.m_globals.insert(eof + 1, Record::slotFor(Record::Slot::ExtSst));
    }
    // Two sheets cannot start at the same place.
    std::vector<quint32> starts;
    for (const SheetEntry &e : m_entries)
        starts.push_back(e.pos);
    std::sort(starts.begin(), starts.end());
    return std::adjacent_find(starts.begin(), starts.end()) == starts.end() || corrupt();
}

// Each sheet where its BOUNDSHEET says. Some writers get those offsets wrong: where one misses a
// BOF, the sheets are taken as the format lays their substreams out, one after the other from the
// globals' end, as LibreOffice takes them; an offset that points at another substream than that
// order gives leaves no way to tell which is the sheet's.
bool WorkbookReader::readSheets()
{
    m_wb.m_sheets.resize(m_entries.size());
    std::vector<size_t> order(m_entries.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    const bool inOrder = std::all_of(m_entries.begin(), m_entries.end(),
                                     [&](const SheetEntry &e) { return isBofAt(qsizetype(e.pos)); });
    // In stream order, as the stream is decrypted; kept in the order of their BOUNDSHEETs.
    if (inOrder)
        std::sort(order.begin(), order.end(),
                  [&](size_t a, size_t b) { return m_entries[a].pos < m_entries[b].pos; });
    qsizetype next = m_globalsEnd;
    for (size_t i : order) {
        const SheetEntry &e = m_entries[i];
        qsizetype at = qsizetype(e.pos);
        if (!inOrder) {
            m_in.seek(next);
            while (m_in.peekType() != rt::Bof) {
                if (!m_in.next())
                    return corrupt();
            }
            at = m_in.pos();
            if (isBofAt(qsizetype(e.pos)) && qsizetype(e.pos) != at)
                return corrupt();
        }
        Sheet &s = m_wb.m_sheets[i];
        s.name = e.name;
        s.state = e.state;
        s.type = e.type;
        if (!readSheet(at, s))
            return false;
        next = m_in.pos();
    }
    return true;
}

bool WorkbookReader::readSheet(qsizetype at, Sheet &s)
{
    m_in.seek(at);
    if (m_in.peekType() != rt::Bof)
        return false;
    m_sawColInfo = false;
    // The cell table is gathered where it lies in the stream, in row blocks: read only when a cell
    // of theirs changes, and written back as they are otherwise.
    CellTableReader cells(s.cells, m_wb.m_strings.size(), m_textXf);
    bool sawCells = false;
    int depth = 0;
    while (true) {
        // A sheet's EOF missing where the stream ends closes it all the same; a record cut by the end
        // is not passed over.
        if (depth == 1 && m_in.atEnd()) {
            s.records.push_back(Record::of(rt::Eof, QByteArray()));
            break;
        }
        if (!m_in.next())
            return false;
        // Nor a sheet that runs on into the next sheet's substream: LibreOffice reads that one as part
        // of it and shows the next sheet empty.
        if (depth >= 1 && m_in.type() == rt::Bof && startsASheet(m_in.start()))
            return corrupt();
        const quint16 type = m_in.type();
        if (type == rt::Bof) {
            if (depth == 0) {
                if (m_in.data().size() < 4)
                    return false;
                const quint16 dt = get16(m_in.data().constData() + 2);
                s.hasCells = dt == bof::Worksheet || dt == bof::MacroSheet;
            }
            ++depth;
        }
        bool ok = true;
        if (depth == 1 && s.hasCells && cells.belongs(type)) {
            if (!sawCells)
                s.records.push_back(Record::slotFor(Record::Slot::Cells));
            sawCells = true;
            ok = cells.add(type, m_in.framed());
        } else if (depth != 1 || !s.hasCells) {
            cells.interrupt();
            keep(s.records, depth != 1);
        } else {
            cells.interrupt();
            switch (type) {
            case rt::Index:
                s.records.push_back(Record::slotFor(Record::Slot::Index));
                break;
            case rt::ColInfo:
                ok = readColInfo(s);
                break;
            case rt::Dimensions:
                s.records.push_back(Record::slotFor(Record::Slot::Dimensions));
                break;
            default:
                keep(s.records);
                break;
            }
        }
        if (!ok)
            return false;
        if (type == rt::Eof && --depth == 0)
            break;
    }
    cells.finish();
    if (s.hasCells)
        placeSlots(s);
    return true;
}

// Every understood sheet gets the slots its rebuilt records go to.
void WorkbookReader::placeSlots(Sheet &s)
{
    auto findSlot = [&](Record::Slot sl) {
        return std::find_if(s.records.begin(), s.records.end(),
                            [sl](const Record &r) { return r.slot == sl; });
    };
    if (findSlot(Record::Slot::Dimensions) == s.records.end()) {
        auto at = findSlot(Record::Slot::Cells);
        if (at == s.records.end())
            at = s.find(rt::Window2);
        if (at == s.records.end())
            at = s.records.end() - 1;
        s.records.insert(at, Record::slotFor(Record::Slot::Dimensions));
    }
    if (findSlot(Record::Slot::Cells) == s.records.end())
        s.records.insert(findSlot(Record::Slot::Dimensions) + 1, Record::slotFor(Record::Slot::Cells));
    if (findSlot(Record::Slot::ColInfo) == s.records.end()) {
        auto dcw = s.find(rt::DefColWidth);
        s.records.insert(dcw != s.records.end() ? dcw + 1 : findSlot(Record::Slot::Dimensions),
                         Record::slotFor(Record::Slot::ColInfo));
    }
}

bool WorkbookReader::readColInfo(Sheet &s)
{
    const QByteArrayView b = m_in.data();
    if (b.size() < 10)
        return false;
    const char *d = b.constData();
    const quint16 first = get16(d), last = get16(d + 2);
    for (int c = first; c <= last && c < MaxColumns; ++c)
        s.columns[size_t(c)] = ColumnInfo{get16(d + 4), get16(d + 6), get16(d + 8), true};
    if (!m_sawColInfo)
        s.records.push_back(Record::slotFor(Record::Slot::ColInfo));
    m_sawColInfo = true;
    return true;
}

namespace {

// The stream that holds the workbook: "Workbook" since Excel 97, "Book" before, in any casing (the
// compound file compares names without case).
CfbEntry *workbookStream(CompoundFile &cf)
{
    for (const QString &name : {QStringLiteral("Workbook"), QStringLiteral("Book")}) {
        CfbEntry *e = cf.find(name);
        if (e && !e->isStorage)
            return e;
    }
    return nullptr;
}

} // namespace

std::unique_ptr<Workbook> Workbook::load(QByteArray fileBytes, const QString &password, Error *error,
                                         const QString &displayName)
{
    const QString name = displayName.isEmpty() ? QStringLiteral("indicato") : displayName;
    if (!hasCompoundSignature(fileBytes)) {
        const quint16 t = fileBytes.size() >= 4 ? get16(fileBytes.constData()) : 0;
        const bool old = t == rt::Bof2 || t == rt::Bof3 || t == rt::Bof4 || t == rt::Bof;
        failWith(error, old ? ErrorCode::OldFormat : ErrorCode::NotAWorkbook, name);
        return nullptr;
    }
    auto wb = std::make_unique<Workbook>();
    if (!readCompoundFile(fileBytes, wb->m_container, name, error,
                          {QStringLiteral("Workbook"), QStringLiteral("Book")}))
        return nullptr;

    CfbEntry *entry = workbookStream(wb->m_container);
    for (CfbEntry &e : wb->m_container.entries) {
        if (e.inFileAt >= 0 && &e != entry) {
            e.data = fileBytes.mid(e.inFileAt, e.inFileSize);
            e.inFileAt = -1;
        }
    }
    if (entry && entry->inFileAt >= 0) {
        // The stream lies in one piece in the file: it becomes the file's bytes, moved to their start,
        // rather than a copy beside them.
        char *d = fileBytes.data();
        std::memmove(d, d + entry->inFileAt, size_t(entry->inFileSize));
        fileBytes.truncate(entry->inFileSize);
        entry->data = std::move(fileBytes);
        entry->inFileAt = -1;
    }
    fileBytes = QByteArray(); // the other streams are copied out
    if (!entry) {
        if (wb->m_container.find(QStringLiteral("EncryptedPackage")))
            failWith(error, ErrorCode::UnsupportedProtection, name,
                     QStringLiteral("cartella di lavoro .xlsx cifrata"));
        else
            failWith(error, ErrorCode::NotAWorkbook, name);
        return nullptr;
    }
    // The BOF record tells the version; a BIFF8 workbook found under an older name is saved back
    // under the one BIFF8 gives it, in its place.
    entry->name = QStringLiteral("Workbook");
    // Kept for the whole run: the records nothing changes are written back from it.
    wb->m_stream = std::move(entry->data);
    entry->data.clear();
    WorkbookReader reader(*wb, wb->m_stream, name);
    if (!reader.read(password, error) || !wb->openEncryptedStreams(name, error))
        return nullptr;
    return wb;
}

} // namespace gestione::xls
