#include "app/TFMain.h"
#include "forms/ArticleGrid.h"
#include "forms/UserActions.h"

#include <QHBoxLayout>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {

QToolButton* quickButton(const QString& name, const QString& text, const QString& hint,
                         const QKeySequence& key, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(text);
    button->setToolTip(hint);
    button->setShortcut(key);
    button->setAutoRaise(false);
    // The grid keeps the keyboard and its current row: the star is for that row.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

void TFMain::buildFavouriteButtons(QHBoxLayout& bar) {
    BtnPreferito = quickButton(u"BtnPreferito"_s, u"\u2605"_s,
                               u"Aggiungi/togli dai preferiti l'articolo selezionato (Ctrl+D)"_s,
                               QKeySequence(Qt::CTRL | Qt::Key_D), PanelRapido);
    BtnPreferiti = quickButton(u"BtnPreferiti"_s, u"Preferiti"_s,
                               u"Elenca gli articoli preferiti del cliente (Alt+P)"_s,
                               QKeySequence(Qt::ALT | Qt::Key_P), PanelRapido);
    BtnAbituali =
        quickButton(u"BtnAbituali"_s, u"Articoli abituali"_s,
                    u"Elenca gli articoli ordinati più spesso negli ultimi dodici mesi (Alt+A)"_s,
                    QKeySequence(Qt::ALT | Qt::Key_A), PanelRapido);
    ConnectAction(BtnPreferito, &QToolButton::clicked, this, &TFMain::BtnPreferitoClick);
    ConnectAction(BtnPreferiti, &QToolButton::clicked, this, &TFMain::BtnPreferitiClick);
    ConnectAction(BtnAbituali, &QToolButton::clicked, this, &TFMain::BtnAbitualiClick);
    bar.addWidget(BtnPreferito);
    bar.addWidget(BtnPreferiti);
    bar.addWidget(BtnAbituali);
}

void TFMain::BtnPreferitoClick() {
    m_session.toggleFavourite(DbGrid->currentIndex().row());
}

void TFMain::BtnPreferitiClick() {
    m_session.showFavourites(EnteredCredentials());
}

void TFMain::BtnAbitualiClick() {
    m_session.showRegulars(EnteredCredentials());
}
