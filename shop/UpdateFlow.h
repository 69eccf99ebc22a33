#pragma once

#include <QCoroTask>
#include <QString>

class FtpClient;
class ShopCoordinator;
struct ServerSettings;

// The program's own update: a newer installer on the FTP service offered, downloaded with the
// view's progress window, and kept to be started once the program's window has closed.
class UpdateFlow {
public:
    // Works with the FTP client `ftp` on the servers `servers` say; the installers arrive in
    // `updateDir` (with a trailing separator).
    UpdateFlow(ShopCoordinator& shop, FtpClient& ftp, const ServerSettings& servers,
               QString updateDir);

    // Offers a newer installer found on the FTP service and downloads it; nothing for a view
    // without a progress window. A check that fails or is stopped is told in one notice and ends
    // nothing.
    QCoro::Task<void> check();
    // The installer a download left, to start once the program's window has closed; empty when
    // none did.
    const QString& pendingInstaller() const noexcept { return m_pendingInstaller; }

private:
    ShopCoordinator& m_shop;
    FtpClient& m_ftp;
    const ServerSettings& m_servers;
    QString m_updateDir;
    QString m_pendingInstaller;
};
