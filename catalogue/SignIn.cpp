#include "catalogue/SignIn.h"

#include "data/ProgramValues.h"
#include "data/Queries.h"
#include "data/SqlLiterals.h"
#include "data/Statements.h"

using namespace Qt::StringLiterals;

bool SignIn::CheckCustomer(const QString& idCliente, const QString& password) {
    return customerCheck(VariantToInt(idCliente), password);
}

SignIn::Outcome SignIn::Check(const QString& idCliente, const QString& idAgente,
                              const QString& password) {
    Outcome outcome;
    const qint64 customer = VariantToInt(idCliente);
    outcome.emptyCustomerBox = customer == 0;
    const qint64 agent = VariantToInt(idAgente);
    outcome.emptyAgentBox = agent == 0;

    // The password is compared exactly as typed, blanks included.
    const bool accepted =
        agent > 0 ? agentCheck(agent, password) : customerCheck(customer, password);
    if (accepted)
        outcome.account.emplace(customer, agent, caption(customer));
    else
        outcome.warning = agent > 0 ? kWrongAgentPassword : kWrongCustomerPassword;
    return outcome;
}

QString SignIn::caption(qint64 idCliente) {
    const QString city = OpenQuery(m_depot, u"SELECT Nome_Citta FROM Clienti WHERE ID="_s +
                                                QString::number(idCliente))
                             ? m_depot.asString(u"Nome_Citta"_s)
                             : QString();
    return kApplicationTitle + u" - Vers. "_s + CaptionVersionText() + u" - "_s + city;
}

bool SignIn::customerCheck(qint64 idCliente, const QString& password) {
    return OpenQuery(m_depot, u"SELECT ID FROM Clienti WHERE ID="_s + QString::number(idCliente) +
                                  u" AND Password="_s + TextToSqlLiteral(password));
}

bool SignIn::agentCheck(qint64 idAgente, const QString& password) {
    return OpenQuery(m_depot, u"SELECT ID FROM Agenti WHERE ID="_s + QString::number(idAgente) +
                                  u" AND Password="_s + TextToSqlLiteral(password));
}
