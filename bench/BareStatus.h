#pragma once

#include <firebird/Interface.h>

#include <stdexcept>

// What the bare fbclient yardsticks share: the status of a call and its failure.
namespace bare {

// The formatted status of a failed call, as an exception of the benchmark.
[[noreturn]] inline void fail(Firebird::IMaster* master, const Firebird::FbException& e) {
    char text[2048];
    master->getUtilInterface()->formatStatus(text, sizeof text, e.getStatus());
    throw std::runtime_error(text);
}

class Status : public Firebird::ThrowStatusWrapper {
public:
    explicit Status(Firebird::IMaster* master) : ThrowStatusWrapper(master->getStatus()) {}
    ~Status() { dispose(); }
    Status(const Status&) = delete;
    Status& operator=(const Status&) = delete;
};

} // namespace bare
