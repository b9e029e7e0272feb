#pragma once

// Shared by the start-up tests: a dialog seam that records, and workbooks read straight from disk.
#include "StartupDialogs.h"
#include "XlsWorkbook.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QStringList>

#include <memory>
#include <optional>

struct RecordingDialogs : gestione::StartupDialogs
{
    static inline const QString Cancel = QStringLiteral("<annulla>");
    struct Shown
    {
        QString title, text;
        Icon icon;
    };
    std::vector<Shown> messages;
    QStringList prompts;
    QStringList answers; // what the operator types, in turn; Cancel ends the list

    void message(const QString &title, const QString &text, Icon icon) override
    {
        messages.push_back({title, text, icon});
    }
    std::optional<QString> askPassword(const QString &, const QString &prompt) override
    {
        prompts << prompt;
        if (answers.isEmpty() || answers.front() == Cancel)
            return std::nullopt;
        return answers.takeFirst();
    }
};

inline QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline std::unique_ptr<gestione::xls::Workbook> loadFile(const QString &path,
                                                         const QString &password = QStringLiteral("Mivo7315"))
{
    gestione::xls::Error e;
    return gestione::xls::Workbook::load(fileBytes(path), password, &e);
}

// Every cell of every sheet as the office sees it, with its number format: "Sheet!R1C1" -> "text|format".
inline QMap<QString, QString> snapshot(const gestione::xls::Workbook &book)
{
    QMap<QString, QString> cells;
    for (int s = 0; s < book.sheetCount(); ++s) {
        if (!book.isWorksheet(s))
            continue;
        for (int r = 0; r <= book.lastUsedRow(s); ++r) {
            for (int c = 0; c <= book.lastUsedColumn(s); ++c) {
                const QString text = book.displayText(s, r, c);
                if (!text.isEmpty())
                    cells.insert(QStringLiteral("%1!R%2C%3").arg(book.sheetName(s)).arg(r + 1).arg(c + 1),
                                 text + QLatin1Char('|') + book.cellNumberFormat(s, r, c));
            }
        }
    }
    return cells;
}

// What is in a folder, hidden files included.
inline QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}
