/*
 * Mirrors the cart toggle action's checked state onto the panel and onto the session.
 */
#include "app/TFMain.h"
#include "forms/CartPanel.h"

#include <QAction>

QCoro::Task<void> TFMain::BtnCarrelloClick() {
    const bool shown = m_actions[MainCommand::Carrello].isChecked();
    PanelCarrello->setVisible(shown);
    return m_session.showCartPanel(shown);
}
