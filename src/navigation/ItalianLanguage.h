#pragma once

#include <QLocale>

class QCoreApplication;
class QTranslator;

namespace gestione {

// The program speaks Italian whatever the system's language: Qt's own texts (the buttons of
// message boxes, the context menu of a text field) from Qt's Italian translations, and dates,
// times and numbers in the system's formats, or in Italy's when the system has none of its own.
class ItalianLanguage
{
public:
    // The system's locale; Italian (Italy) when the system has none (C or POSIX).
    static QLocale displayLocale(const QLocale &system = QLocale::system());

    // Makes displayLocale() the default locale and installs Qt's Italian translation into `app`.
    // The translator is a child of `app`. False when the translation could not be loaded (Qt's
    // texts then stay English).
    static bool install(QCoreApplication *app);
};

} // namespace gestione
