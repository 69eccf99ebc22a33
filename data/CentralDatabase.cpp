#include "data/CentralDatabase.h"

#include "data/DbErrors.h"

void CentralDatabase::connect() {
    if (connected())
        return;
    try {
        m_attachment.attach(m_params);
    } catch (const DatabaseError& e) {
        throw IscError(e.message(), e.code());
    }
}

void CentralDatabase::disconnect() noexcept {
    m_attachment.detach();
}

void CentralDatabase::run(const QString& sql, DataSet& result) {
    connect();
    fb::Transaction transaction;
    try {
        transaction.start(m_attachment, fb::Isolation::ReadCommitted);
        fb::execute(m_attachment, transaction, sql, result);
        transaction.commit();
    } catch (const DatabaseError& e) {
        throw DataSetIscError(e.message(), e.code());
    }
}
