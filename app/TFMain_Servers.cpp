#include "app/TFMain.h"
#include "forms/ServerSettingsDialog.h"

// Opens the server settings dialog on `SettingsIni` and returns its answer.
QCoro::Task<bool> TFMain::askServerSettings() {
    return TFImpostazioniServer::Ask(*SettingsIni);
}
