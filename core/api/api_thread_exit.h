// Ends a runtime thread: raised on the thread that is to end and caught by the thread's outermost frame (the
// loader thread's body or the thread trampoline), which then returns quietly. It carries nothing.
#pragma once

#include "platform/rt/exceptions.h"

class ThreadExitException : public rt::PlatformException {
public:
    ThreadExitException() : rt::PlatformException(E_ABORT, "thread exit") {}
};
