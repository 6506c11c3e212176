#pragma once
// Calls on the front end's UI thread. A loader-managed thread wraps the call in a qorUIThreadRunnable and
// hands it to the dispatcher the front end registered with qorThreadShim; any other thread (the UI thread
// itself, other front-end threads) runs the function at once.
//
// The function is a native function of pointer-sized arguments returning a 32-bit result; with arguments it
// is called with twelve (those not given are 0), without arguments with none.

#include <cstdint>

constexpr int32_t kUIThreadMaxArguments = 12;

// 0 on failure, with the error on device 0: a count outside 0..12, a null argument array with a count, a null
// function (error 1); no dispatcher registered (error 5); the dispatcher refused the call (error 6). The
// function is not called then.
int32_t threadCallOnUIThreadArgs(void *fn, bool async, int32_t argCount, const intptr_t *arguments);
// Synchronous: the result is the function's.
int32_t threadCallOnUIThread(void *fn, int32_t argCount, ...);
// Asynchronous: the result carries no meaning.
int32_t threadCallOnUIThreadAsync(void *fn, int32_t argCount, ...);
