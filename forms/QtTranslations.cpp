/*
 * Loads Qt's Italian catalogue from Qt's translations folder into a translator owned by the
 * application and installs it; when loading fails, it frees the translator and logs the path
 * instead.
 */
#include "forms/QtTranslations.h"

#include "data/ErrorLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

using namespace Qt::StringLiterals;

void InstallQtTranslations(QCoreApplication& app) {
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto* translator = new QTranslator(&app);
    if (!translator->load(u"qtbase_it"_s, folder)) {
        delete translator;
        WriteErrorLog(
            u"Traduzioni italiane di Qt non trovate ("_s +
            QDir(folder).filePath(u"qtbase_it.qm"_s) +
            u", pacchetto qt6-translations-l10n): le finestre di Qt restano in inglese"_s);
        return;
    }
    QCoreApplication::installTranslator(translator);
}
