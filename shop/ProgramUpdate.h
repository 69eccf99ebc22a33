#pragma once

#include "update/UpdateProgress.h"

#include <QString>

class NoticeSink;

// The program's update as the windows take part in it: the progress window that the update check
// drives (UpdateProgress, which forms/ implements), the folder the installers arrive in, and the
// start of the installer a download left once the program's window has closed. The check itself
// runs in the shop session, after the sign-in at the start.
namespace ProgramUpdate {

// Makes the folder "Update" in `programDir` (with a trailing separator) the one the installers
// arrive in (UpdateDir), creating it when missing, and deletes from it the installers that have
// run or would install nothing newer.
void PrepareFolder(const QString& programDir);

// Starts the installer a download left (PendingInstaller), when there is one, without waiting
// for it: it installs over the program in `programDir`. A start that fails is told in a stock box
// of `notices`.
void StartPending(const QString& programDir, NoticeSink& notices);

} // namespace ProgramUpdate
