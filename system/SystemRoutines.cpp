/*
 * Implements the small file and system routines on top of Qt's file classes, with Windows and
 * POSIX branches only for the user name, the system settings path and the marking of open
 * descriptors. PrepareStationIni relies on CopyFileTo to seed a missing workstation file, and
 * SystemSettingsPath builds its Windows name from ExeBaseName. The routines keep no state: each
 * call reads the file system or the environment as it is at that moment.
 */
#include "system/SystemRoutines.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#ifdef Q_OS_WIN
#include <array>
#include <lmcons.h>
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

bool CopyFileTo(const QString& source, const QString& target, bool failIfExists) {
    // The target is made absolute before the folder check, so a relative name is tested against
    // the current folder; e.g. target "backup", an existing folder, and source "a/x.Ini" give
    // "<current folder>/backup/x.Ini".
    QString destination = QFileInfo(target).absoluteFilePath();
    if (QFileInfo(destination).isDir())
        destination = QDir(destination).filePath(QFileInfo(source).fileName());
    if (!QFileInfo(source).isFile())
        return false;
    // QFile::copy refuses to overwrite, so when replacing is allowed the old file is removed
    // first; a removal that fails also ends in false.
    if (QFileInfo::exists(destination) && (failIfExists || !QFile::remove(destination)))
        return false;
    if (!QFile::copy(source, destination))
        return false;
    // The time is set after the copy, through a handle opened for writing; if that open fails the
    // copy still counts as made, with whatever time it got.
    QFile copy(destination);
    if (copy.open(QIODevice::ReadWrite))
        copy.setFileTime(QFileInfo(source).lastModified(), QFileDevice::FileModificationTime);
    return true;
}

bool DeleteToRecycleBin(const QString& path) {
    return QFile::moveToTrash(path);
}

QString ExeBaseName() {
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

QString SystemSettingsPath() {
    // Testing "is set" rather than "is empty" lets an empty variable return an empty path, the
    // case the header calls "there is none".
    if (qEnvironmentVariableIsSet("QUELLAN_SYSTEM_SETTINGS"))
        return qEnvironmentVariable("QUELLAN_SYSTEM_SETTINGS");
#ifdef Q_OS_WIN
    return QDir(QCoreApplication::applicationDirPath()).filePath(ExeBaseName() + u".Ini"_s);
#else
    return u"/etc/travilo-quellan-shop/Travilo_QuellanShop.Ini"_s;
#endif
}

void KeepOpenFilesFromChildren() {
#ifndef Q_OS_WIN
    // /proc/self/fd lists the process's open descriptors; where it cannot be opened, nothing is
    // marked.
    DIR* const open = ::opendir("/proc/self/fd");
    if (!open)
        return;
    const int own = ::dirfd(open);
    while (const dirent* entry = ::readdir(open)) {
        bool number = false;
        const int fd = QByteArray(entry->d_name).toInt(&number);
        // "." and ".." fail the number parse; 0 to 2 stay inheritable for the standard streams;
        // the listing's own descriptor is skipped because closedir closes it.
        if (!number || fd <= STDERR_FILENO || fd == own)
            continue;
        const int flags = ::fcntl(fd, F_GETFD);
        // A descriptor closed since it was listed makes F_GETFD fail and is skipped; one already
        // marked is left untouched.
        if (flags >= 0 && (flags & FD_CLOEXEC) == 0)
            ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
    ::closedir(open);
#endif
}

QString LocalComputerName() {
    return QSysInfo::machineHostName();
}

QString WindowsUserName() {
#ifdef Q_OS_WIN
    std::array<wchar_t, UNLEN + 1> buffer{};
    auto size = static_cast<DWORD>(buffer.size());
    if (!GetUserNameW(buffer.data(), &size))
        return {};
    // The size counts the terminating zero.
    return QString::fromWCharArray(buffer.data(), static_cast<qsizetype>(size) - 1);
#else
    // The entry of the effective user; with no entry the name is empty.
    const passwd* entry = getpwuid(geteuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
#endif
}

QString PrepareStationIni(const QString& folder, const QString& baseName, const QString& terminal) {
    const QDir dir(folder);
    const QString path = dir.filePath(baseName + u"_LCN_"_s + terminal + u".Ini"_s);
    // An existing workstation file is returned as it is, whatever the other files hold.
    if (QFileInfo::exists(path))
        return path;
    // The name filter ignores case, as the file names of the system this program comes from do;
    // on equal times the file listed first stays.
    const QFileInfoList others = dir.entryInfoList(
        {baseName + u"_LCN_*.Ini"_s}, QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    // Strict ">" keeps the first listed file on equal times; e.g. A written two hours ago and B
    // one hour ago picks B.
    const QFileInfo* newest = nullptr;
    for (const QFileInfo& other : others) {
        if (!newest || other.lastModified() > newest->lastModified())
            newest = &other;
    }
    // With no other workstation file the path is still returned, although nothing exists there.
    if (newest)
        CopyFileTo(newest->filePath(), path, false);
    return path;
}
