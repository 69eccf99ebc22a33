#include "app/TFMain.h"
#include "forms/ServerSettingsDialog.h"

QCoro::Task<void> TFMain::BtnImpostazioniServerClick() {
    return m_session.editServerSettings();
}

QCoro::Task<bool> TFMain::askServerSettings() {
    return TFImpostazioniServer::Ask(*SettingsIni);
}
