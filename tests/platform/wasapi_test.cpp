// The WASAPI capture stand-in as a client sees it: the default device's identifier, the activation's outcomes,
// format answers in shared mode and by table, Initialize and its buffer, packets from the sources paced by hand,
// the capture client's protocol, overflow, pushed packets, the session's volume and a disconnection.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/mf/com_object.h"
#include "platform/rt/com_ptr.h"
#include "platform/wasapi/audioclient.h"
#include "platform/wasapi/host.h"
#include "platform/wasapi/media_device.h"
#include "platform/wasapi/mmdeviceapi.h"
#include "platform/win32/event.h"
#include "platform/win32/handle.h"
#include "support/thread_harness.h"
#include "support/wav_read.h"

namespace {

using wasapi_host::SampleType;

// Receives the outcome of an activation on whichever thread delivers it and keeps it for the test.
// The plain fields are not locked: a test may read them only once it has seen calls reach 1.
class Completion final : public mf::ComObject<IActivateAudioInterfaceCompletionHandler> {
public:
    HRESULT ActivateCompleted(IActivateAudioInterfaceAsyncOperation *operation) override {
        HRESULT activate = E_FAIL;
        rt::ComPtr<IUnknown> unknown;
        // Two results come back. The return value says whether the outcome could be asked for, and
        // the out parameter says how the activation itself went.
        operationResult = operation->GetActivateResult(&activate, unknown.put());
        result = activate;
        // A failed activation leaves no object, and client then stays empty.
        if (unknown)
            unknown->QueryInterface(client.put());
        thread = std::this_thread::get_id();
        // Incremented last, after the fields are written. A test that sees the new count therefore
        // also sees the fields; moving this up would let it read them half set.
        calls.fetch_add(1);
        return S_OK;
    }
    std::atomic<int> calls{0};
    // Both results start as failures, so a handler that was never called cannot be taken for a
    // success.
    HRESULT operationResult = E_FAIL;
    HRESULT result = E_FAIL;
    rt::ComPtr<IAudioClient> client;
    std::thread::id thread;
};

// The host's identifier for the default capture device, copied out of the string object because
// the view does not outlive it. It is empty when no device is installed.
std::u16string defaultId() {
    rt::HString id = media_devices::MediaDevice::GetDefaultAudioCaptureId(media_devices::AudioDeviceRole::Default);
    return std::u16string(id.view());
}

// The API hands out formats allocated with the COM task allocator, so they have to go back to
// CoTaskMemFree and not to delete.
struct TaskMem {
    void operator()(WAVEFORMATEX *w) const { CoTaskMemFree(w); }
};
using FormatPtr = std::unique_ptr<WAVEFORMATEX, TaskMem>;

// Builds a consistent format from a few values. The order matters, as each size comes from the one
// before: 44100 Hz mono 16-bit gives a block of 1 * 16 / 8 = 2 bytes and 88200 bytes a second.
WAVEFORMATEXTENSIBLE formatOf(uint32_t rate, uint16_t channels, SampleType type, bool extensible = false) {
    const bool pcm = type == SampleType::Pcm16;
    WAVEFORMATEXTENSIBLE w{};
    w.Format.wFormatTag = extensible ? WAVE_FORMAT_EXTENSIBLE : (pcm ? WAVE_FORMAT_PCM : WAVE_FORMAT_IEEE_FLOAT);
    w.Format.nChannels = channels;
    w.Format.nSamplesPerSec = rate;
    w.Format.wBitsPerSample = pcm ? 16 : 32;
    w.Format.nBlockAlign = static_cast<WORD>(channels * w.Format.wBitsPerSample / 8);
    w.Format.nAvgBytesPerSec = w.Format.nBlockAlign * rate;
    if (extensible) {
        // The bytes that follow the plain format: 2 for the valid bits, 4 for the channel mask and
        // 16 for the subformat GUID.
        w.Format.cbSize = 22;
        w.Samples.wValidBitsPerSample = w.Format.wBitsPerSample;
        // In the extensible form the tag only says "extensible", and the subformat tells PCM from
        // float.
        w.SubFormat = pcm ? KSDATAFORMAT_SUBTYPE_PCM : KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
    }
    return w;
}

// Gives each test an empty host, since the host's state is shared by the whole process. The usual
// order is install a device, startClient, make packets with pump or pushPacket, read them through
// capture_. TearDown undoes it even when a test stopped early.
class WasapiTest : public ::testing::Test {
protected:
    void SetUp() override { wasapi_host::reset(); }
    // The client goes first, then the device under it. The final wait catches a reference that was
    // never given back: the test's local pointers are already gone here, so the count of living
    // clients must reach 0.
    void TearDown() override {
        stopClient();
        wasapi_host::reset();
        EXPECT_TRUE(waitUntil([] { return wasapi_host::state().clientsAlive == 0; }));
    }

