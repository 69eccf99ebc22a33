/*
 * Builds the main window's commands as QActions, keeping each in an array slot indexed by its
 * MainCommand value and handing it out through operator[]. A local helper in the constructor gives
 * each action its picture, caption, hint, shortcut and object name, and makes it a child of the
 * window, which owns it. Pictures come from the program's 24-pixel image list or from the window
 * style's standard icons. Once all are made, the order confirmation starts disabled and the cart
 * command becomes a toggle that starts checked.
 */
#include "app/MainActions.h"

#include "data/ServerSettings.h"
#include "forms/ImageList24.h"

#include <QAction>
#include <QIcon>
#include <QKeySequence>
#include <QStyle>
#include <QWidget>

using namespace Qt::StringLiterals;

MainActions::MainActions(QWidget& window) {
    const auto make = [this, &window](MainCommand command, const QString& name, const QString& text,
                                      const QString& hint, const QKeySequence& key = {},
                                      const QIcon& icon = {}) {
        // Parenting to the window ties the action's lifetime to it, so the array holds non-owning
        // pointers.
        auto* action = new QAction(icon, text, &window);
        action->setObjectName(name);
        action->setToolTip(hint);
        // An empty key sequence, the default, leaves the action without a shortcut.
        action->setShortcut(key);
        // std::array::at throws std::out_of_range if a command lies past kCount, so an enumerator
        // added after Carrello without kCount growing fails here instead of writing out of bounds.
        m_actions.at(static_cast<std::size_t>(command)) = action;
    };
    const auto picture = [](Image24 image) { return ImageList24Icon(image); };
    // The icon comes from the window's current style, so it follows the platform's look rather
    // than the image list.
    const auto system = [&window](QStyle::StandardPixmap icon) {
        return window.style()->standardIcon(icon);
    };

    make(MainCommand::Conferma, u"ActConferma"_s, u"Conferma"_s, u"Nuova ricerca"_s);
    make(MainCommand::FirstPage, u"ActFirstPage"_s, u"Prima pagina"_s, u"Prima pagina"_s, {},
         picture(Image24::FirstPage));
    make(MainCommand::PriorPage, u"ActPriorPage"_s, u"Pagina precedente"_s, u"Pagina precedente"_s,
         {}, picture(Image24::PriorPage));
    make(MainCommand::NextPage, u"ActNextPage"_s, u"Pagina successiva"_s, u"Pagina successiva"_s,
         {}, picture(Image24::NextPage));
    make(MainCommand::LastPage, u"ActLastPage"_s, u"Ultima pagina"_s, u"Ultima pagina"_s, {},
         picture(Image24::LastPage));
    make(MainCommand::Ricerca, u"ActRicerca"_s, u"Ricerca"_s, u"Ricerca articoli"_s, {},
         picture(Image24::Search));
    make(MainCommand::AnnullaCarrello, u"ActAnnullaCarrello"_s, u"Annulla Carrello"_s,
         u"Annulla Carrello"_s, {}, picture(Image24::CartCancel));
    make(MainCommand::ConfermaCarrello, u"ActConfermaCarrello"_s, u"Conferma Carrello"_s,
         u"Conferma Carrello e invia ordine a Quellan"_s, {}, picture(Image24::CartConfirm));
    // The toolbar's pictures have no list of documents nor a sheet: the history and the
    // confirmation take the system's.
    make(MainCommand::Storico, u"ActStorico"_s, u"Storico ordini"_s, u"Storico ordini"_s,
         QKeySequence(Qt::CTRL | Qt::Key_H), system(QStyle::SP_FileDialogDetailedView));
    make(MainCommand::ConfermaOrdine, u"ActConfermaOrdine"_s, u"Conferma d'ordine"_s,
         u"Conferma d'ordine dell'ultimo ordine inviato: stampa o salva in PDF (Ctrl+P)"_s,
         QKeySequence(Qt::CTRL | Qt::Key_P), system(QStyle::SP_FileIcon));
    make(MainCommand::Chiudi, u"ActChiudi"_s, u"Chiudi"_s, u"Chiudi"_s, {}, picture(Image24::Exit));
    // The caption and key share constants with other code; the hint appends the key in
    // parentheses, so caption C and key K give "C (K)".
    make(MainCommand::ImpostazioniServer, u"ActImpostazioniServer"_s, kServerSettingsCommand,
         kServerSettingsCommand + u" ("_s + kServerSettingsShortcut + u')',
         QKeySequence(kServerSettingsShortcut), system(QStyle::SP_DriveNetIcon));
    make(MainCommand::OrdineRapido, u"ActOrdineRapido"_s, u"Ordine rapido"_s,
         u"Ordine rapido (Ctrl+R): il codice a barre, il codice catalogo o l'ID Dep. "
         u"dell'articolo, poi Invio per la quantità"_s,
         QKeySequence(Qt::CTRL | Qt::Key_R));
    make(MainCommand::Preferito, u"ActPreferito"_s, u"\u2605"_s,
         u"Aggiungi/togli dai preferiti l'articolo selezionato (Ctrl+D)"_s,
         QKeySequence(Qt::CTRL | Qt::Key_D));
    make(MainCommand::Preferiti, u"ActPreferiti"_s, u"Preferiti"_s,
         u"Elenca gli articoli preferiti del cliente (Alt+P)"_s, QKeySequence(Qt::ALT | Qt::Key_P));
    make(MainCommand::Abituali, u"ActAbituali"_s, u"Articoli abituali"_s,
         u"Elenca gli articoli ordinati più spesso negli ultimi dodici mesi (Alt+A)"_s,
         QKeySequence(Qt::ALT | Qt::Key_A));
    make(MainCommand::Carrello, u"ActCarrello"_s, u"Carrello"_s,
         u"Mostra o nasconde il carrello accanto agli articoli (Ctrl+K)"_s,
         QKeySequence(Qt::CTRL | Qt::Key_K));

    // There is nothing to confirm before the first order.
    (*this)[MainCommand::ConfermaOrdine].setEnabled(false);
    // Pressed in while the cart panel shows.
    (*this)[MainCommand::Carrello].setCheckable(true);
    (*this)[MainCommand::Carrello].setChecked(true);
}

// The constructor fills every slot from Conferma to Carrello, so each pointer dereferenced here is
// set; the method is const but still returns a mutable action, since only the pointers are const.
QAction& MainActions::operator[](MainCommand command) const noexcept {
    return *m_actions[static_cast<std::size_t>(command)];
}
