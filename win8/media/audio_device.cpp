// The audio device: entries 378-390, the codec table and sniffing, the temporary file of plays from memory, the
// Media Engine player's events, and the module's start, stop, suspension and resumption.
#include "win8/media/audio_device.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "core/api/api_errors.h"
#include "core/api/api_file_system.h"
#include "core/api/api_module_ops.h"
#include "core/api/api_module_state.h"
#include "core/config/config_entries.h"
#include "core/config/config_settings.h"
#include "core/debug/debug_device.h"
#include "core/device/device_modules.h"
#include "core/text/str_convert.h"
#include "core/text/str_format.h"
#include "fs/file_handles.h"
#include "fs/memory_driver.h"
#include "fs/vfs_drives.h"
#include "fs/vfs_types.h"
#include "platform/text/utf8.h"
#include "win8/media/audio_media_engine.h"
#include "win8/media/media_shared.h"
#include "win8/media/splash_screens.h"
#include "win8/media/video_device.h"

namespace {

// The stopped callback's data. It is passed by address and size, so it has to be an object and not
// a literal.
constexpr int32_t kStoppedPayload = 0;

// Each codec's setting says whether it counts as supported; its default is whether the player has it built in.
struct CodecRow {
    // Suffix of the temporary file that qorAudioPlayFromBuffer writes; codes 3 and 4 share "aac".
    const char *extension;
    const ConfigSetting<ConfigBool, true> *setting;
};
// Codes 1-9.
constexpr CodecRow kCodecs[] = {
    {"mid", &qor::setting::WinMobAudioSupportMIDI}, {"mp3", &qor::setting::WinMobAudioSupportMP3},
    {"aac", &qor::setting::WinMobAudioSupportAAC},  {"aac", &qor::setting::WinMobAudioSupportAACPLUS},
    {"qcp", &qor::setting::WinMobAudioSupportQCP},  {"wav", &qor::setting::WinMobAudioSupportPCM},
    {"spf", &qor::setting::WinMobAudioSupportSPF},  {"amr", &qor::setting::WinMobAudioSupportAMR},
    {"mp4", &qor::setting::WinMobAudioSupportMP4},
};

// Claimed by audioInit and released by audioTerminate; between the two, up() is what the entries
// ask before they touch it.
ModuleStateBlock<AudioState> gBlock{kBlockAudio, {}};
AudioState &state() { return gBlock.state; }

// Program-wide: the player (made by the first play, freed by the module stop) and the count of live players.
// Both are changed only by entries and the module stop, on application threads under the API lock.
MediaEnginePlayer *gPlayer = nullptr;
std::atomic<int32_t> gLivePlayers{0};

bool up() { return deviceModuleIsUp(kModuleAudio); }

// Records the error and hands back the caller's own failure value, so an entry can do both in its
// return statement: 1 from actions, 0 or -1 from queries.
int32_t fail(int32_t code, int32_t value) {
    errorRecord(kDeviceAudio, code);
    return value;
}

void trace(const char *line) { debugOutputLine(line); }

int32_t current() { return state().currentChannel; }

void raiseStopped() { mediaRaiseStopped(kDeviceAudio, &kStoppedPayload, sizeof kStoppedPayload); }

// Ends the track that plays or is paused: the engine is emptied and the stopped callback raised.
void stopCurrent() {
    // Does nothing unless a track is active, so a second stop raises no second callback.
    const int32_t status = state().status.load();
    if (status != kAudioPlaying && status != kAudioPaused)
        return;
    if (gPlayer != nullptr) {
        gPlayer->repeatCount.store(0);
        gPlayer->SetSource(nullptr);
    }
    // Set before the callback is raised, so code that answers the callback already reads the track
    // as stopped.
    state().status.store(kAudioStopped);
    raiseStopped();
}

// Compares the scheme prefixes case-sensitively, 7 and 8 being their lengths without the
// terminator.
bool isNetworkPath(const char *path) {
    return std::strncmp(path, "http://", 7) == 0 || std::strncmp(path, "https://", 8) == 0;
}

// Format to assume when sniffing finds none. A failed read and a value of 0 or less both give 0,
// meaning no format; a value above 9 is passed on and turned down by qorAudioIsCodecSupported.
int32_t defaultFormat() {
    int32_t value = 0;
    if (qorConfigGetInt(qor::setting::DefaultAudioFormat.section, qor::setting::DefaultAudioFormat.key, &value) != 0 ||
        value <= 0)
        return 0;
    return value;
}

// Hands the native path to the player (made on the first play); the engine plays once it can.
int32_t startPlayback(const char *native, int32_t repeatCount) {
    // The engine takes UTF-16. Invalid UTF-8 is replaced and does not end the play here; a path
    // altered that way is left for the engine to accept or refuse.
    std::u16string path;
    qor::text::utf8ToUtf16(native, qor::text::OnInvalid::Replace, path);
    if (gPlayer == nullptr) {
        if (gLivePlayers.load() != 0)
            trace("qorAudio: Internal Error: Can't have multiple instances of MediaEnginePlayer");
        // Owned locally until Init succeeds, so gPlayer never points to a player that failed to
        // start and the next play tries again.
        auto player = std::make_unique<MediaEnginePlayer>();
        // Counted before Init and taken back only after the failed player is destroyed, so the
        // count covers its whole life.
        gLivePlayers.fetch_add(1);
        if (!player->Init()) {
            player.reset();
            gLivePlayers.fetch_sub(1);
            return 1;
        }
        gPlayer = player.release();
    }
    // Applies the volume chosen while no player existed. A failure is recorded, but the track
    // still plays.
    if (FAILED(gPlayer->SetVolume(state().scaledVolume[current()])))
        errorRecord(kDeviceAudio, kErrorFailed);
    // Must be in place before the source, because the ended event reads it. A count of 1 plays
    // once and 3 plays three times (3, 2, 1, then stop); 0 or a negative count repeats until
    // something stops the track.
    gPlayer->repeatCount.store(repeatCount);
    // A new track is not the one noted at a suspension: a restore that a resumption left pending (the engine of a
    // paused or stopped track raises no time update to carry it out) would otherwise keep it from starting.
    gPlayer->resumeState.store(kResumeNone);
    // The status says playing before the engine has the source: its thread may report the track's end or failure
    // before SetSource returns, and that report must find the track playing.
    state().status.store(kAudioPlaying);
    const HRESULT hr = gPlayer->SetSource(path.c_str());
    // The status set ahead of the call is taken back here. No stopped callback is raised on this
    // path; the caller learns of the failure from the return value 1.
    if (FAILED(hr)) {
        state().status.store(kAudioStopped);
        return fail(hr == E_OUTOFMEMORY ? kErrorOutOfMemory : kErrorFailed, 1);
    }
    return 0;
}

void freePlayer() {
    if (gPlayer == nullptr)
        return;
    delete gPlayer; // shuts the engine down, its events drained, then Media Foundation
    gPlayer = nullptr;
    // Lowered last, so audioLivePlayers does not report 0 while the engine is still shutting down.
    gLivePlayers.fetch_sub(1);
}

} // namespace

