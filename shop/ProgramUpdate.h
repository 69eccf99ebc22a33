#pragma once

#include "update/UpdateProgress.h"

#include <QString>

class NoticeSink;

// The program's update as the windows take part in it: the progress window that the update check
// drives (UpdateProgress, which forms/ implements), the folder the installers arrive in, and the
// start of the installer a download left once the program's window has closed. The check itself
// runs in the shop session, after the sign-in at the start, which keeps the installer it left.
namespace ProgramUpdate {

// The folder "Update" in `programDir` (both with a trailing separator): where the installers
// arrive.
QString Folder(const QString& programDir);

// Creates `updateDir` when missing, and deletes from it the installers that have run or would
// install nothing newer.
void PrepareFolder(const QString& updateDir);

// Starts `installer`, the one a download left, when there is one, without waiting for it: it
// installs over the program in `programDir`. A start that fails is told in a stock box of
// `notices`.
void StartPending(const QString& installer, const QString& programDir, NoticeSink& notices);

} // namespace ProgramUpdate
