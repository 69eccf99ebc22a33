#include "app/TFMain.h"
#include "data/ProgramValues.h"
#include "update/UpdateCheck.h"

void TFMain::CheckForUpdate() {
    UpdateCheck(FTP, m_updateProgress, m_servers.ftpUpdatePort, UpdateDir,
                m_servers.updatePublicKey)
        .CheckForUpdate();
}

void TFMain::DisconnectFtp() noexcept {
    try {
        if (FTP.Connected())
            FTP.Disconnect();
    } catch (const std::exception&) {
        // Going away: a connection that cannot say goodbye is dropped all the same.
    }
}
