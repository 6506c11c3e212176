// The timer side of the time-out race.
#include "tools/winrtsock/winrtsock/src/TaskTimeout.h"

#include <chrono>

namespace winrtsock {

rt::Task<void> taskCompleteAfter(int ms, const std::shared_ptr<rt::OneShotTimer> &timer) {
    rt::TaskCompletionEvent<void> fired;
    timer->start(std::chrono::milliseconds(ms), [fired] { fired.set(); });
    return fired.task();
}

} // namespace winrtsock
