#pragma once

#include "catalogue/Account.h"

#include <QCoroTask>
#include <QString>

#include <optional>

class DepotQuery;

// Who works: a customer with the customer's password, or a sales agent for a customer with the
// agent's password. The credentials are checked on the depot at every search; a check that
// succeeds makes the account the shop works for, and nothing of it stays here.
class SignIn {
public:
    explicit SignIn(DepotQuery& depot) : m_depot(depot) {}

    // The customer's check of the start timer, with the stored credentials.
    QCoro::Task<bool> CheckCustomer(QString idCliente, QString password);

    // The check at the start of a search. An ID box that holds no number counts as 0, and the
    // caller empties it; an agent ID above 0 makes the password the agent's. Once accepted, the
    // customer's city is read for the caption of the account.
    struct Outcome {
        std::optional<Account> account; // none when not accepted
        QString warning;                // why not, when not accepted
        bool emptyCustomerBox = false;
        bool emptyAgentBox = false;
    };
    QCoro::Task<Outcome> Check(QString idCliente, QString idAgente, QString password);

private:
    QCoro::Task<bool> customerCheck(qint64 idCliente, QString password);
    QCoro::Task<bool> agentCheck(qint64 idAgente, QString password);
    // The main window's caption once signed in: the title, the version and the customer's city.
    QCoro::Task<QString> caption(qint64 idCliente);

    DepotQuery& m_depot;
};

inline const QString kWrongCustomerPassword =
    QStringLiteral("Password non corretta o ID Cliente inesistente!");
inline const QString kWrongAgentPassword =
    QStringLiteral("Password Agente non corretta o ID inesistente!");
