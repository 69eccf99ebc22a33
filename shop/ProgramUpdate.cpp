/*
 * Places the installers' folder under the program directory, empties it of spent installers, and
 * starts a pending installer only when a download left one.
 */
#include "shop/ProgramUpdate.h"

#include "update/UpdateCheck.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace ProgramUpdate {

QString Folder(const QString& programDir) {
    return programDir + u"Update/"_s;
}

void PrepareFolder(const QString& updateDir) {
    QDir().mkpath(updateDir);
    RemoveRunInstallers(updateDir);
}

void StartPending(const QString& installer, const QString& programDir, NoticeSink& notices) {
    if (!installer.isEmpty())
        StartInstaller(installer, programDir, notices);
}

} // namespace ProgramUpdate