int32_t audioLivePlayers() { return gLivePlayers.load(); }

// The stop for other modules' use: it neither records an error nor traces when there is nothing to
// stop.
void audioStopTrack() {
    if (up())
        stopCurrent();
}

// Tries the leading bytes first and the container parser second. A file shorter than
// kAudioSniffBytes skips the first test. The handle stays the caller's to close, and its position
// afterwards is unspecified.
int32_t audioRecogniseCodec(int32_t handle) {
    uint8_t head[kAudioSniffBytes];
    const int32_t got = qorFileRead(head, 1, static_cast<int32_t>(sizeof head), handle);
    const int32_t codec = got == static_cast<int32_t>(sizeof head) ? audioSniffCodec(head, sizeof head) : 0;
    if (codec != kAudioCodecNone)
        return codec;
    // The sniff has moved the position, and the container parser must see the file from its start.
    if (qorFileSeek(handle, 0, 0) != 0)
        return kAudioCodecNone;
    ContainerAnswer answer;
    videoRecogniseContainer(handle, &answer); // its audio answer counts even when no video track was found
    switch (answer.audioCodec) {
    case kVideoFormatAmr:
        return kAudioCodecAmr;
    // AAC in either container maps to the plain AAC code, so it is the AAC setting, not the
    // AACPLUS one, that decides whether it plays.
    case kVideoFormatAacIn3gpp:
    case kVideoFormatAacInMp4:
        return kAudioCodecAac;
    default:
        return kAudioCodecNone;
    }
}

