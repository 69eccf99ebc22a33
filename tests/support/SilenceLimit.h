#pragma once

#include "data/Waiting.h"

#include <QByteArray>
#include <QtGlobal>

// The waits' silence limit, set through the environment variable the program reads: a wait that
// begins from now on hears nothing from its server for `seconds` before it is stopped.
inline void SetSilenceLimit(int seconds) {
    qputenv(Waiting::kSilenceLimitVariable, QByteArray::number(seconds));
}

// The program's own silence limit again, for the waits that begin from now on.
inline void DefaultSilenceLimit() {
    qunsetenv(Waiting::kSilenceLimitVariable);
}
