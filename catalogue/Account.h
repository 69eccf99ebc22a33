#pragma once

#include <QString>

#include <utility>

// Who a successful sign-in let in: the customer whose prices, cart and orders the shop shows,
// the sales agent who works for them (0 when the customer signed in alone) and the caption of
// the main window with the customer's city. Made once by the check and never changed: a new
// check makes a new one, a refused one none.
class Account {
public:
    Account(qint64 idCliente, qint64 idAgente, QString caption)
        : m_idCliente(idCliente), m_idAgente(idAgente), m_caption(std::move(caption)) {}

    qint64 idCliente() const noexcept { return m_idCliente; }
    qint64 idAgente() const noexcept { return m_idAgente; }
    const QString& caption() const noexcept { return m_caption; }
    // An agent may give articles away: the free-gift column is theirs.
    bool freeGifts() const noexcept { return m_idAgente > 0; }

private:
    qint64 m_idCliente;
    qint64 m_idAgente;
    QString m_caption;
};
