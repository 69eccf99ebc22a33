/*
 * Reports a fixture's failure on the test output, then throws it.
 */
#include "FixtureFailure.h"

#include <QDebug>

#include <stdexcept>

void fixtureFailure(const QString& message) {
    qCritical().noquote() << message;
    throw std::runtime_error(message.toStdString());
}
