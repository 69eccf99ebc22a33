#include "shop/ProgramUpdate.h"

#include "data/ProgramValues.h"
#include "update/UpdateCheck.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace ProgramUpdate {

void PrepareFolder(const QString& programDir) {
    UpdateDir = programDir + u"Update/"_s;
    QDir().mkpath(UpdateDir);
    RemoveRunInstallers(UpdateDir);
}

void StartPending(const QString& programDir, NoticeSink& notices) {
    if (!PendingInstaller.isEmpty())
        StartInstaller(PendingInstaller, programDir, notices);
}

} // namespace ProgramUpdate
