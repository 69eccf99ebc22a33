/*
 * Carries a user-readable message in each error class and keeps a UTF-8 copy for what().
 */
#include "data/DbErrors.h"

#include <utility>

// m_what is built from m_message after it, following the declaration order; what() points into it
// for the error's lifetime.
AppError::AppError(QString message) : m_message(std::move(message)), m_what(m_message.toUtf8()) {}

const char* AppError::what() const noexcept {
    return m_what.constData();
}

DatabaseError::DatabaseError(QString message, int code, bool connectionLost)
    : AppError(std::move(message)), m_code(code), m_connectionLost(connectionLost) {}

DataSetIscError::DataSetIscError(QString message, int code, bool connectionLost, QString charSet)
    : DatabaseError(std::move(message), code, connectionLost), m_charSet(std::move(charSet)) {}

IscError::IscError(QString message, int code) : AppError(std::move(message)), m_code(code) {}
