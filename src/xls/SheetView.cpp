// How the sheets are shown: which one is active and selected, and the frozen rows.
#include "BiffRecords.h"
#include "XlsWorkbook.h"

namespace gestione::xls {

// A sheet's WINDOW2 as Excel writes it for a new sheet; the selected one is also the one shown.
QByteArray Workbook::window2Data(bool selected)
{
    return u16s({selected ? 0x06B6 : 0x00B6, 0, 0, 0x40, 0, 0, 0, 0, 0});
}

void Workbook::selectSheet(int index)
{
    if (index < 0 || index >= sheetCount())
        return;
    m_activeSheet = index;
    for (Record &g : m_globals) {
        if (g.isTop(rt::Window1) && g.data.size() >= 18) {
            char *d = g.data.data();
            set16(d + 10, quint16(index));
            if (get16(d + 12) > index)
                set16(d + 12, quint16(index));
            set16(d + 14, 1);
        }
    }
    for (int i = 0; i < sheetCount(); ++i) {
        Sheet &s = m_sheets[size_t(i)];
        auto w2 = s.find(rt::Window2);
        if (w2 == s.records.end() || w2->data.size() < 2)
            continue;
        quint16 flags = get16(w2->data.constData());
        const quint16 shown = window2::Selected | window2::Paged;
        flags = i == index ? (flags | shown) : (flags & ~shown);
        set16(w2->data.data(), flags);
    }
}

int Workbook::activeSheet() const
{
    return m_activeSheet;
}

void Workbook::freezeRows(int sheet, int rows)
{
    if (!isWorksheet(sheet) || rows < 1 || rows >= MaxRows)
        return;
    if (frozenRows(sheet) == rows)
        return; // already so: keep the operator's selection
    Sheet &s = m_sheets[size_t(sheet)];
    auto w2 = s.find(rt::Window2);
    if (w2 == s.records.end()) {
        auto eof = s.records.end() - 1;
        w2 = s.records.insert(eof, Record::of(rt::Window2, window2Data(sheet == m_activeSheet)));
    }
    if (w2->data.size() < 10)
        w2->data.resize(18, '\0');
    set16(w2->data.data(), get16(w2->data.constData()) | window2::Frozen | window2::FrozenNoSplit);

    // PANE and SELECTION follow WINDOW2 (after an optional PLV or SCL): replace them.
    auto at = w2 + 1;
    while (at != s.records.end() && (at->isTop(rt::Plv) || at->isTop(rt::Scl)))
        ++at;
    while (at != s.records.end() && (at->isTop(rt::Pane) || at->isTop(rt::Selection)))
        at = s.records.erase(at);
    QByteArray pane = u16s({0, rows, rows, 0});
    pane.append(char(2)); // the bottom pane is the active one
    pane.append(char(0));
    QByteArray top = byteList({3, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0});
    QByteArray bottom = byteList({2});
    bottom.append(u16s({rows, 0, 0, 1, rows, rows}));
    bottom.append(byteList({0, 0}));
    at = s.records.insert(at, Record::of(rt::Pane, pane));
    at = s.records.insert(at + 1, Record::of(rt::Selection, top));
    s.records.insert(at + 1, Record::of(rt::Selection, bottom));
}

int Workbook::frozenRows(int sheet) const
{
    if (!isWorksheet(sheet))
        return 0;
    const Sheet &s = m_sheets[size_t(sheet)];
    auto w2 = s.find(rt::Window2);
    if (w2 == s.records.end() || w2->data.size() < 2 || !(get16(w2->data.constData()) & window2::Frozen))
        return 0;
    auto pane = s.find(rt::Pane);
    if (pane == s.records.end() || pane->data.size() < 4)
        return 0;
    return get16(pane->data.constData() + 2);
}

} // namespace gestione::xls
