#include "app/TFMain.h"

void TFMain::BtnRicercaClick() {
    m_session->Search(EnteredCredentials());
}

void TFMain::BtnFirstPageClick() {
    m_session->FirstPage();
}

void TFMain::BtnPriorPageClick() {
    m_session->PriorPage();
}

void TFMain::BtnNextPageClick() {
    m_session->NextPage();
}

void TFMain::BtnLastPageClick() {
    m_session->LastPage();
}
