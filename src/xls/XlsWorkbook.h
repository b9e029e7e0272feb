#pragma once

#include "BiffCrypto.h"
#include "BiffRecords.h"
#include "CellAddress.h"
#include "CellTable.h"
#include "CellValue.h"
#include "CompoundFile.h"
#include "Error.h"
#include "SharedStrings.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QIODevice;

namespace gestione::xls {

// A record kept as it was read, or a slot where records rebuilt at save time go.
struct Record
{
    // Kept: a record of its own, written as it stands; the others are where the records of their
    // kind are rebuilt.
    enum class Slot : quint8 { Kept, BoundSheets, Sst, ExtSst, Index, ColInfo, Dimensions, Cells };
    quint16 type = 0;
    Slot slot = Slot::Kept;
    bool nested = false;            // inside an embedded chart's own BOF..EOF
    QByteArray data;                // with the data of the CONTINUE records that followed it
    std::vector<quint16> partSizes; // the sizes it was read in when it had CONTINUE records, else empty

    static Record of(quint16 type, const QByteArray &data)
    {
        return Record{type, Slot::Kept, false, data, {}};
    }
    static Record slotFor(Slot slot) { return Record{0, slot, false, {}, {}}; }
    bool isTop(quint16 t) const { return slot == Slot::Kept && !nested && type == t; }
};

struct ColumnInfo
{
    quint16 width = 0;
    quint16 xf = xf::DefaultCell;
    quint16 flags = 0;
    bool present = false;

    bool operator==(const ColumnInfo &) const = default;
};

struct Sheet
{
    QString name;
    quint8 state = 0;      // visible, hidden, very hidden
    quint8 type = 0;       // BOUNDSHEET dt: 0 worksheet or dialog, 1 macro sheet, 2 chart, 6 VBA module
    bool hasCells = false; // worksheets and macro sheets: their cell table is understood
    std::vector<Record> records;
    std::array<ColumnInfo, 256> columns{};
    CellTable cells;

    // The first record of the type outside the slots and embedded charts, or records.end().
    std::vector<Record>::iterator find(quint16 type)
    {
        return std::find_if(records.begin(), records.end(),
                            [type](const Record &r) { return r.isTop(type); });
    }
    std::vector<Record>::const_iterator find(quint16 type) const
    {
        return const_cast<Sheet *>(this)->find(type);
    }
};

// The workbook as records: what is edited is understood and rebuilt at save, the rest is carried over.
// Its methods live in one file per concern, named in the groups below.
class Workbook
{
public:
    // -- A new workbook and new sheets, from the records Excel writes for them (NewWorkbook.cpp).

    // A new workbook with one empty sheet "Foglio1".
    static std::unique_ptr<Workbook> createNew();
    // Adds an empty worksheet after the last sheet; returns its index, or -1.
    int addWorksheet(const QString &name, Error *error);

    // -- Reading (XlsReader.cpp) and writing (XlsWriter.cpp) the file.

    // Parses a file's bytes. The password is used when the file is encrypted. Pass the bytes with
    // std::move to have them freed as soon as the container is read.
    static std::unique_ptr<Workbook> load(QByteArray fileBytes, const QString &password, Error *error,
                                          const QString &displayName = QString());
    // Writes the whole file to the device, which stays open (a file being saved, a buffer), encrypted
    // with the password (RC4 CryptoAPI, 128-bit key), or plain when it is empty. Errors name the file
    // by displayName, as load() does.
    bool saveTo(QIODevice *out, const QString &password, Error *error,
                const QString &displayName = QString()) const;
    // The same, in memory; empty on failure.
    QByteArray toBytes(const QString &password, Error *error) const;
    // Only the Workbook stream, encrypted the same way.
    QByteArray encodeStream(const QString &password, Error *error) const;
    // The encryption the file was read with: "", "RC4", "RC4 CryptoAPI".
    QString readEncryption() const { return m_readEncryption; }

    // -- Sheets and cells (XlsWorkbook.cpp).

    int sheetCount() const { return int(m_sheets.size()); }
    QString sheetName(int index) const;
    int sheetIndex(const QString &name) const; // -1 when there is none; names compare without case
    bool isWorksheet(int index) const;
    // Rows and columns count from 0 here.
    CellValue cell(int sheet, int row, int col) const;
    bool setCell(int sheet, int row, int col, const CellValue &value, Error *error);
    // Last used row (0-based) of the sheet, or -1 when it has no cells.
    int lastUsedRow(int sheet) const;
    int lastUsedColumn(int sheet) const;

    // -- Number formats and what a cell shows (NumberFormat.cpp).

