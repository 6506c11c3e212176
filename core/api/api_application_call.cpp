// The scope around a call into application code.
#include "core/api/api_application_call.h"

#include "core/api/api_lock.h"
#include "core/api/api_thread_state.h"

ApplicationCallScope::ApplicationCallScope() {
    if (ThreadApiState *state = deviceThreadState()) {
        hadState_ = true;
        savedInYield_ = state->inYield.exchange(0);
        savedFunction_ = state->currentFunction;
    }
    if (apiLockHeldByCurrentThread()) {
        released_ = true;
        traceCallbackEnter();
    }
}

namespace {

// Looks the record up again: a thread whose record went away while the callback ran (its exit) is left
// alone.
void restoreCallState(bool hadState, uint8_t inYield, void *function) {
    if (!hadState) {
        return;
    }
    if (ThreadApiState *state = deviceThreadState()) {
        state->inYield.store(inYield);
        state->currentFunction = function;
    }
}

} // namespace

ApplicationCallScope::~ApplicationCallScope() {
    if (!done_) {
        done_ = true;
        restoreCallState(hadState_, savedInYield_, savedFunction_);
    }
}

void ApplicationCallScope::leave() {
    if (done_) {
        return;
    }
    done_ = true;
    if (released_) {
        traceCallbackLeave();
    }
    restoreCallState(hadState_, savedInYield_, savedFunction_);
}
