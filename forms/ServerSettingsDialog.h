#pragma once

#include "forms/BaseWindow.h"
#include "forms/WaitWindow.h"
#include "shop/ServerSetup.h"

#include <QCoroTask>

class QLineEdit;
class QPushButton;

// "Impostazioni server": where the central and the depot database and the FTP service are. Its
// work is ServerSetup's; the dialog shows the fields and puts the cursor in the box refused. Tests
// find its boxes and buttons by their object names.
class TFImpostazioniServer : public TFormZub {
    Q_OBJECT

public:
    // On the settings `settings`, which outlive the dialog.
    explicit TFImpostazioniServer(TIni& settings, QWidget* parent = nullptr);

    // Opens the dialog over the active window, modal and awaited. True when the user saved.
    static QCoro::Task<bool> Ask(TIni& settings);

private Q_SLOTS:
    QCoro::Task<void> BtnProvaClick();
    QCoro::Task<void> BtnSalvaClick();

private:
    ServerFields Fields() const;
    void FocusInvalid();

    QLineEdit* const EditCentralHost;
    QLineEdit* const EditCentralDatabase;
    QLineEdit* const EditDepotHost;
    QLineEdit* const EditDepotDatabase;
    QLineEdit* const EditFtpHost;
    QLineEdit* const EditFtpPort;
    QPushButton* const BtnProva;
    QPushButton* const BtnSalva;
    QPushButton* const BtnAnnulla;

    // The tests' waits that last offer their stop in the wait window.
    WaitStopOffer m_waits;
    ServerSetup m_setup;
};
