/*
 * Chooses the display locale and loads Qt's Italian texts. install() sets the default locale
 * before loading the translation, so the formats apply even when loading fails.
 */
#include "ItalianLanguage.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace gestione {

QLocale ItalianLanguage::displayLocale(const QLocale &system)
{
    if (system.language() == QLocale::C)
        return QLocale(QLocale::Italian, QLocale::Italy);
    return system;
}

bool ItalianLanguage::install(QCoreApplication *app)
{
    QLocale::setDefault(displayLocale());
    auto *translator = new QTranslator(app);
    if (!translator->load(QLocale(QLocale::Italian, QLocale::Italy), QStringLiteral("qtbase"),
                          QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        // A translator that failed to load is deleted at once.
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

} // namespace gestione
