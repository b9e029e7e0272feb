#pragma once

// Typing into widgets as an operator would, for the window tests.

#include <QWidget>
#include <QtTest>

namespace gestione::test {

// Types text key by key. QTest::keyClicks aborts on non-ASCII characters, so those go as a key event
// carrying the text.
inline void type(QWidget *w, const QString &text)
{
    for (QChar c : text) {
        if (c.unicode() < 0x80)
            QTest::keyClick(w, c.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), {});
    }
}

} // namespace gestione::test
