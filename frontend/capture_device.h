// The front end's capture device: what --capture, --capture-format and --capture-log ask for, read from their
// texts, the default capture device installed from them, and the log of the states the runtime's sound recorders
// raise.
#pragma once

#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/mf/com_object.h"
#include "platform/wasapi/host.h"
#include "qor_native/runtime_classes.h"

namespace frontend {

struct CaptureConfig {
    bool enabled = false; // false: no capture device, the app's recordings fail to start
    wasapi_host::Source source;
    std::optional<wasapi_host::MixFormat> mix; // unset: 48000 Hz stereo float, or a WAV file's own format
    std::string log;                           // empty: the states are not written down
};

// "silence", "tone:HZ" or "tone:HZ:LEVEL" (LEVEL 0 to 1, default 0.5), "wav:FILE". False with a reason.
bool parseCaptureSource(const std::string &text, wasapi_host::Source *source, std::string *error);
// "RATE,CHANNELS,pcm16" or "RATE,CHANNELS,float". False with a reason.
bool parseCaptureFormat(const std::string &text, wasapi_host::MixFormat *mix, std::string *error);

// The device the configuration names, paced in real time: its mix format as given, else a WAV file's own, else the
// default. False with a reason when the WAV file cannot be read.
bool captureDevice(const CaptureConfig &config, wasapi_host::Device *device, std::string *error);

// Writes a line with the state for each state a recorder raises, in the order they come, as its sender reads it.
class CaptureStateLog final : public mf::ComObject<DeviceStateChangedHandler> {
public:
    static rt::ComPtr<CaptureStateLog> open(const std::string &path, std::string *error);
    HRESULT Invoke(__IDeviceStateChangedEventPublicNonVirtuals *sender,
                   __IDeviceStateChangedEventArgsPublicNonVirtuals *args) override;
    void close();

private:
    explicit CaptureStateLog(std::FILE *file) : file_(file) {}
    ~CaptureStateLog() override;

    std::mutex mutex_;
    std::FILE *file_;
};

} // namespace frontend