// The engine's events, on its own thread.
void audioOnEngineEvent(MediaEnginePlayer *player, DWORD event) {
    // Works through the player it is given and not gPlayer, which belongs to the application
    // threads. The status and the player's fields used here are atomics, since entries may change
    // them at the same time.
    switch (event) {
    case MF_MEDIA_ENGINE_EVENT_ERROR: {
        // A track that cannot be played ends: the application is told, and the status no longer says playing.
        const int32_t status = state().status.load();
        // An error that arrives after the track was already stopped must not raise the callback
        // again.
        if (status == kAudioPlaying || status == kAudioPaused) {
            state().status.store(kAudioStopped);
            player->repeatCount.store(0);
            player->SetSource(nullptr);
            raiseStopped();
        }
        return;
    }
    case MF_MEDIA_ENGINE_EVENT_CANPLAY:
        if (player->resumeState.load() == kResumeNone) {
            // A can-play after a seek leaves a paused track paused.
            if (state().status.load() != kAudioPaused)
                player->Play();
        } else {
            // Reached with a suspension noted or a restore pending: the volume is set again, and
            // only a track that was playing when suspended starts; a paused one stays paused.
            player->SetVolume(player->volume.load());
            if (player->savedStatus.load() == kAudioPlaying)
                player->Play();
        }
        // Cleared on both paths, so the next can-play is treated as an ordinary one.
        player->resumeState.store(kResumeNone);
        return;
    case MF_MEDIA_ENGINE_EVENT_TIMEUPDATE:
        // Time updates matter only for carrying out a restore that audioOnResume left pending; the
        // first one does it and clears the state.
        if (player->resumeState.load() != kResumePending)
            return;
        player->SetVolume(player->volume.load());
        if (player->savedStatus.load() == kAudioPlaying)
            player->Play();
        player->resumeState.store(kResumeNone);
        return;
    case MF_MEDIA_ENGINE_EVENT_ENDED: {
        const int32_t repeats = player->repeatCount.load();
        // This was the last pass. The status changes before the source is emptied and the callback
        // raised, so a stopCurrent that comes later finds nothing to end.
        if (repeats == 1) {
            state().status.store(kAudioStopped);
            player->repeatCount.store(0);
            player->SetSource(nullptr);
            raiseStopped();
            return;
        }
        // Counts down only above 1; a count of 0 or less stays as it is and so keeps repeating.
        if (repeats > 1)
            player->repeatCount.store(repeats - 1);
        player->Play();
        return;
    }
    default:
        return;
    }
}

int32_t audioInit() {
    splashInstallSteps();
    // The block has to be claimed before its fields are filled in.
    AudioState &s = gBlock.claim();
    s.defaultVolume = configRead(qor::setting::AudioVolDefault);
    s.volumeScale = configRead(qor::setting::AudioVolScale);
    s.started = 1;
    s.channelCount = 1;
    s.currentChannel = 0;
    // Every slot is filled, although only channel 0 can be selected. The default goes into both
    // arrays as it is; volumeScale enters only when qorAudioSetInt sets a volume.
    for (int32_t c = 0; c < kAudioChannelSlots; ++c)
        s.rawVolume[c] = s.scaledVolume[c] = s.defaultVolume;
    s.status.store(kAudioStopped);
    return 0;
}

