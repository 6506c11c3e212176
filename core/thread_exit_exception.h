#pragma once

#include <exception>

namespace qor {

// Ends a runtime thread: raised by the exit paths and caught by the thread trampoline or the loader,
// which end the thread quietly. It carries nothing; the exit value is stored in the thread record first.
class ThreadExitException : public std::exception {
public:
    const char* what() const noexcept override { return "thread exit"; }
};

} // namespace qor
