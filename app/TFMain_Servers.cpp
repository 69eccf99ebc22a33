#include "app/TFMain.h"
#include "forms/ServerSettingsDialog.h"

void TFMain::BtnImpostazioniServerClick() {
    m_session.editServerSettings();
}

bool TFMain::askServerSettings() {
    return TFImpostazioniServer::Execute(*SettingsIni);
}
