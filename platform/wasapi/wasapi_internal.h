// What the WASAPI stand-in's files share: the formats it understands, the sources packets are made from, the call
// log and failure injection, and the default device as it is installed.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/rt/com_ptr.h"
#include "platform/wasapi/audioclient.h"
#include "platform/wasapi/host.h"

namespace wasapi {

constexpr uint32_t kMinRate = 8000;
constexpr uint32_t kMaxRate = 192000;
constexpr uint16_t kMaxChannels = 8;
constexpr uint32_t kPacketMs = 10;

// A format the stand-in can capture in: 16-bit PCM or 32-bit float, interleaved.
struct Format {
    uint32_t rate = 0;
    uint16_t channels = 0;
    wasapi_host::SampleType type = wasapi_host::SampleType::Pcm16;
    bool extensible = false;

    uint16_t bytesPerSample() const { return type == wasapi_host::SampleType::Pcm16 ? 2 : 4; }
    uint16_t blockAlign() const { return static_cast<uint16_t>(channels * bytesPerSample()); }
    // Same samples, whether plain or extensible.
    bool sameAs(const Format &other) const {
        return rate == other.rate && channels == other.channels && type == other.type;
    }
};

Format formatOf(const wasapi_host::MixFormat &mix);
// S_OK with the format; E_POINTER for null; E_INVALIDARG when its block align, byte rate or extra size contradict
// the rest; AUDCLNT_E_UNSUPPORTED_FORMAT for a tag, sub-format, depth, rate or channel count the stand-in has not.
HRESULT parseFormat(const WAVEFORMATEX *wave, Format *format);
// A new record (CoTaskMemAlloc) describing the format; null when out of memory.
WAVEFORMATEX *allocateFormat(const Format &format);
// "48000,2,float" (or "...,pcm16").
std::string describe(const Format &format);
std::string hex(HRESULT hr);

// Makes a source's frames in one format, one packet after another.
class SourceReader {
public:
    virtual ~SourceReader() = default;
    // Writes `frames` frames in the reader's format.
    virtual void fill(uint8_t *out, uint32_t frames) = 0;
};
// Null with a reason when the source cannot be opened.
std::unique_ptr<SourceReader> openSource(const wasapi_host::Source &source, const Format &format, std::string *error);
// Whether the source's settings make sense for a device at `rate`; the reason when not.
bool checkSource(const wasapi_host::Source &source, uint32_t rate, std::string *error);

void logCall(const std::string &line);
// The injected result for this call, consuming one use; S_OK when none.
HRESULT injected(wasapi_host::Call call);

class AudioClient;

// The session all clients of one installed device share: its volume and the registered events objects.
struct Session {
    std::mutex mutex;
    std::vector<rt::ComPtr<IAudioSessionEvents>> handlers; // guarded by mutex
    std::atomic<float> volume{1.0f};
    std::atomic<bool> mute{false};
};

// One installation of the default device. Clients keep theirs alive after a removal.
struct DeviceInstance {
    wasapi_host::Device config;
    Format mix;
    std::shared_ptr<Session> session = std::make_shared<Session>();
    std::atomic<bool> invalidated{false};
    std::atomic<uint64_t> packetsMade{0};
    std::atomic<uint64_t> packetsDropped{0};

    std::mutex clientsMutex; // guards clients and the newest format; taken before any client's own mutex
    std::vector<AudioClient *> clients;
    Format newestFormat;
    uint32_t newestBufferFrames = 0;
};

// The installed device, or null.
std::shared_ptr<DeviceInstance> currentDevice();
void setCurrentDevice(std::shared_ptr<DeviceInstance> device);

// A new audio client of the device, with one reference.
IAudioClient2 *createAudioClient(const std::shared_ptr<DeviceInstance> &device);
int clientsAlive();

// Client operations the host surface drives (called with the device's clientsMutex held).
int clientPump(AudioClient *client, int packets);
bool clientPush(AudioClient *client, const void *bytes, uint32_t frames, uint32_t flags, bool signal);
void clientSignal(AudioClient *client);
void clientFlagDiscontinuous(AudioClient *client);
void clientInvalidate(AudioClient *client);
bool clientStarted(AudioClient *client);

// Activations the host holds back, and how many are under way.
int completeHeldActivations();
void dropHeldActivations();
int activationsStarted();
int activationsPending();
void resetActivationCounts();

} // namespace wasapi
