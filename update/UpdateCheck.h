#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QString>

#include <functional>
#include <optional>

class FtpClient;
class NoticeSink;
class UpdateProgress;
namespace Waiting {
class Observer;
}

// The self-update: looks in the FTP service's program folder for an installer of a newer
// version, asks, downloads it with progress and a stop button, and leaves it (DownloadedInstaller)
// for the program to start once its window has closed (StartInstaller). Its waits that last are
// told to the FTP client's wait observer.
//
// It shares the program's one FTP client with the picture viewer: it moves it to the update port
// and leaves it there, connected, when nothing is offered.
class UpdateCheck {
public:
    // The folder on the server that holds the installers.
    static const QString Folder;

    // `updateDir` (with a trailing separator) receives the installer. With `publicKey` (an Ed25519
    // public key in base64, the settings' UpdatePublicKey) an installer counts only with a
    // signature "<installer>.sig" beside it on the server that this key verifies.
    UpdateCheck(NoticeSink& notices, FtpClient& ftp, UpdateProgress& progress, int updatePort,
                QString updateDir, QString publicKey = {});

    // Runs the whole check. A failure of the server (connection, login, folder, listing, size)
    // leaves it as an exception for the program's error handler. An installer whose size the
    // server does not give, that would not fit on the disk, or (with a key) that has no signature
    // is not offered: the user is told why, and the start-up goes on. A download that does not
    // end with a whole installer that passes the signature and CheckInstaller has been explained
    // to the user and deleted, and ends with SilentAbort: the start-up goes no further.
    QCoro::Task<void> CheckForUpdate();
    // The check as the start runs it, before the first search: a check that fails (the server is
    // out of reach, does not answer, refuses) or that the user stops is told in one notice in
    // Italian, and the start goes on. A download that did not end with an installer ends with
    // SilentAbort as above, and so does the program's closing.
    QCoro::Task<void> CheckAtStart();

    // The installer last looked at on the server, and the size the server gave for it.
    const QString& UpdateFileName() const { return m_fileName; }
    qint64 UpdateFileSize() const { return m_fileSize; }
    bool Downloading() const { return m_downloading; }
    // The installer that a download left whole and checked, to start once the program's window
    // has closed; empty when none did.
    const QString& DownloadedInstaller() const { return m_installer; }

private:
    enum class Outcome { Complete, Stopped, Failed };

    QCoro::Task<QByteArray> fetchSignature();
    QCoro::Task<void> download(QString version, QByteArray signature);
    QCoro::Task<Outcome> transfer(QString target);
    bool verified(const QString& target, const QString& version, const QByteArray& signature) const;
    void FTPWork(qint64 workCount);

    NoticeSink& m_notices;
    FtpClient& m_ftp;
    UpdateProgress& m_progress;
    int m_updatePort;
    QString m_updateDir;
    QString m_publicKey;
    QString m_fileName;
    qint64 m_fileSize = 0;
    QString m_installer;
    bool m_downloading = false;
    QElapsedTimer m_clock;
    quint32 m_lastEstimate = 0;
};

// What stands against running the downloaded `installer`, which its name says is `version`, in
// Italian; nothing when it may run. The installer checks itself without installing (its
// "--check": it is whole, its checksum holds, this machine has the libraries the new program
// needs) and tells its version, which must be `version`. Its own explanation is what the user
// reads, while the program still has a window to show it. It is made executable for that. While
// it checks, the window keeps working and the user may stop the check (the wait's stop, or
// `stopRequested` once it says so), which refuses it too; a check that lasts is told to `waits`.
// The Windows installer comes from another tool and has no such check: there nothing stands
// against it.
QCoro::Task<std::optional<QString>> CheckInstaller(QString installer, QString version,
                                                   std::function<bool()> stopRequested = {},
                                                   Waiting::Observer* waits = nullptr);

// Deletes from `updateDir` the installers of this version and older ones: they have run, or they
// would install nothing newer. A newer one stays, to be offered again or run once more.
void RemoveRunInstallers(const QString& updateDir);

// Starts `installer` (a DownloadedInstaller) without waiting for it, once the program's window has
// closed. An installer for this system's own kind is made executable first and told the
// program's folder `programDir`, which it installs over.
void StartInstaller(const QString& installer, const QString& programDir, NoticeSink& notices);
