/*
 * Checks sign-in credentials against the depot with queries that all run through the shared
 * m_depot query. When the agent ID is above 0, the agent's password is checked; otherwise the
 * customer's is. Each check succeeds when its query finds a row. A check that passes is followed
 * by a read of the customer's city, which builds the caption of the new Account.
 */
#include "catalogue/SignIn.h"

#include "data/ProgramValues.h"
#include "data/Queries.h"
#include "data/SqlLiterals.h"
#include "data/Statements.h"

using namespace Qt::StringLiterals;

QCoro::Task<bool> SignIn::CheckCustomer(QString idCliente, QString password) {
    co_return co_await customerCheck(VariantToInt(idCliente), password);
}

QCoro::Task<SignIn::Outcome> SignIn::Check(QString idCliente, QString idAgente, QString password) {
    Outcome outcome;
    const qint64 customer = VariantToInt(idCliente);
    // A box whose text reads as 0 is flagged for the caller to empty. An agent ID of 0 or below
    // falls back to the customer check.
    outcome.emptyCustomerBox = customer == 0;
    const qint64 agent = VariantToInt(idAgente);
    outcome.emptyAgentBox = agent == 0;

    // The password is compared exactly as typed, blanks included.
    bool accepted = false;
    if (agent > 0)
        accepted = co_await agentCheck(agent, password);
    else
        accepted = co_await customerCheck(customer, password);
    if (accepted) {
        const QString shownCaption = co_await caption(customer);
        outcome.account.emplace(customer, agent, shownCaption);
    } else {
        // The warning follows the check that ran: the agent's message when the agent ID is above
        // 0.
        outcome.warning = agent > 0 ? kWrongAgentPassword : kWrongCustomerPassword;
    }
    co_return outcome;
}

QCoro::Task<QString> SignIn::caption(qint64 idCliente) {
    const bool found = co_await OpenQueryAsync(
        m_depot, u"SELECT Nome_Citta FROM Clienti WHERE ID="_s + QString::number(idCliente));
    // A customer with no Clienti row leaves the city empty, so the caption ends in " - ".
    const QString city = found ? m_depot.asString(u"Nome_Citta"_s) : QString();
    co_return kApplicationTitle + u" - Vers. "_s + CaptionVersionText() + u" - "_s + city;
}

QCoro::Task<bool> SignIn::customerCheck(qint64 idCliente, QString password) {
    // The password goes in through TextToSqlLiteral, so an apostrophe in it is compared as typed
    // and stays inside the literal.
    co_return co_await OpenQueryAsync(
        m_depot, u"SELECT ID FROM Clienti WHERE ID="_s + QString::number(idCliente) +
                     u" AND Password="_s + TextToSqlLiteral(password));
}

QCoro::Task<bool> SignIn::agentCheck(qint64 idAgente, QString password) {
    co_return co_await OpenQueryAsync(m_depot, u"SELECT ID FROM Agenti WHERE ID="_s +
                                                   QString::number(idAgente) + u" AND Password="_s +
                                                   TextToSqlLiteral(password));
}
