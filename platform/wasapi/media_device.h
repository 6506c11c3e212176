// Windows.Media.Devices.MediaDevice, as far as the runtime uses it: the identifier of the default audio capture
// device, which ActivateAudioInterfaceAsync takes as its path.
#pragma once

#include "platform/rt/string.h"

namespace media_devices {

enum class AudioDeviceRole : int32_t { Default = 0, Communications = 1 };

class MediaDevice {
public:
    // The empty string when the machine has no capture device.
    static rt::HString GetDefaultAudioCaptureId(AudioDeviceRole role);
};

} // namespace media_devices
