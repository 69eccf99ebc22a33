#pragma once

#include <QString>

// Ends a fixture that cannot set up with std::runtime_error. Qt Test reports an exception that
// leaves a test function without its text, so the text goes to the test's output first.
[[noreturn]] void fixtureFailure(const QString& message);