void audioTerminate() {
    // The player goes first: its engine events use the state block until the engine has shut down.
    freePlayer();
    gBlock.release();
    splashWithdrawSteps(kModuleAudio);
}

void audioOnSuspend() {
    if (configRead(qor::setting::AudioAllowBackground))
        return;
    AudioState &s = state();
    // The loop selects each channel in turn, so the application's choice is kept here and put back
    // at the end.
    const int32_t selected = s.currentChannel;
    for (int32_t c = 0; c < s.channelCount; ++c) {
        s.currentChannel = c;
        s.savedStatus[c] = s.status.load();
        if (gPlayer != nullptr) {
            // Only notes the status for audioOnResume to compare; nothing here pauses the engine
            // or changes the status.
            gPlayer->resumeState.store(kResumeSuspended);
            gPlayer->savedStatus.store(s.status.load());
        }
    }
    s.suspended = 1;
    s.currentChannel = selected;
}

void audioOnResume() {
    if (configRead(qor::setting::AudioAllowBackground))
        return;
    AudioState &s = state();
    const int32_t selected = s.currentChannel;
    for (int32_t c = 0; c < s.channelCount; ++c) {
        s.currentChannel = c;
        if (gPlayer != nullptr) {
            // Restores only if nothing changed since the suspension. Noted as playing and still
            // playing gives a pending restore; noted as playing but stopped since gives none, so
            // the track is not started again.
            const bool same =
                gPlayer->resumeState.load() == kResumeSuspended && s.status.load() == gPlayer->savedStatus.load();
            gPlayer->resumeState.store(same ? kResumePending : kResumeNone);
        }
        s.savedStatus[c] = 0;
    }
    s.suspended = 0;
    s.currentChannel = selected;
}

// The application's names are the list's numbers.
#define QOR_AUDIO_INT(id, Name, source) static_assert(QOR_AUDIO_INT_##Name == (id));
#include "win8/media/audio_property_list.h"

namespace {

// The playing or paused track's time (its position or its duration) in milliseconds; 0 while nothing plays.
int32_t playingMilliseconds(double (MediaEnginePlayer::*seconds)(), const char *withoutEngine) {
    // The member pointer picks position or duration. The engine's seconds are cut to whole
    // milliseconds: 12.3456 gives 12345.
    if (gPlayer == nullptr) {
        trace(withoutEngine);
        return 0;
    }
    const int32_t status = state().status.load();
    const bool active = status == kAudioPlaying || status == kAudioPaused;
    return active ? static_cast<int32_t>((gPlayer->*seconds)() * 1000.0) : 0;
}

int32_t playingPosition() {
    return playingMilliseconds(&MediaEnginePlayer::currentTime,
                               "qorAudio: Tried to get audio position before media engine was created.");
}

int32_t playingDuration() {
    return playingMilliseconds(&MediaEnginePlayer::duration,
                               "qorAudio: Tried to get audio duration before media engine was created.");
}

} // namespace

// Availability is the one property answered while the module is down. The cases come from the
// property list, each returning its source expression, so a new property is added there and not
// here.
extern "C" int32_t qorAudioGetInt(int32_t property) {
    if (property != QOR_AUDIO_INT_AVAILABLE && !up())
        return fail(kErrorUnavailable, 0);
    switch (property) {
#define QOR_AUDIO_INT(id, Name, source)                                                                                \
    case id:                                                                                                           \
        return source;
#define QOR_AUDIO_INT_UNNAMED(id, source)                                                                              \
    case id:                                                                                                           \
        return source;
#include "win8/media/audio_property_list.h"
    default:
        return fail(kErrorBadParameter, -1);
    }
}

