/*
 * Runs the start-up update check only when the view has a progress window, and keeps any installer
 * its download left, even when the check throws, before rethrowing.
 */
#include "shop/UpdateFlow.h"

#include "data/ServerSettings.h"
#include "shop/ShopCoordinator.h"
#include "shop/ShopView.h"
#include "update/UpdateCheck.h"

#include <exception>
#include <utility>

UpdateFlow::UpdateFlow(ShopCoordinator& shop, FtpClient& ftp, const ServerSettings& servers,
                       QString updateDir)
    : m_shop(shop), m_ftp(ftp), m_servers(servers), m_updateDir(std::move(updateDir)) {}

QCoro::Task<void> UpdateFlow::check() {
    UpdateProgress* const progress = m_shop.view().updateProgress();
    // No progress window means no check, and the pending installer stays as it was.
    if (!progress)
        co_return;
    UpdateCheck check(m_shop.notices(), m_ftp, *progress, m_servers.ftpUpdatePort, m_updateDir,
                      m_servers.updatePublicKey);
    // An installer the download left stays to be started, whatever the check does after it.
    std::exception_ptr failure;
    try {
        co_await check.CheckAtStart();
    } catch (...) {
        failure = std::current_exception();
    }
    // An empty result keeps any earlier pending installer.
    if (!check.DownloadedInstaller().isEmpty())
        m_pendingInstaller = check.DownloadedInstaller();
    if (failure)
        std::rethrow_exception(failure);
}
