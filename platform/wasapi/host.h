// The host's side of the WASAPI capture stand-in: the default capture device it installs (its identifier, mix
// format, format policy, buffer, pacing and how its activation completes), the source its packets come from
// (silence, a tone or a WAV file), packets pushed by hand, a session disconnection, and what tests read back. The
// runtime never includes this header.
//
// A started client captures one packet of 10 ms every 10 ms (real-time pacing) or only when pump() says so
// (manual pacing). Each packet goes into the client's buffer of GetBufferSize frames and signals the client's
// event; when the buffer is full the oldest packets are dropped and the next one the client reads is flagged
// discontinuous.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/rt/hresult.h"

namespace wasapi_host {

enum class SampleType {
    Pcm16,   // 16-bit signed integers
    Float32, // 32-bit IEEE floats, full scale at 1.0
};

struct MixFormat {
    uint32_t rate = 48000;
    uint16_t channels = 2;
    SampleType type = SampleType::Float32;
    bool extensible = false; // reported as a WAVEFORMATEXTENSIBLE
};

enum class SourceKind {
    Silence,
    Tone,    // the same sine on every channel
    WavFile, // the file's frames as they are (no rate conversion), then silence
};

struct Source {
    SourceKind kind = SourceKind::Silence;
    double frequency = 440.0; // Hz
    double level = 0.5;       // of full scale, 0 to 1
    std::string path;         // the WAV file
    // The WAV file's bytes, as a host has read them; null: the file at `path` is read.
    std::shared_ptr<const std::vector<uint8_t>> bytes;
};

enum class Policy {
    SharedMode, // only the mix format is S_OK; any other valid format is S_FALSE with the mix format as closest
    Table,      // the formats of `table` answer as listed, the rest as in shared mode
};

struct FormatAnswer {
    uint32_t rate;
    uint16_t channels;
    SampleType type;
    HRESULT answer; // S_OK, S_FALSE (the mix format is the closest) or a failure such as AUDCLNT_E_UNSUPPORTED_FORMAT
};

enum class Activation {
    AtOnce,     // completes on a pool thread right away
    After,      // completes on a pool thread after activationDelayMs
    Held,       // completes only at completeActivations() (never, if that is not called)
    FailAtOnce, // ActivateAudioInterfaceAsync itself fails with activationResult
    FailLater,  // completes right away with activationResult as the activation's result
};

enum class Pacing {
    RealTime, // a packet every 10 ms on the client's own thread
    Manual,   // packets only by pump() and pushPacket()
};

// What a front end gets when it says no more than which device it wants.
constexpr uint32_t kDefaultBufferMs = 500;

struct Device {
    std::u16string id = u"\\\\?\\SWD#MMDEVAPI#{0.0.1.00000000}.{qor-capture-0}";
    MixFormat mix;
    Policy policy = Policy::SharedMode;
    std::vector<FormatAnswer> table;
    Source source;
    Pacing pacing = Pacing::RealTime;
    uint32_t bufferMs = kDefaultBufferMs; // GetBufferSize is this many milliseconds at the client's rate
    Activation activation = Activation::AtOnce;
    int32_t activationDelayMs = 0;
    HRESULT activationResult = E_ACCESSDENIED; // for the two failing activations
};

// The WAV file's own rate, channel count and sample type (16-bit files are Pcm16, the rest Float32); false with a
// reason when libsndfile cannot read it.
bool wavFormat(const std::string &path, MixFormat *format, std::string *error);
// The same for a WAV source: its bytes when it has them, else its file.
bool wavFormat(const Source &source, MixFormat *format, std::string *error);

// Makes `device` the default capture device. Clients of a device installed before are disconnected. False with a
// reason (and nothing installed) when the format or the source cannot be used: a rate outside 8000-192000, channels
// outside 1-8, a level outside 0-1, a frequency outside 1 Hz to half the rate, an unreadable WAV file.
bool installDevice(const Device &device, std::string *error);
// No default capture device: its identifier reads empty; clients of the old one are disconnected.
void removeDevice();

// Held activations complete now (their handlers run on pool threads); returns how many there were.
int completeActivations();

// Manual pacing: every started client captures `packets` packets of 10 ms from its source; returns the number of
// packets made in all.
int pump(int packets);
// Puts one packet of `frames` frames (bytes in the client's own format) into every started client's buffer, with
// the capture flags given; with signal, the client's event is set. False when no client is started or the packet
// is empty or larger than the buffer.
bool pushPacket(const void *bytes, uint32_t frames, uint32_t flags, bool signal = true);
// Sets every started client's event.
void signalClients();
// The next packet made for each started client carries the discontinuity flag.
void flagNextDiscontinuous();
// The device is gone: every registered session events object hears OnSessionDisconnected (device removal) on the
// calling thread, and the clients' calls fail with AUDCLNT_E_DEVICE_INVALIDATED from then on.
void disconnect();

enum class Call { GetMixFormat, IsFormatSupported, Initialize, GetService, Start, Stop, GetNextPacketSize, GetBuffer };
// The next `times` calls of that kind fail with hr and change nothing.
void failNext(Call call, HRESULT hr, int times = 1);

struct State {
    bool installed = false;
    int activations = 0;        // ActivateAudioInterfaceAsync calls that started an activation
    int pendingActivations = 0; // held, or not yet completed
    int clientsAlive = 0;       // audio clients not yet released
    int clientsStarted = 0;
    // The newest initialised client's format and buffer.
    uint32_t rate = 0;
    uint16_t channels = 0;
    SampleType type = SampleType::Pcm16;
    uint32_t bufferFrames = 0;
    uint64_t packetsMade = 0;    // for all clients since the installation
    uint64_t packetsDropped = 0; // by overflow
    int sessionHandlers = 0;     // registered session events objects
    float volume = 1.0f;         // the session's master volume
};
State state();

// Every call the runtime made, in order: "Activate", "GetMixFormat", "IsFormatSupported 48000,2,pcm16 -> S_FALSE",
// "Initialize 48000,2,float -> S_OK", "Start", "Stop", ...
std::vector<std::string> calls();
void clearCalls();

// Removes the device, forgets held activations (releasing their handlers uncalled), injected failures and the
// call log.
void reset();

} // namespace wasapi_host
