#pragma once

class QCoreApplication;

// Qt's own Italian texts, for what Qt draws itself: the file and print dialogs ("Cerca in",
// "Nome file"), the standard buttons ("Annulla", "Salva"), the editors' context menus. They come
// from the catalogue Qt installs beside itself (Debian's qt6-translations-l10n); the program
// speaks Italian whatever the system's language, so the Italian one is loaded always. Installed
// into `app`, which keeps it. Without the catalogue Qt's texts stay in English, and the error log
// says where it was looked for.
void InstallQtTranslations(QCoreApplication& app);