    // Gives the column the text format "@", for the column and for the cells already in it.
    void setColumnTextFormat(int sheet, int col);
    bool isColumnTextFormat(int sheet, int col) const;
    bool isCellTextFormat(int sheet, int row, int col) const;
    QString numberFormat(quint16 xf) const;
    // The number format of a cell, or of its column when the cell is empty.
    QString cellNumberFormat(int sheet, int row, int col) const;
    // The cell as the office sees it: dates as dd/mm/yyyy, percentages with %, durations as their
    // format lays them out ("[h]:mm:ss" as 563137:00:00), other values as toText().
    QString displayText(int sheet, int row, int col) const;
    // Calls f(row, col, utf8) for each stored cell of the sheet, row by row and columns in order,
    // with what displayText() shows in UTF-8 (in a buffer that the next cell reuses): a walk over a
    // whole sheet straight from the stored records and strings, without a look-up of every address
    // nor a string for every cell.
    template<typename F>
    void forEachCell(int sheet, F &&f) const
    {
        if (!isWorksheet(sheet))
            return;
        // Cells go in batches whose strings are asked of the memory ahead of their use: where each
        // string is for the whole batch at once, the string itself a few cells ahead. A sheet's
        // strings lie all over a table of megabytes, and waiting for each one in turn took most of
        // the walk's time.
        constexpr size_t Batch = 256;
        constexpr size_t Ahead = 8;
        QByteArray scratch;
        std::vector<CellView> batch;
        batch.reserve(Batch);
        auto show = [&] {
            for (const CellView &c : batch) {
                if (c.kind == Cell::LabelSst)
                    m_strings.prefetchEntry(c.stringIndex);
            }
            for (size_t i = 0; i < batch.size(); ++i) {
                if (i + Ahead < batch.size() && batch[i + Ahead].kind == Cell::LabelSst)
                    m_strings.prefetchString(batch[i + Ahead].stringIndex);
                const CellView &c = batch[i];
                f(int(c.row), int(c.col),
                  c.kind == Cell::LabelSst ? m_strings.utf8(c.stringIndex, scratch) : shownUtf8(c, scratch));
            }
            batch.clear();
        };
        m_sheets[size_t(sheet)].cells.forEach([&](const CellView &c) {
            batch.push_back(c);
            if (batch.size() == Batch)
                show();
        });
        show();
    }

    // -- How sheets are shown: the active sheet and frozen rows (SheetView.cpp).

    // Makes the sheet the active one, the only one selected.
    void selectSheet(int index);
    int activeSheet() const;
    // Freezes the first `rows` rows, so that the others scroll beneath them.
    void freezeRows(int sheet, int rows);
    int frozenRows(int sheet) const;

    // -- Column widths (ColumnFit.cpp).

    // Fits the width of each column of the used area to its longest content.
    void autoFitUsedColumns(int sheet);
    // Width in 1/256 of a character, or the default width when the column has no own setting.
    int columnWidth(int sheet, int col) const;

    // -- The records as the next save writes them, for checks of what a save keeps and rebuilds.

    const std::vector<Record> &globalRecords() const { return m_globals; }
    const Sheet &sheetRecords(int index) const { return m_sheets[size_t(index)]; }
    const SharedStrings &sharedStrings() const { return m_strings; }

private:
    friend class WorkbookReader;
    friend class WorkbookWriter;

    // Number formats as the cells show them, worked out once per format change.
    // Elapsed: a duration in hours, minutes or seconds that go past a day ("[h]:mm:ss").
    enum class FormatKind : quint8 { Plain, Date, DateTime, Time, Percent, Elapsed };
    struct FormatCache
    {
        bool valid = false;
        bool date1904 = false;
        std::vector<QString> formats; // by XF index
        std::vector<FormatKind> kinds;
    };

    // EncryptedStreams.cpp
    bool openEncryptedStreams(const QString &name, Error *error);
    CompoundFile containerToSave(const BlockKeys *keys) const;

    // XlsWriter.cpp
    bool makeKeys(const QString &password, std::optional<std::pair<FilePass, BlockKeys>> &crypt,
                  Error *error) const;

    // XlsWorkbook.cpp
    CellValue cellValue(const CellView &c) const;
    static CellValue valueOfRecords(QByteArrayView records);
    quint16 xfForNewCell(const Sheet &s, int col) const;
    void keepValue(CellTable &t, int row, Cell &c, const CellValue &value);

    // NumberFormat.cpp
    const FormatCache &formats() const;
    static FormatKind formatKind(const QString &format);
    QString shownAs(const CellValue &v, quint16 xf) const;
    static QString elapsedText(double days, const QString &format);
    QString shownText(const CellValue &v, quint16 xf) const;
    QByteArrayView shownUtf8(const CellView &c, QByteArray &scratch) const;
    std::vector<QByteArray> xfRecords() const;
    quint16 textXfFor(quint16 xf);

    // SheetView.cpp
    static QByteArray window2Data(bool selected);

    // ColumnFit.cpp
    std::vector<double> fontScales() const;
    double cellWidth(const CellView &c, const std::vector<FormatKind> &kinds,
                     const std::vector<quint16> &stringWidths) const;
    int sharedStringWidth(quint32 index) const;
    const std::vector<quint16> &sharedStringWidths() const;
    QString cellDisplayText(const CellView &c) const;
    quint16 defaultColumnWidth(const Sheet &s) const;

    // The Workbook stream as read, in the clear: the row blocks and shared strings that nothing
    // changed are kept in it, and written back from it.
    QByteArray m_stream;
    std::vector<Record> m_globals;
    std::vector<Sheet> m_sheets;
    SharedStrings m_strings;
    // The other streams and storages, as the next save writes them but for their encryption: those
    // the format encrypts are kept here in the clear.
    CompoundFile m_container;
    QString m_readEncryption;
    std::optional<BlockKeys> m_readKeys; // those the file was opened with
    // What the file's `encryption` stream held, in the clear: its document properties, as a rule.
    std::vector<SummaryEntry> m_encryptedSummary;
    int m_activeSheet = 0;
    mutable FormatCache m_formats;
    mutable std::vector<quint16> m_sstWidths; // by shared string, for the column fit
};

} // namespace gestione::xls