    // Returns void because an ASSERT needs that. A failure leaves only this helper, so the calling
    // test goes on and fails further at its next check.
    static void install(wasapi_host::Device device) {
        std::string error;
        ASSERT_TRUE(wasapi_host::installDevice(device, &error)) << error;
    }
    // With manual pacing packets appear only when a test asks for them, which makes their number
    // and order exact.
    static wasapi_host::Device manualDevice(wasapi_host::MixFormat mix) {
        wasapi_host::Device d;
        d.mix = mix;
        d.pacing = wasapi_host::Pacing::Manual;
        return d;
    }

    // Activates a client of the default device and waits for the completion.
    rt::ComPtr<IAudioClient> activate() {
        // attach takes over the reference the new object is born with; a constructor that added
        // one would leave the handler alive for ever.
        auto done = rt::ComPtr<Completion>::attach(new Completion());
        const std::u16string id = defaultId();
        // Expectations and not assertions, as the function returns a value. After a failure the
        // client may be null, so callers check it before use.
        EXPECT_EQ(ActivateAudioInterfaceAsync(id.c_str(), IAudioClient2::kIid, nullptr, done.get(), nullptr), S_OK);
        EXPECT_TRUE(waitUntil([&] { return done->calls.load() == 1; }));
        EXPECT_EQ(done->result, S_OK);
        return done->client;
    }

    // An event-driven client initialised with the format and started.
    void startClient(const WAVEFORMATEXTENSIBLE &format) {
        // The order is fixed by the protocol: Initialize first, then the event and the capture
        // service, then Start, which an event-driven client refuses without its event.
        client_ = activate();
        ASSERT_TRUE(client_);
        ASSERT_EQ(client_->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, 0, 0, &format.Format,
                                      nullptr),
                  S_OK);
        // With no flags the event is auto-reset and starts unsignalled, so one successful wait
        // consumes the signal.
        event_ = CreateEventExW(nullptr, nullptr, 0, 0);
        ASSERT_EQ(client_->SetEventHandle(event_), S_OK);
        ASSERT_EQ(client_->GetService(IAudioCaptureClient::kIid, capture_.putVoid()), S_OK);
        ASSERT_EQ(client_->Start(), S_OK);
    }
    // May be called twice, as it is when a test stops the client itself and TearDown follows. The
    // event is closed last, because the client holds the handle until it is released.
    void stopClient() {
        if (client_)
            client_->Stop();
        capture_ = nullptr;
        client_ = nullptr;
        if (event_ != nullptr)
            CloseHandle(event_);
        event_ = nullptr;
    }

    // The next packet's bytes and flags, released.
    bool readPacket(std::vector<uint8_t> *bytes, UINT32 *frames, DWORD *flags, uint16_t blockAlign) {
        // False also when there is no packet: an empty buffer is reported with a success code that
        // is not S_OK, so SUCCEEDED would not do here.
        BYTE *data = nullptr;
        if (capture_->GetBuffer(&data, frames, flags, nullptr, nullptr) != S_OK)
            return false;
        // Copied before the release, since the pointer belongs to the client and is no longer to
        // be read afterwards. The frame count is widened before it is multiplied into bytes.
        bytes->assign(data, data + size_t{*frames} * blockAlign);
        return capture_->ReleaseBuffer(*frames) == S_OK;
    }

    rt::ComPtr<IAudioClient> client_;
    rt::ComPtr<IAudioCaptureClient> capture_;
    HANDLE event_ = nullptr;
};

TEST_F(WasapiTest, WithoutADeviceTheIdentifierIsEmptyAndAnActivationFindsNothing) {
    EXPECT_EQ(defaultId(), u"");
    auto done = rt::ComPtr<Completion>::attach(new Completion());
    // An empty identifier is refused in the call itself, and no completion follows. The count of 1
    // below belongs to the second call alone.
    EXPECT_EQ(ActivateAudioInterfaceAsync(u"", IAudioClient2::kIid, nullptr, done.get(), nullptr), E_INVALIDARG);
    // An identifier that names no device is accepted, and the failure arrives later through the
    // handler, with no client.
    EXPECT_EQ(ActivateAudioInterfaceAsync(u"\\\\?\\SWD#elsewhere", IAudioClient2::kIid, nullptr, done.get(), nullptr),
              S_OK);
    ASSERT_TRUE(waitUntil([&] { return done->calls.load() == 1; }));
    EXPECT_EQ(done->result, static_cast<HRESULT>(0x80070490u));
    EXPECT_FALSE(done->client);
}