extern "C" uint8_t qorAudioIsCodecSupported(int32_t codec) {
    if (!up())
        return 0;
    // Code 0 means no codec and is answered without an error, unlike the other codes outside 1-9.
    if (codec == 0)
        return 0;
    if (codec < 1 || codec > 9)
        return static_cast<uint8_t>(fail(kErrorBadParameter, 0));
    // Codes start at 1 and rows at 0: code 2 reads row 1, "mp3".
    return configRead(*kCodecs[codec - 1].setting) ? 1 : 0;
}

extern "C" uint8_t qorAudioIsPlaying() {
    if (!up())
        return static_cast<uint8_t>(fail(kErrorUnavailable, 0));
    return state().status.load() == kAudioPlaying ? 1 : 0;
}

extern "C" int32_t qorAudioPause() {
    if (!up())
        return fail(kErrorUnavailable, 1);
    if (state().status.load() != kAudioPlaying)
        return fail(kMediaErrorState, 1);
    if (gPlayer == nullptr) {
        trace("qorAudio: Trying to pause when MediaEnginePlayer doesn't exist.");
        return 1;
    }
    if (FAILED(gPlayer->Pause()))
        return 1;
    // Changed only once the engine has accepted the pause, so a refusal leaves the track marked as
    // playing. The can-play handler relies on this status to keep a paused track silent.
    state().status.store(kAudioPaused);
    return 0;
}

extern "C" int32_t qorAudioResume() {
    if (!up())
        return fail(kErrorUnavailable, 1);
    if (state().status.load() != kAudioPaused)
        return fail(kMediaErrorState, 1);
    if (gPlayer == nullptr) {
        trace("qorAudio: Trying to resume when MediaEnginePlayer doesn't exist.");
        return 1;
    }
    if (FAILED(gPlayer->Play()))
        return 1;
    // As in qorAudioPause, the status follows the engine: if Play fails, the track stays paused
    // and can be resumed again.
    state().status.store(kAudioPlaying);
    return 0;
}

extern "C" int32_t qorAudioSetInt(int32_t property, int32_t value) {
    if (!up())
        return fail(kErrorUnavailable, 1);
    AudioState &s = state();
    switch (property) {
    case QOR_AUDIO_INT_VOLUME: {
        const int32_t clamped = value < 0 ? 0 : (value > 256 ? 256 : value);
        s.rawVolume[current()] = clamped;
        // The scale is a percentage: with a scale of 50, a value of 300 is clamped to 256 and
        // stored as 128. The product is 64-bit so that a large scale cannot overflow before the
        // division.
        s.scaledVolume[current()] = static_cast<int32_t>(int64_t(s.volumeScale) * clamped / 100);
        // Without a player the volume is just kept; startPlayback applies it.
        if (gPlayer != nullptr && FAILED(gPlayer->SetVolume(s.scaledVolume[current()])))
            return fail(kErrorFailed, 1);
        return 0;
    }
    case QOR_AUDIO_INT_POSITION: {
        const int32_t status = s.status.load();
        if (status != kAudioPlaying && status != kAudioPaused)
            return fail(kMediaErrorState, 1);
        if (gPlayer == nullptr) {
            trace("qorAudio: Tried to set audio position before media engine was created.");
            return 0;
        }
        // Milliseconds to the engine's seconds: 1500 seeks to 1.5. The value is not range-checked
        // here.
        if (FAILED(gPlayer->seek(value / 1000.0)))
            return fail(kErrorFailed, 1);
        return 0;
    }
    case QOR_AUDIO_INT_CHANNEL:
        // With the one channel audioInit sets up, only 0 passes.
        if (value < 0 || value > s.channelCount - 1)
            return fail(kErrorBadParameter, 1);
        s.currentChannel = value;
        return 0;
    default:
        return fail(kErrorBadParameter, 1);
    }
}

