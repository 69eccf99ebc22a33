#pragma once

#include <QString>

// Small file and system routines of the base window and the self-update.

// Copies the file `source` to `target`, which is first made absolute against the current folder;
// when it names an existing folder, the copy keeps the source's file name inside that folder. An
// existing target is refused when `failIfExists` is set and replaced otherwise. The copy keeps the
// source's last-write time, as the system copy does. True when the copy was made.
bool CopyFileTo(const QString& source, const QString& target, bool failIfExists);

// Moves the file or folder at `path` to the user's recycle bin, without asking and without a
// progress window. True when it is gone from its place.
bool DeleteToRecycleBin(const QString& path);

// The file name of the running program without its extension.
QString ExeBaseName();

// The settings file an administrator fills once for every user of the machine, read for each key
// the user's own settings file lacks: /etc/travilo-quellan-shop/Travilo_QuellanShop.Ini, or on
// Windows the settings file beside the program, which there is also the user's own. The
// environment variable QUELLAN_SYSTEM_SETTINGS, when set, names another file instead (tests, a
// second installation); set and empty, there is none.
QString SystemSettingsPath();

// Marks every file the process holds open, but its standard input, output and error, to be closed
// in the programs it starts: a picture viewer started for the user must not keep the databases'
// files (which the embedded engine opens without that mark) or the servers' connections open
// after the program has ended. Does nothing where programs inherit no files so.
void KeepOpenFilesFromChildren();

// The computer's network name; empty when the system cannot tell it.
QString LocalComputerName();

// The name the user signed in with; empty when the system cannot tell it.
QString WindowsUserName();

// The settings file of the workstation `terminal`: `folder`, then `baseName` + "_LCN_" + `terminal`
// + ".Ini". A workstation that has none yet starts with a copy of the most recently written file of
// the other workstations, so that a new computer inherits the settings in use; a failed copy is
// ignored and leaves the file missing. Returns the file's full path.
QString PrepareStationIni(const QString& folder, const QString& baseName, const QString& terminal);
