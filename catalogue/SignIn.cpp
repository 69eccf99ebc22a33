#include "catalogue/SignIn.h"

#include "data/SqlLiterals.h"
#include "data/ProgramValues.h"
#include "data/Statements.h"
#include "data/Queries.h"

using namespace Qt::StringLiterals;

bool SignIn::CheckCustomer(const QString& idCliente, const QString& password) {
    m_idCliente = VariantToInt(idCliente);
    return customerCheck(password);
}

SignIn::Outcome SignIn::Check(const QString& idCliente, const QString& idAgente,
                              const QString& password) {
    Outcome outcome;
    m_idCliente = VariantToInt(idCliente);
    outcome.emptyCustomerBox = m_idCliente == 0;
    m_idAgente = VariantToInt(idAgente);
    outcome.emptyAgentBox = m_idAgente == 0;

    // The password is compared exactly as typed, blanks included.
    if (m_idAgente > 0) {
        outcome.accepted = agentCheck(password);
        if (!outcome.accepted)
            outcome.warning = kWrongAgentPassword;
    } else {
        outcome.accepted = customerCheck(password);
        if (!outcome.accepted)
            outcome.warning = kWrongCustomerPassword;
    }
    return outcome;
}

QString SignIn::Caption() {
    const QString city =
        OpenQuery(m_depot, u"SELECT Nome_Citta FROM Clienti WHERE ID="_s +
                               QString::number(m_idCliente))
            ? m_depot.asString(u"Nome_Citta"_s)
            : QString();
    return kApplicationTitle + u" - Vers. "_s + CaptionVersionText() + u" - "_s + city;
}

bool SignIn::customerCheck(const QString& password) {
    return OpenQuery(m_depot, u"SELECT ID FROM Clienti WHERE ID="_s + QString::number(m_idCliente) +
                                  u" AND Password="_s + TextToSqlLiteral(password));
}

bool SignIn::agentCheck(const QString& password) {
    return OpenQuery(m_depot, u"SELECT ID FROM Agenti WHERE ID="_s + QString::number(m_idAgente) +
                                  u" AND Password="_s + TextToSqlLiteral(password));
}
