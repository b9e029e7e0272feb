#pragma once

#include "BiffRecords.h"
#include "CellAddress.h"
#include "CellValue.h"
#include "CompoundFile.h"
#include "SharedStrings.h"
#include "XlsError.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <algorithm>
#include <array>
#include <memory>
#include <utility>
#include <vector>

class QIODevice;

namespace gestione::xls {

// A record kept as it was read, or a slot where records rebuilt at save time go.
struct Record
{
    enum class Slot : quint8 { None, BoundSheets, Sst, ExtSst, Index, ColInfo, Dimensions, Cells };
    quint16 type = 0;
    Slot slot = Slot::None;
    bool nested = false;        // inside an embedded chart's own BOF..EOF
    QByteArray data;            // with the data of the CONTINUE records that followed it
    std::vector<quint16> parts; // the sizes it was read in when it had CONTINUE records, else empty

    static Record of(quint16 type, const QByteArray &data)
    {
        return Record{type, Slot::None, false, data, {}};
    }
    static Record slotFor(Slot slot) { return Record{0, slot, false, {}, {}}; }
    bool isTop(quint16 t) const { return slot == Slot::None && !nested && type == t; }
};

// One cell, kept small (12 bytes): a workbook may hold a million of them.
struct Cell
{
    enum Kind : quint8 {
        Blank,    // the format only
        Rk,       // rk
        LabelSst, // stringIndex
        Number,   // numberIndex
        Raw,      // rawIndex: FORMULA with the records that follow it, BOOLERR, LABEL, RSTRING
    };
    quint16 col = 0;
    quint16 xf = 0;
    Kind kind = Blank;
    // What the kind keeps; the kind says which one is meant.
    union
    {
        quint32 rk = 0;      // the value in the RK form
        quint32 stringIndex; // into the shared strings
        quint32 numberIndex; // into Sheet::numbers
        quint32 rawIndex;    // into Sheet::rawSpans: whole records, headers included, in Sheet::raw
    };
};

// Where a Raw cell's records are in Sheet::raw.
struct RawSpan
{
    quint32 offset = 0;
    quint32 length = 0;
};

struct Row
{
    quint16 index = 0;
    bool hasRecord = false;
    std::array<char, 16> record{}; // the ROW record data as read
    std::vector<Cell> cells;       // sorted by column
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
    std::vector<Row> rows; // sorted by index
    std::array<ColumnInfo, 256> columns{};
    QByteArray raw; // bytes of Raw cells
    std::vector<RawSpan> rawSpans;
    std::vector<double> numbers; // values of Number cells

    // The value of an Rk or Number cell.
    double number(const Cell &c) const;
    // The row with that index, made when there is none. A reader going row after row passes where
    // the last one was, which is nearly always it or the one after it.
    Row &rowAt(quint16 index, size_t *hint = nullptr);
    QByteArrayView rawRecords(const Cell &c) const
    {
        const RawSpan &r = rawSpans[c.rawIndex];
        return QByteArrayView(raw.constData() + r.offset, r.length);
    }
    // Keeps the records of a new Raw cell.
    quint32 addRaw(QByteArrayView records)
    {
        rawSpans.push_back(RawSpan{quint32(raw.size()), quint32(records.size())});
        raw.append(records.constData(), records.size());
        return quint32(rawSpans.size() - 1);
    }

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
    // The cell as the office sees it: dates as dd/mm/yyyy, percentages with %, other values as toText().
    QString displayText(int sheet, int row, int col) const;
    // Calls f(row, col, shown) for each stored cell of the sheet, row by row and columns in order,
    // with what displayText() shows (in a buffer that the next cell reuses): a walk over a whole
    // sheet without looking every address up nor a new string for every cell.
    template<typename F>
    void forEachCell(int sheet, F &&f) const
    {
        if (!isWorksheet(sheet))
            return;
        const Sheet &s = m_sheets[size_t(sheet)];
        QString shown;
        for (const Row &r : s.rows) {
            for (const Cell &c : r.cells) {
                shownTextInto(s, c, shown);
                f(int(r.index), int(c.col), std::as_const(shown));
            }
        }
    }
    bool uses1904Dates() const;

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
    enum class FormatKind : quint8 { Plain, Date, DateTime, Time, Percent };
    struct FormatCache
    {
        bool valid = false;
        bool date1904 = false;
        std::vector<QString> formats; // by XF index
        std::vector<FormatKind> kinds;
    };

    // XlsWorkbook.cpp
    const Cell *findCell(const Sheet &s, int row, int col) const;
    CellValue cellValue(const Sheet &s, const Cell &c) const;
    CellValue rawCellValue(const Sheet &s, const Cell &c) const;
    quint16 xfForNewCell(const Sheet &s, int col) const;

    // NumberFormat.cpp
    const FormatCache &formats() const;
    static FormatKind formatKind(const QString &format);
    QString shownAs(const CellValue &v, FormatKind kind) const;
    QString shownText(const CellValue &v, quint16 xf) const;
    void shownTextInto(const Sheet &s, const Cell &c, QString &out) const;
    std::vector<QByteArray> xfRecords() const;
    quint16 textXfFor(quint16 xf);

    // SheetView.cpp
    static QByteArray window2Data(bool selected);

    // ColumnFit.cpp
    std::vector<double> fontScales() const;
    double cellWidth(const Sheet &s, const Cell &c, const std::vector<FormatKind> &kinds,
                     const std::vector<quint16> &stringWidths) const;
    int sharedStringWidth(quint32 index) const;
    const std::vector<quint16> &sharedStringWidths() const;
    QString cellDisplayText(const Sheet &s, const Cell &c) const;
    quint16 defaultColumnWidth(const Sheet &s) const;

    std::vector<Record> m_globals;
    std::vector<Sheet> m_sheets;
    SharedStrings m_strings;
    CompoundFile m_container;
    QString m_readEncryption;
    int m_activeSheet = 0;
    mutable FormatCache m_formats;
    mutable std::vector<quint16> m_sstWidths; // by shared string, for the column fit
};

} // namespace gestione::xls
