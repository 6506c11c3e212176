// The video native interface: the end of a playback reported by the front end's player, and its Sleep.
#include "bridge/video_classes.h"

#include "core/shims/shim_abi_call.h"
#include "core/threads/thread_records.h"
#include "win8/media/video_device.h"

namespace qor_native {

HRESULT qorVideoNativeInterface::VideoStopped() {
    return bridge::abiCall([] { videoStoppedByPlayer(); });
}

HRESULT qorVideoNativeInterface::Sleep(std::int32_t milliseconds) {
    return bridge::abiCall([milliseconds] { threadSleep(milliseconds); });
}

} // namespace qor_native
