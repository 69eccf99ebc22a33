#pragma once

#include <QString>

class DepotQuery;

// Who works: a customer with the customer's password, or a sales agent for a customer with the
// agent's password. The credentials are checked on the depot at every search; there is no other
// signed-in state than the customer and agent IDs of the last check.
class SignIn {
public:
    explicit SignIn(DepotQuery& depot) : m_depot(depot) {}

    qint64 IdCliente() const noexcept { return m_idCliente; }
    qint64 IdAgente() const noexcept { return m_idAgente; }

    // The customer's check of the start timer, with the stored credentials.
    bool CheckCustomer(const QString& idCliente, const QString& password);

    // The check at the start of a search. An ID box that holds no number counts as 0, and the
    // caller empties it; an agent ID above 0 makes the password the agent's.
    struct Outcome {
        bool accepted = false;
        QString warning; // why not, when not accepted
        bool emptyCustomerBox = false;
        bool emptyAgentBox = false;
    };
    Outcome Check(const QString& idCliente, const QString& idAgente, const QString& password);

    // The main window's caption once signed in: the title, the version and the customer's city.
    QString Caption();

private:
    bool customerCheck(const QString& password);
    bool agentCheck(const QString& password);

    DepotQuery& m_depot;
    qint64 m_idCliente = 0;
    qint64 m_idAgente = 0;
};

inline const QString kWrongCustomerPassword =
    QStringLiteral("Password non corretta o ID Cliente inesistente!");
inline const QString kWrongAgentPassword =
    QStringLiteral("Password Agente non corretta o ID inesistente!");
