#pragma once

// Behaviours that several screens give to their controls. Each is written
// once here and attached to a control; the helper objects are children of
// the control they serve, so they live and die with it.

#include <QDateTime>
#include <QLocale>
#include <QObject>
#include <QString>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QTimer;
class QWidget;

namespace gestione::fields {

// The literals and formats of a screen's clock text:
// before + time + between + date.
struct ClockText
{
    QString before = QStringLiteral("Ore...");
    QString between = QStringLiteral("   del   ");
    // Qt date/time format strings; empty means the defaults of clockTimeFormat
    // and the locale's short date.
    QString timeFormat;
    QString dateFormat;
};

// The locale's time format with seconds and without the time zone (the long
// form minus its zone): a once-a-second clock must show the seconds, and
// many short forms (it_IT "HH:mm") have none.
QString clockTimeFormat(const QLocale &locale);

// Writes the clock text into a label on every tick of a timer. The timer is
// the screen's own (`Timer2`): it gets a 1000 ms interval and is started; as a
// plain timer it keeps running while the window is hidden. Until the first
// tick the label keeps its own text. Its formats are those of
// ItalianLanguage::displayLocale().
class Clock : public QObject
{
    Q_OBJECT
public:
    Clock(QTimer *timer, QLabel *label, ClockText text = {});

    // Where the current time comes from (tests put a fake clock here).
    void setNow(std::function<QDateTime()> now) { m_now = std::move(now); }
    void setLocale(const QLocale &locale) { m_locale = locale; }

    QString textAt(const QDateTime &when) const;

public slots:
    void tick();

private:
    QLabel *m_label;
    ClockText m_text;
    QLocale m_locale;
    std::function<QDateTime()> m_now;
};

// Numeric key filter: of the typed characters only "0123456789," and
// Backspace pass. Keys that type nothing (arrows, Delete, Home, Tab, Return,
// Escape) and Ctrl/Alt/Meta combinations (copy, paste, access keys) are not
// characters and pass untouched. Pasted text is not filtered.
void digitsAndComma(QLineEdit *edit);
void digitsAndComma(QComboBox *combo);

// Upper-casing on every change (typing, paste, or a text set by code): the
// whole text becomes upper case, accented letters included, and the caret
// stays where the change left it. Text already in the field when this is
// attached stays as it is until the next change.
void upperCase(QLineEdit *edit);
void upperCase(QComboBox *combo); // the combo must be editable

// The window refuses its close request (close box, Alt+F4, close()), silently; `instead`, when
// given, runs in its place.
void refuseClose(QWidget *window, std::function<void()> instead = {});

} // namespace gestione::fields