// Separates the two places where an activation can fail: in the call, which then gives no
// operation and no completion, or in the result delivered to the handler.
TEST_F(WasapiTest, ActivationOutcomes) {
    struct Case {
        const char *label;
        wasapi_host::Activation activation;
        int32_t delayMs;
        HRESULT call;      // what ActivateAudioInterfaceAsync returns
        HRESULT result;    // the activation's own result
        bool heldUntilAsk; // completes only at completeActivations()
    } cases[] = {
        {"at once", wasapi_host::Activation::AtOnce, 0, S_OK, S_OK, false},
        {"after 50 ms", wasapi_host::Activation::After, 50, S_OK, S_OK, false},
        {"held", wasapi_host::Activation::Held, 0, S_OK, S_OK, true},
        {"failing at once", wasapi_host::Activation::FailAtOnce, 0, E_ACCESSDENIED, E_FAIL, false},
        {"failing later", wasapi_host::Activation::FailLater, 0, S_OK, E_ACCESSDENIED, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        wasapi_host::Device device = manualDevice({44100, 1, SampleType::Pcm16});
        device.activation = c.activation;
        device.activationDelayMs = c.delayMs;
        // Each row installs its device over the one before, without a reset in between.
        install(device);
        auto done = rt::ComPtr<Completion>::attach(new Completion());
        rt::ComPtr<IActivateAudioInterfaceAsyncOperation> operation;
        EXPECT_EQ(
            ActivateAudioInterfaceAsync(defaultId().c_str(), IAudioClient2::kIid, nullptr, done.get(), operation.put()),
            c.call);
        // The handler still holds the E_FAIL it was created with. The row skips the checks below,
        // which wait for a completion that will not come.
        if (FAILED(c.call)) {
            EXPECT_FALSE(operation);
            EXPECT_EQ(done->calls.load(), 0);
            continue;
        }
        // While the activation is held, asking for its result is an illegal call and not a failed
        // activation. completeActivations then returns how many it let go, here 1.
        if (c.heldUntilAsk) {
            EXPECT_EQ(wasapi_host::state().pendingActivations, 1);
            HRESULT early = S_OK;
            rt::ComPtr<IUnknown> none;
            EXPECT_EQ(operation->GetActivateResult(&early, none.put()), E_ILLEGAL_METHOD_CALL);
            EXPECT_EQ(done->calls.load(), 0);
            EXPECT_EQ(wasapi_host::completeActivations(), 1);
        }
        ASSERT_TRUE(waitUntil([&] { return done->calls.load() == 1; }));
        // The completion comes on a thread other than the caller's, so a client must not count on
        // its own thread in the handler.
        EXPECT_NE(done->thread, std::this_thread::get_id());
        EXPECT_EQ(done->result, c.result);
        EXPECT_EQ(static_cast<bool>(done->client), SUCCEEDED(c.result));
        // Waited for and not read once, because the handler's count can rise before the host has
        // taken the activation off its books.
        EXPECT_TRUE(waitUntil([] { return wasapi_host::state().pendingActivations == 0; }));
    }
}

TEST_F(WasapiTest, AHeldActivationDroppedByTheResetLetsItsHandlerGoUncalled) {
    wasapi_host::Device device = manualDevice({44100, 1, SampleType::Pcm16});
    device.activation = wasapi_host::Activation::Held;
    install(device);
    auto done = rt::ComPtr<Completion>::attach(new Completion());
    ASSERT_EQ(ActivateAudioInterfaceAsync(defaultId().c_str(), IAudioClient2::kIid, nullptr, done.get(), nullptr),
              S_OK);
    // AddRef returns the new count. The test's pointer and this call account for 2, so more than 2
    // proves another owner.
    EXPECT_GT(done->AddRef(), 2u); // the operation holds it
    done->Release();
    wasapi_host::reset();
    // Exactly 2 now: the reset gave up the operation's reference, and without a call to the
    // handler.
    EXPECT_EQ(done->AddRef(), 2u);
    done->Release();
    EXPECT_EQ(done->calls.load(), 0);
}

// Sets a device whose mix format is extensible float stereo beside a table with two formats of its
// own, then checks that IsFormatSupported and Initialize agree about them.
TEST_F(WasapiTest, FormatAnswersInSharedModeAndByTable) {
    wasapi_host::Device device = manualDevice({48000, 2, SampleType::Float32, true});
    device.policy = wasapi_host::Policy::Table;
    // The table adds to the mix format and does not replace it: 44100 Hz mono is accepted, 22050
    // Hz mono refused outright, and a format in neither place gets S_FALSE with a suggestion.
    device.table = {{44100, 1, SampleType::Pcm16, S_OK}, {22050, 1, SampleType::Pcm16, AUDCLNT_E_UNSUPPORTED_FORMAT}};
    install(device);
    rt::ComPtr<IAudioClient> client = activate();
    ASSERT_TRUE(client);
    WAVEFORMATEX *raw = nullptr;
    ASSERT_EQ(client->GetMixFormat(&raw), S_OK);
    // Takes ownership at once, so the format is freed even if a later assertion leaves the test.
    FormatPtr mixFormat(raw);
    EXPECT_EQ(mixFormat->wFormatTag, WAVE_FORMAT_EXTENSIBLE);
    EXPECT_EQ(mixFormat->nSamplesPerSec, 48000u);
    struct Case {
        const char *label;
        WAVEFORMATEXTENSIBLE format;
        HRESULT answer;
    } cases[] = {
        {"the mix format", formatOf(48000, 2, SampleType::Float32, true), S_OK},
        {"the mix format plain", formatOf(48000, 2, SampleType::Float32), S_OK},
        {"another", formatOf(48000, 2, SampleType::Pcm16), S_FALSE},
        {"listed", formatOf(44100, 1, SampleType::Pcm16), S_OK},
        {"listed refused", formatOf(22050, 1, SampleType::Pcm16), AUDCLNT_E_UNSUPPORTED_FORMAT},
        {"24 bits", formatOf(48000, 2, SampleType::Pcm16), AUDCLNT_E_UNSUPPORTED_FORMAT},
        {"float in place", formatOf(48000, 2, SampleType::Float32), E_INVALIDARG},
    };
    // The last two rows are altered here by index, so a row added in front of them shifts these
    // numbers. 24-bit stereo has 2 * 3 = 6 bytes to a block, a consistent format that is merely
    // unsupported.
    cases[5].format.Format.wBitsPerSample = 24;
    cases[5].format.Format.nBlockAlign = 6;
    cases[5].format.Format.nAvgBytesPerSec = 6 * 48000;
    // PCM with 32 bits and a 16-bit block align: what turning a float format into PCM in place leaves.
    cases[6].format.Format.wFormatTag = WAVE_FORMAT_PCM;
    cases[6].format.Format.wBitsPerSample = 16;
    cases[6].format.Format.nBlockAlign = 4;
    // Two channels of 16 bits make the block of 4 bytes right, but 4 * 48000 * 2 = 384000 bytes a
    // second is the float format's figure, twice the 192000 that fits. The contradiction is
    // answered with E_INVALIDARG and not with "unsupported".
    cases[6].format.Format.nAvgBytesPerSec = 4 * 48000 * 2;
    for (const Case &c : cases) {
        // A pointer that is neither null nor real, to show that the call overwrites it in each
        // case. Left as it was, it would fail the check below.
        WAVEFORMATEX *closest = reinterpret_cast<WAVEFORMATEX *>(1);
        EXPECT_EQ(client->IsFormatSupported(AUDCLNT_SHAREMODE_SHARED, &c.format.Format, &closest), c.answer) << c.label;
        FormatPtr owned(closest);
        if (c.answer == S_FALSE) {
            ASSERT_NE(closest, nullptr) << c.label;
            // The suggestion is the mix format byte for byte, including the extensible part, in a
            // block of its own that the caller frees.
            EXPECT_EQ(std::memcmp(closest, mixFormat.get(), sizeof(WAVEFORMATEXTENSIBLE)), 0) << c.label;
        } else {
            EXPECT_EQ(closest, nullptr) << c.label;
        }
    }
    WAVEFORMATEX *closest = nullptr;
    // In shared mode there must be somewhere to put the suggestion, even when the answer is S_OK
    // and none is needed.
    EXPECT_EQ(client->IsFormatSupported(AUDCLNT_SHAREMODE_SHARED, &cases[0].format.Format, nullptr), E_POINTER);
    // Exclusive mode is refused even for the mix format, which shared mode accepts.
    EXPECT_EQ(client->IsFormatSupported(AUDCLNT_SHAREMODE_EXCLUSIVE, &cases[0].format.Format, &closest),
              AUDCLNT_E_UNSUPPORTED_FORMAT);
    // Initialize takes only what is S_OK.
    const WAVEFORMATEXTENSIBLE refused = formatOf(48000, 2, SampleType::Pcm16);
    // S_FALSE from IsFormatSupported is a suggestion and not a yes, so Initialize refuses the same
    // format.
    EXPECT_EQ(
        client->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, 0, 0, &refused.Format, nullptr),
        AUDCLNT_E_UNSUPPORTED_FORMAT);
    const WAVEFORMATEXTENSIBLE taken = formatOf(44100, 1, SampleType::Pcm16);
    UINT32 frames = 0;
    // The refused Initialize left the client as it was: it still has no buffer, and the next
    // attempt with another format works.
    EXPECT_EQ(client->GetBufferSize(&frames), AUDCLNT_E_NOT_INITIALIZED);
    EXPECT_EQ(
        client->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, 0, 0, &taken.Format, nullptr),
        S_OK);
    // A second Initialize is an error even with the same format. A client that needs another one
    // has to be activated anew.
    EXPECT_EQ(
        client->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, 0, 0, &taken.Format, nullptr),
        AUDCLNT_E_ALREADY_INITIALIZED);
    EXPECT_EQ(client->GetBufferSize(&frames), S_OK);
    // The buffer length is in frames: the rate times the default milliseconds over 1000. Passing 0
    // as the duration chose that default.
    EXPECT_EQ(frames, 44100u * wasapi_host::kDefaultBufferMs / 1000);
    // Event-driven: no start without the event.
    EXPECT_EQ(client->Start(), AUDCLNT_E_EVENTHANDLE_NOT_SET);
}