extern "C" void qorAudioStop() {
    if (!up())
        return;
    // Stays in scope until the function returns, so it covers the callback that stopCurrent
    // raises.
    MediaCallbackMark mark;
    if (gPlayer == nullptr) {
        trace("qorAudio: Tried to stop audio before media engine was created.");
        return;
    }
    stopCurrent();
}

extern "C" int32_t qorAudioPlay(const char *path, int32_t repeatCount) {
    if (!up())
        return fail(kErrorUnavailable, 1);
    MediaPlayGuard guard;
    if (!guard.acquired())
        return fail(kMediaErrorState, 1);
    // Comes before the argument checks, so even a play that is then refused ends the current
    // track.
    stopCurrent();
    if (path == nullptr)
        return fail(kErrorBadParameter, 1);
    if (isNetworkPath(path))
        return fail(kErrorUnsupported, 1);
    char native[kFileSystemPathSize];
    // A path with no native form may still be openable. It is probed, and if it opens, the path
    // itself is handed to the engine as the native one.
    if (vfsGetNativePath(native, path, kFileModeR, sizeof native, kDeviceAudio) != 0) {
        int32_t probe = 0;
        {
            ErrorInternalSection internal;
            probe = qorFileOpen(path, "rb");
        }
        if (probe == 0)
            return 1;
        qorFileClose(probe);
        strFormatN(native, sizeof native, "%s", path);
    }
    int32_t handle = 0;
    {
        ErrorInternalSection internal;
        handle = qorFileOpen(path, "rb");
    }
    if (handle == 0)
        return fail(kErrorFailed, 1);
    int32_t codec = audioRecogniseCodec(handle);
    // The configured default applies only to files; plays from memory must be recognised.
    if (codec == kAudioCodecNone)
        codec = defaultFormat();
    if (codec == kAudioCodecNone || qorAudioIsCodecSupported(codec) == 0) {
        qorFileClose(handle);
        return fail(kMediaErrorFormat, 1);
    }
    qorFileClose(handle);
    // Left until the track has passed every check, so a refused one does not end a running video.
    qorVideoStop();
    return startPlayback(native, repeatCount);
}

extern "C" int32_t qorAudioPlayFromBuffer(const void *data, int32_t size, int32_t repeatCount) {
    if (!up())
        return fail(kErrorUnavailable, 1);
    MediaPlayGuard guard;
    if (!guard.acquired())
        return fail(kMediaErrorState, 1);
    stopCurrent();
    if (data == nullptr || size < static_cast<int32_t>(kAudioSniffBytes))
        return fail(kErrorBadParameter, 1);
    int32_t handle = 0;
    {
        ErrorInternalSection internal;
        handle = qorFileOpenFromMemory(const_cast<void *>(data), size);
    }
    if (handle == 0)
        return fail(kErrorFailed, 1);
    // Recognised through a memory file handle, so the same sniffing serves both kinds of play.
    const int32_t codec = audioRecogniseCodec(handle);
    qorFileClose(handle);
    if (codec == kAudioCodecNone || qorAudioIsCodecSupported(codec) == 0)
        return fail(kMediaErrorFormat, 1);
    qorVideoStop();
    char name[32];
    // The engine is given a path, so the data goes to a file whose suffix tells the format: code 9
    // gives "qoraudio.mp4".
    strFormatN(name, sizeof name, "qoraudio.%s", kCodecs[codec - 1].extension);
    char native[kFileSystemPathSize];
    if (!mediaWriteTempFile(name, data, static_cast<size_t>(size), kDeviceAudio, native, sizeof native))
        return 1;
    return startPlayback(native, repeatCount);
}

// The Audio module's row.
extern const DeviceModuleOps kAudioModule{
    .start = audioInit, .stop = audioTerminate, .suspend = audioOnSuspend, .resume = audioOnResume};
