// The platform's thread pool, on which asynchronous operations complete. A fixed set of workers runs tasks in
// the order they become due; a task given a delay is a one-shot timer, which can be withdrawn before it runs.
// Tasks still pending when the process exits are dropped without running (their captures are destroyed). Tasks
// must not block: the workers are few and shared by every operation of the process.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace rt {

void taskPoolRun(std::function<void()> task);
void taskPoolRunAfter(std::chrono::milliseconds delay, std::function<void()> task);

// As taskPoolRunAfter; the result names the timer for taskPoolCancel (never 0).
std::uint64_t taskPoolRunAfterCancellable(std::chrono::milliseconds delay, std::function<void()> task);
// Withdraws a timer that has not started to run; its captures are destroyed before this returns. True when it
// was withdrawn, false when it has run, is running or was withdrawn before.
bool taskPoolCancel(std::uint64_t timer);

} // namespace rt
