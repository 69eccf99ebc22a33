#pragma once

#include <array>
#include <cstddef>

class QAction;
class QWidget;

// The commands of the main window.
enum class MainCommand {
    Conferma,
    FirstPage,
    PriorPage,
    NextPage,
    LastPage,
    Ricerca,
    AnnullaCarrello,
    ConfermaCarrello,
    Storico,
    ConfermaOrdine,
    Chiudi,
    ImpostazioniServer,
    OrdineRapido,
    Preferito,
    Preferiti,
    Abituali,
    Carrello,
};

// Makes and owns the main window's commands, each a QAction with its caption, hint, picture and
// key, named "Act" and the command ("ActRicerca") so that tests and people find it. The window's
// buttons show the actions, and an action's key works exactly while a widget that shows it is on
// the screen and enabled in the active window: the toolbar's keys once signed in, the servers'
// key at any time.
class MainActions final {
public:
    // The actions, children of `window`.
    explicit MainActions(QWidget& window);

    QAction& operator[](MainCommand command) const noexcept;

private:
    static constexpr std::size_t kCount = static_cast<std::size_t>(MainCommand::Carrello) + 1;
    std::array<QAction*, kCount> m_actions{};
};
