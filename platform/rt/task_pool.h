// The platform's thread pool, on which asynchronous operations complete. A fixed set of workers runs tasks in
// the order they become due; a task given a delay is a one-shot timer. Tasks still pending when the process
// exits are dropped without running (their captures are destroyed).
#pragma once

#include <chrono>
#include <functional>

namespace rt {

void taskPoolRun(std::function<void()> task);
void taskPoolRunAfter(std::chrono::milliseconds delay, std::function<void()> task);

} // namespace rt
