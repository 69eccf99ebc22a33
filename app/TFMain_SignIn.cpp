#include "app/TFMain.h"
#include "data/ErrorTranslation.h"
#include "data/Notices.h"
#include "forms/WaitWindow.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

const QString kCheckingCredentials = u"Verifica delle credenziali"_s;

} // namespace

void TFMain::TimerStartTimer() {
    TimerStart->stop();
    if (EditIDCliente->text().trimmed().isEmpty() || EditPassword->text().trimmed().isEmpty()) {
        EditIDCliente->setFocus();
        return;
    }
    bool accepted = false;
    {
        const WaitWindowScope wait(kCheckingCredentials);
        accepted = m_signIn.CheckCustomer(EditIDCliente->text(), EditPassword->text());
    }
    if (accepted) {
        PanelPassword->hide();
        PanelToolbar->show();
        PanelMain->show();
        QCoreApplication::processEvents();
    }
    // A failing check, or a download the user stopped, ends here: no search starts.
    CheckForUpdate();
    BtnRicercaClick();
}

void TFMain::BtnConfermaClick() {
    ShowWorkingLayout();
    BtnRicercaClick();
    SetFreeGiftColumnVisible(m_signIn.IdAgente() > 0);
}

bool TFMain::SignInCheck() {
    if (!m_serversApplied) {
        if (!ApplyServerSettings()) {
            ShowSignInLayout();
            return false;
        }
        LoadBrands();
    }
    EndReview();
    ShowListingTitle();
    QCoreApplication::processEvents();

    PostPendingGridEdit();

    SignIn::Outcome outcome;
    QString caption;
    {
        const WaitWindowScope wait(kCheckingCredentials);
        outcome = m_signIn.Check(EditIDCliente->text(), EditIdAgente->text(), EditPassword->text());
        if (outcome.accepted)
            caption = m_signIn.Caption();
    }
    if (outcome.emptyCustomerBox)
        EditIDCliente->clear();
    if (outcome.emptyAgentBox)
        EditIdAgente->clear();
    m_search.setCustomer(m_signIn.IdCliente());

    if (!outcome.accepted) {
        ShowWarning(outcome.warning);
        ShowSignInLayout();
        EditIDCliente->setFocus();
        return false;
    }
    setWindowTitle(caption);
    return true;
}

void TFMain::EditIDClienteKeyUp() {
    EditPassword->clear();
    ShowSignInLayout();
}

void TFMain::ShowSignInLayout() {
    PanelToolbar->hide();
    PanelPassword->show();
    PanelMain->hide();
    LabelCountRec->hide();
    LabelCountPag->hide();
}

void TFMain::ShowWorkingLayout() {
    PanelPassword->hide();
    PanelToolbar->show();
    PanelMain->show();
    LabelCountRec->show();
    LabelCountPag->show();
}