// Recomputes each sample from the sine formula and compares it with what the capture client
// delivers, for both sample types and for silence.
TEST_F(WasapiTest, ManualPacingMakesTenMillisecondToneAndSilencePackets) {
    struct Case {
        const char *label;
        wasapi_host::Source source;
        SampleType type;
        uint16_t channels;
    } cases[] = {
        {"tone pcm16 stereo", {wasapi_host::SourceKind::Tone, 1000.0, 0.5, ""}, SampleType::Pcm16, 2},
        {"tone float mono", {wasapi_host::SourceKind::Tone, 440.0, 0.25, ""}, SampleType::Float32, 1},
        {"silence", {}, SampleType::Float32, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        wasapi_host::Device device = manualDevice({48000, c.channels, c.type});
        device.source = c.source;
        install(device);
        startClient(formatOf(48000, c.channels, c.type));
        EXPECT_EQ(wasapi_host::pump(3), 3);
        const uint16_t blockAlign = static_cast<uint16_t>(c.channels * (c.type == SampleType::Pcm16 ? 2 : 4));
        // Runs on across the packets because the tone must not start again with each one. The 440
        // Hz row shows this: ten milliseconds hold 4.4 periods, so a restart would be visible,
        // while 1000 Hz fits exactly ten.
        uint64_t frame = 0;
        for (int p = 0; p < 3; ++p) {
            UINT32 next = 0;
            ASSERT_EQ(capture_->GetNextPacketSize(&next), S_OK);
            // Ten milliseconds at 48000 Hz.
            EXPECT_EQ(next, 480u);
            std::vector<uint8_t> bytes;
            UINT32 frames = 0;
            DWORD flags = 0;
            ASSERT_TRUE(readPacket(&bytes, &frames, &flags, blockAlign));
            EXPECT_EQ(flags, 0u);
            for (UINT32 f = 0; f < frames; ++f, ++frame) {
                const double wanted = c.source.kind == wasapi_host::SourceKind::Tone
                                          ? c.source.level * std::sin(2.0 * M_PI * c.source.frequency * frame / 48000)
                                          : 0.0;
                for (uint16_t ch = 0; ch < c.channels; ++ch) {
                    double got = 0;
                    // Both channels of a frame carry the same value. 16-bit samples are scaled by
                    // 32767, so the level 0.5 peaks near 16384.
                    if (c.type == SampleType::Pcm16) {
                        int16_t s;
                        std::memcpy(&s, bytes.data() + f * blockAlign + ch * 2, 2);
                        got = s / 32767.0;
                    } else {
                        float s;
                        std::memcpy(&s, bytes.data() + f * blockAlign + ch * 4, 4);
                        got = s;
                    }
                    // One 16-bit step is about 0.00003, so the tolerance lets rounding pass for
                    // PCM and is still narrow enough to catch a sample out of place.
                    ASSERT_NEAR(got, wanted, 1e-4) << f;
                }
            }
        }
        // Starts at a value that is not 0, so that the zero must have been written by the call;
        // the same goes for the 9 below.
        UINT32 next = 7;
        EXPECT_EQ(capture_->GetNextPacketSize(&next), S_OK);
        EXPECT_EQ(next, 0u);
        BYTE *data = nullptr;
        UINT32 frames = 9;
        DWORD flags = 0;
        EXPECT_EQ(capture_->GetBuffer(&data, &frames, &flags, nullptr, nullptr), AUDCLNT_S_BUFFER_EMPTY);
        EXPECT_EQ(frames, 0u);
        // Every packet signalled the event.
        EXPECT_EQ(WaitForSingleObjectEx(event_, 0, FALSE), WAIT_OBJECT_0);
        // Stopped inside the loop so that the next row can start its own client. With no client
        // running pump makes nothing and returns 0.
        stopClient();
        EXPECT_EQ(wasapi_host::pump(1), 0); // nothing runs
    }
}

// Follows the strict pairing of GetBuffer and ReleaseBuffer with two packets of 3 and 2 frames,
// including the calls that break it.
TEST_F(WasapiTest, TheCaptureClientsProtocol) {
    install(manualDevice({44100, 1, SampleType::Pcm16}));
    startClient(formatOf(44100, 1, SampleType::Pcm16));
    // Even a release of 0 frames is out of order while no packet is held.
    EXPECT_EQ(capture_->ReleaseBuffer(0), AUDCLNT_E_OUT_OF_ORDER);
    const std::vector<int16_t> a{1, 2, 3}, b{4, 5};
    ASSERT_TRUE(wasapi_host::pushPacket(a.data(), 3, 0));
    ASSERT_TRUE(wasapi_host::pushPacket(b.data(), 2, AUDCLNT_BUFFERFLAGS_SILENT));
    BYTE *data = nullptr;
    UINT32 frames = 0;
    DWORD flags = 0;
    UINT64 position = 99;
    ASSERT_EQ(capture_->GetBuffer(&data, &frames, &flags, &position, nullptr), S_OK);
    EXPECT_EQ(frames, 3u);
    EXPECT_EQ(position, 0u);
    EXPECT_EQ(std::memcmp(data, a.data(), 6), 0);
    // A held packet has to be released before the next is asked for. The refusal does not lose it,
    // as the releases below still apply to it.
    EXPECT_EQ(capture_->GetBuffer(&data, &frames, &flags, nullptr, nullptr), AUDCLNT_E_OUT_OF_ORDER);
    // A packet is released whole or not at all: 2 of 3 frames is refused and the packet stays
    // held, so the release of 0 that follows is still in order.
    EXPECT_EQ(capture_->ReleaseBuffer(2), AUDCLNT_E_INVALID_SIZE);
    EXPECT_EQ(capture_->ReleaseBuffer(0), S_OK); // kept: read again
    ASSERT_EQ(capture_->GetBuffer(&data, &frames, &flags, nullptr, nullptr), S_OK);
    EXPECT_EQ(frames, 3u);
    EXPECT_EQ(capture_->ReleaseBuffer(3), S_OK);
    ASSERT_EQ(capture_->GetBuffer(&data, &frames, &flags, &position, nullptr), S_OK);
    EXPECT_EQ(frames, 2u);
    // The silent flag is passed on to the reader, and the pushed samples stay in the packet: the
    // flag does not turn them into zeros.
    EXPECT_EQ(flags, AUDCLNT_BUFFERFLAGS_SILENT);
    // The position counts frames from the start of the stream, so the second packet begins at 3.
    // Reading the first packet twice did not move it.
    EXPECT_EQ(position, 3u);
    EXPECT_EQ(std::memcmp(data, b.data(), 4), 0);
    EXPECT_EQ(capture_->ReleaseBuffer(2), S_OK);
    // Packets larger than the buffer, or empty, are refused.
    std::vector<int16_t> huge(44100, 0);
    EXPECT_FALSE(wasapi_host::pushPacket(huge.data(), 44100, 0));
    // A refused packet is reported by the return value, and nothing is queued.
    EXPECT_FALSE(wasapi_host::pushPacket(a.data(), 0, 0));
}

TEST_F(WasapiTest, AFullBufferDropsTheOldestAndFlagsWhatComesNext) {
    wasapi_host::Device device = manualDevice({44100, 1, SampleType::Pcm16});
    device.bufferMs = 30; // 1323 frames: three packets of 441
    install(device);
    startClient(formatOf(44100, 1, SampleType::Pcm16));
    std::vector<int16_t> packet(441);
    // Each packet is filled with its own number, so the first sample tells which ones survived. Of
    // 0 to 4 the buffer keeps the last three, and 0 and 1 are counted as dropped.
    for (int p = 0; p < 5; ++p) {
        std::fill(packet.begin(), packet.end(), static_cast<int16_t>(p));
        ASSERT_TRUE(wasapi_host::pushPacket(packet.data(), 441, 0));
    }
    EXPECT_EQ(wasapi_host::state().packetsDropped, 2u);
    for (int p = 2; p < 5; ++p) {
        std::vector<uint8_t> bytes;
        UINT32 frames = 0;
        DWORD flags = 0;
        ASSERT_TRUE(readPacket(&bytes, &frames, &flags, 2));
        int16_t first;
        std::memcpy(&first, bytes.data(), 2);
        EXPECT_EQ(first, p);
        // The gap lies in front of packet 2, so that one carries the discontinuity flag. Packets 3
        // and 4 follow without a break and have none.
        EXPECT_EQ(flags, p == 2 ? AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY : 0u) << p;
    }
    // A packet being read is not dropped under the reader.
    ASSERT_TRUE(wasapi_host::pushPacket(packet.data(), 441, 0));
    BYTE *data = nullptr;
    UINT32 frames = 0;
    DWORD flags = 0;
    // The packet is held while four more arrive, 1764 frames against room for 1323, so the buffer
    // overflows in the middle of a read. The release afterwards must still succeed with the full
    // frame count.
    ASSERT_EQ(capture_->GetBuffer(&data, &frames, &flags, nullptr, nullptr), S_OK);
    for (int p = 0; p < 4; ++p)
        ASSERT_TRUE(wasapi_host::pushPacket(packet.data(), 441, 0));
    int16_t first;
    std::memcpy(&first, data, 2);
    EXPECT_EQ(first, 4);
    EXPECT_EQ(capture_->ReleaseBuffer(frames), S_OK);
}

// Compares the captured stream with the same file read by the test's own reader, sample for
// sample, and then expects zeros where the file has ended.
TEST_F(WasapiTest, AWavFileGivesItsSamplesThenSilence) {
    const std::string path = std::string(QOR_MEDIA_FIXTURES_DIR) + "/noise44k_mono.wav";
    testsupport::WavSamples wav;
    ASSERT_TRUE(testsupport::readWav16(path, &wav));
    wasapi_host::MixFormat own;
    std::string error;
    ASSERT_TRUE(wasapi_host::wavFormat(path, &own, &error)) << error;
    EXPECT_EQ(own.rate, 44100u);
    EXPECT_EQ(own.channels, 1);
    EXPECT_EQ(own.type, SampleType::Pcm16);
    // The file's own format becomes the mix format, so the samples can be compared unchanged.
    wasapi_host::Device device = manualDevice(own);
    device.source = {wasapi_host::SourceKind::WavFile, 0, 0, path};
    // All packets are made before the first is read, so the buffer must hold them together. One
    // second is 100 packets of 441 frames, which limits the file to 98 whole packets and a part of
    // another.
    device.bufferMs = 1000;
    install(device);
    startClient(formatOf(44100, 1, SampleType::Pcm16));
    // The division drops a partial packet; one extra covers it, and the second makes sure that
    // silence follows. 1000 samples would give 2 + 2 = 4 packets, or 1764 frames.
    const int packets = static_cast<int>(wav.samples.size() / 441) + 2;
    ASSERT_EQ(wasapi_host::pump(packets), packets);
    std::vector<int16_t> got;
    for (int p = 0; p < packets; ++p) {
        std::vector<uint8_t> bytes;
        UINT32 frames = 0;
        DWORD flags = 0;
        ASSERT_TRUE(readPacket(&bytes, &frames, &flags, 2));
        const size_t at = got.size();
        got.resize(at + frames);
        std::memcpy(got.data() + at, bytes.data(), bytes.size());
    }
    // Asserted first, because the range built next would run past the end if fewer samples had
    // come.
    ASSERT_GT(got.size(), wav.samples.size());
    EXPECT_EQ(std::vector<int16_t>(got.begin(), got.begin() + static_cast<long>(wav.samples.size())), wav.samples);
    for (size_t i = wav.samples.size(); i < got.size(); ++i)
        ASSERT_EQ(got[i], 0) << i;
}

TEST_F(WasapiTest, ADeviceThatCannotBeUsedIsNotInstalled) {
    // The devices start out as defaults and are each spoiled in one place further down, by index,
    // so the order of the rows and of those lines must match.
    struct Case {
        const char *label;
        wasapi_host::Device device;
        const char *reason;
    } cases[] = {
        {"rate", {}, "rate"},           {"channels", {}, "channels"}, {"level", {}, "level"},
        {"frequency", {}, "frequency"}, {"file", {}, "cannot read"},
    };
    cases[0].device.mix.rate = 4000;
    cases[1].device.mix.channels = 9;
    // A level above 1 would exceed full scale.
    cases[2].device.source = {wasapi_host::SourceKind::Tone, 440, 1.5, ""};
    cases[3].device.source = {wasapi_host::SourceKind::Tone, 30000, 0.5, ""};
    cases[4].device.source = {wasapi_host::SourceKind::WavFile, 0, 0, "/nonexistent/file.wav"};
    for (const Case &c : cases) {
        std::string error;
        EXPECT_FALSE(wasapi_host::installDevice(c.device, &error)) << c.label;
        // The reason is searched for inside the message, so the wording may change as long as it
        // names what was wrong.
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.label << ": " << error;
        // A refused device leaves the host without one; it is not installed in part.
        EXPECT_FALSE(wasapi_host::state().installed);
    }
    wasapi_host::MixFormat format;
    std::string error;
    // A file that is not a WAV is reported in the same way, by false and a text, when only its
    // format is asked for.
    EXPECT_FALSE(wasapi_host::wavFormat(std::string(QOR_MEDIA_FIXTURES_DIR) + "/not_audio.bin", &format, &error));
    EXPECT_FALSE(error.empty());
}

// Records disconnections and answers the other notifications with S_OK, since the interface
// demands an implementation of each. The vector has no lock: the test reads it after disconnect
// has returned, which is when the call has been made.
class SessionWatcher final : public mf::ComObject<IAudioSessionEvents> {
public:
    HRESULT OnDisplayNameChanged(LPCWSTR, LPCGUID) override { return S_OK; }
    HRESULT OnIconPathChanged(LPCWSTR, LPCGUID) override { return S_OK; }
    HRESULT OnSimpleVolumeChanged(float, BOOL, LPCGUID) override { return S_OK; }
    HRESULT OnChannelVolumeChanged(DWORD, float *, DWORD, LPCGUID) override { return S_OK; }
    HRESULT OnGroupingParamChanged(LPCGUID, LPCGUID) override { return S_OK; }
    HRESULT OnStateChanged(AudioSessionState) override { return S_OK; }
    HRESULT OnSessionDisconnected(AudioSessionDisconnectReason reason) override {
        reasons.push_back(reason);
        return S_OK;
    }
    std::vector<AudioSessionDisconnectReason> reasons;
};

TEST_F(WasapiTest, TheSessionsVolumeAndADisconnection) {
    install(manualDevice({44100, 1, SampleType::Pcm16}));
    startClient(formatOf(44100, 1, SampleType::Pcm16));
    rt::ComPtr<ISimpleAudioVolume> volume;
    rt::ComPtr<IAudioSessionControl> session;
    ASSERT_EQ(client_->GetService(ISimpleAudioVolume::kIid, volume.putVoid()), S_OK);
    ASSERT_EQ(client_->GetService(IAudioSessionControl::kIid, session.putVoid()), S_OK);
    EXPECT_EQ(volume->SetMasterVolume(0.25f, nullptr), S_OK);
    EXPECT_FLOAT_EQ(wasapi_host::state().volume, 0.25f);
    // Outside the range the call is refused and the level stays at 0.25, as the reading below
    // shows.
    EXPECT_EQ(volume->SetMasterVolume(1.5f, nullptr), E_INVALIDARG);
    float level = 0;
    EXPECT_EQ(volume->GetMasterVolume(&level), S_OK);
    EXPECT_FLOAT_EQ(level, 0.25f);
    auto watcher = rt::ComPtr<SessionWatcher>::attach(new SessionWatcher());
    ASSERT_EQ(session->RegisterAudioSessionNotification(watcher.get()), S_OK);
    EXPECT_EQ(wasapi_host::state().sessionHandlers, 1);
    wasapi_host::disconnect();
    // Checked without waiting, because disconnect calls the registered handlers before it returns.
    // One reason in the list also means the watcher was told once.
    EXPECT_EQ(watcher->reasons, (std::vector<AudioSessionDisconnectReason>{DisconnectReasonDeviceRemoval}));
    UINT32 next = 0;
    // After the disconnection the existing objects stay valid to call but answer with
    // DEVICE_INVALIDATED, and the host no longer accepts packets for them.
    EXPECT_EQ(capture_->GetNextPacketSize(&next), AUDCLNT_E_DEVICE_INVALIDATED);
    EXPECT_EQ(client_->Start(), AUDCLNT_E_DEVICE_INVALIDATED);
    EXPECT_FALSE(wasapi_host::pushPacket(&next, 1, 0));
    // Unregistering still works on a disconnected session. The second attempt is an error because
    // the watcher is no longer in the list.
    EXPECT_EQ(session->UnregisterAudioSessionNotification(watcher.get()), S_OK);
    EXPECT_EQ(session->UnregisterAudioSessionNotification(watcher.get()), E_INVALIDARG);
    EXPECT_EQ(wasapi_host::state().sessionHandlers, 0);
    stopClient();
}

// Leaves the pacing at its default, so packets arrive without a pump. The checks use lower bounds
// and waits, as the exact number depends on the machine's timing.
TEST_F(WasapiTest, RealTimePacingCapturesOnItsOwnThread) {
    wasapi_host::Device device;
    device.mix = {44100, 1, SampleType::Pcm16};
    device.source = {wasapi_host::SourceKind::Tone, 440, 0.5, ""};
    install(device);
    startClient(formatOf(44100, 1, SampleType::Pcm16));
    // Five seconds is only the limit for a failing run; the wait ends with the first packet.
    ASSERT_EQ(WaitForSingleObjectEx(event_, 5000, FALSE), WAIT_OBJECT_0);
    ASSERT_TRUE(waitUntil([] { return wasapi_host::state().packetsMade >= 3; }));
    UINT32 next = 0;
    ASSERT_EQ(capture_->GetNextPacketSize(&next), S_OK);
    // The size of the next packet and not of all waiting ones: ten milliseconds at 44100 Hz,
    // however many have piled up.
    EXPECT_EQ(next, 441u);
    EXPECT_EQ(wasapi_host::pump(1), 1); // the host may add packets too
    stopClient();
    // Taken once the client has stopped. The count must be the same at the second reading, so no
    // packet is made in between.
    const uint64_t made = wasapi_host::state().packetsMade;
    EXPECT_EQ(wasapi_host::state().clientsStarted, 0);
    EXPECT_EQ(wasapi_host::state().packetsMade, made);
}

// An injected failure must look like a real one to the caller and leave the client ready for a
// later call that succeeds.
TEST_F(WasapiTest, InjectedFailuresChangeNothing) {
    install(manualDevice({44100, 1, SampleType::Pcm16}));
    rt::ComPtr<IAudioClient> client = activate();
    wasapi_host::failNext(wasapi_host::Call::GetMixFormat, E_OUTOFMEMORY);
    // The invalid starting value shows that a failing call sets the pointer to null and does not
    // leave it for the caller to free.
    WAVEFORMATEX *mix = reinterpret_cast<WAVEFORMATEX *>(1);
    EXPECT_EQ(client->GetMixFormat(&mix), E_OUTOFMEMORY);
    EXPECT_EQ(mix, nullptr);
    EXPECT_EQ(client->GetMixFormat(&mix), S_OK);
    CoTaskMemFree(mix);
    // Empties the record so that the comparison at the end sees only the Initialize calls.
    wasapi_host::clearCalls();
    // The last argument is how many calls fail, two here. For GetMixFormat above it was left out
    // and one call failed.
    wasapi_host::failNext(wasapi_host::Call::Initialize, E_FAIL, 2);
    const WAVEFORMATEXTENSIBLE f = formatOf(44100, 1, SampleType::Pcm16);
    EXPECT_EQ(client->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, 0, 0, &f.Format, nullptr),
              E_FAIL);
    EXPECT_EQ(client->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, 0, 0, &f.Format, nullptr),
              E_FAIL);
    // S_OK and not ALREADY_INITIALIZED: the two failed attempts did not count as an
    // initialisation.
    EXPECT_EQ(client->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, 0, 0, &f.Format, nullptr),
              S_OK);
    // Failed calls are recorded too, in order, each with its format and result. A failure is
    // written as its number, 0x80004005 for E_FAIL, and success by name.
    EXPECT_EQ(wasapi_host::calls(),
              (std::vector<std::string>{"Initialize 44100,1,pcm16 -> 0x80004005",
                                        "Initialize 44100,1,pcm16 -> 0x80004005", "Initialize 44100,1,pcm16 -> S_OK"}));
}

} // namespace
