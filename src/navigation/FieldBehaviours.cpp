/*
 * Supplies the shared control behaviours. The clock formats the current time with the display
 * locale on each one-second tick. The rest are helper objects (a key filter, a validator, a close
 * filter) made children of the control they serve and attached by the free functions at the end.
 */
#include "FieldBehaviours.h"

#include "ItalianLanguage.h"

#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QValidator>

namespace gestione::fields {

QString clockTimeFormat(const QLocale &locale)
{
    const QString longForm = locale.timeFormat(QLocale::LongFormat);
    // Drop the time-zone field 't' (outside quoted literals) and the blanks
    // that separated it.
    QString out;
    // Single quotes toggle literal mode, so a 't' inside quoted text is kept. For example,
    // "HH:mm:ss t" becomes "HH:mm:ss ", then "HH:mm:ss" after trimming.
    bool quoted = false;
    for (QChar c : longForm) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (!quoted && c == QLatin1Char('t'))
            continue;
        out += c;
    }
    return out.trimmed();
}

// The label is the parent, so the clock is deleted with the label it writes to.
Clock::Clock(QTimer *timer, QLabel *label, ClockText text)
    : QObject(label)
    , m_label(label)
    , m_text(std::move(text))
    , m_locale(ItalianLanguage::displayLocale())
    , m_now([] { return QDateTime::currentDateTime(); })
{
    timer->setInterval(1000);
    connect(timer, &QTimer::timeout, this, &Clock::tick);
    timer->start();
}

QString Clock::textAt(const QDateTime &when) const
{
    // Empty formats in ClockText fall back to the locale each time, so setLocale() changes them
    // from the next tick.
    const QString timeFormat = m_text.timeFormat.isEmpty() ? clockTimeFormat(m_locale) : m_text.timeFormat;
    const QString dateFormat
        = m_text.dateFormat.isEmpty() ? m_locale.dateFormat(QLocale::ShortFormat) : m_text.dateFormat;
    return m_text.before + m_locale.toString(when.time(), timeFormat) + m_text.between
        + m_locale.toString(when.date(), dateFormat);
}

void Clock::tick()
{
    m_label->setText(textAt(m_now()));
}

namespace {

class DigitsCommaFilter : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *e) override
    {
        // Returning true swallows the key press, so the field never sees it.
        if (e->type() == QEvent::KeyPress && swallows(*static_cast<QKeyEvent *>(e)))
            return true;
        return QObject::eventFilter(watched, e);
    }

private:
    static bool swallows(const QKeyEvent &key)
    {
        if (key.key() == Qt::Key_Backspace)
            return false;
        // Shortcuts, not characters (X11 sends Ctrl+V as "\x16", QTest as "v").
        if (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
            return false;
        const QString text = key.text();
        if (text.isEmpty())
            return false;
        // One bad character refuses the whole key. For example, the text "1a" is swallowed even
        // though '1' alone would pass.
        for (QChar c : text) {
            // Control codes (Tab, Return, Escape, Delete) type nothing.
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                continue;
            // ASCII digits only: QChar::isDigit also takes other scripts' digits.
            const bool allowed = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char(',');
            if (!allowed)
                return true;
        }
        return false;
    }
};

class UpperCaseValidator : public QValidator
{
public:
    using QValidator::QValidator;

    State validate(QString &input, int &pos) const override
    {
        const QString upper = input.toUpper();
        if (upper != input) {
            // Upper-casing can lengthen the text ("ß" gives "SS"): keep the
            // caret after the same characters.
            pos = input.left(pos).toUpper().size();
            input = upper;
        }
        return Acceptable;
    }
};

class CloseRefusal : public QObject
{
public:
    CloseRefusal(QWidget *window, std::function<void()> instead)
        : QObject(window)
        , m_instead(std::move(instead))
    { }

    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (e->type() == QEvent::Close) {
            // Ignoring the event stops the close; returning true keeps the window from handling it
            // at all.
            e->ignore();
            if (m_instead)
                m_instead();
            return true;
        }
        return QObject::eventFilter(watched, e);
    }

private:
    std::function<void()> m_instead;
};

} // namespace

void digitsAndComma(QLineEdit *edit)
{
    // The filter is a child of the edit and goes with it; nothing removes it sooner.
    edit->installEventFilter(new DigitsCommaFilter(edit));
}

void digitsAndComma(QComboBox *combo)
{
    // Keys reach the combo first and it hands them to its line edit.
    combo->installEventFilter(new DigitsCommaFilter(combo));
}

void upperCase(QLineEdit *edit)
{
    edit->setValidator(new UpperCaseValidator(edit));
}

void upperCase(QComboBox *combo)
{
    Q_ASSERT(combo->isEditable());
    // A combo's validator applies to its line edit, which exists only when the combo is editable.
    combo->setValidator(new UpperCaseValidator(combo));
}

void refuseClose(QWidget *window, std::function<void()> instead)
{
    window->installEventFilter(new CloseRefusal(window, std::move(instead)));
}

} // namespace gestione::fields
