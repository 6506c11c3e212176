// The video device: entries 607-619, the format checks, the temporary files of plays from memory, the front end's
// player and the module's start, stop, suspension and resumption.
#include "win8/media/video_device.h"

#include <cstring>

#include "core/api/api_errors.h"
#include "core/api/api_file_system.h"
#include "core/api/api_module_ops.h"
#include "core/api/api_module_state.h"
#include "core/config/config_entries.h"
#include "core/config/config_settings.h"
#include "core/device/device_modules.h"
#include "core/device/device_properties.h"
#include "core/events/event_callback_entries.h"
#include "core/shims/shim_front_end.h"
#include "core/text/str_convert.h"
#include "core/text/str_format.h"
#include "fs/file_handles.h"
#include "fs/memory_driver.h"
#include "fs/vfs_drives.h"
#include "fs/vfs_types.h"
#include "qor/surface.h"
#include "win8/media/audio_device.h"
#include "win8/media/jpeg_image.h"
#include "win8/media/media_shared.h"
#include "win8/media/splash_screens.h"
#include "win8/surface/surface_device.h"

namespace {

// Compared with QOR_DEVICE_INT_OS in restrictedDevice(); a match makes qorVideoIsCodecSupported
// answer 0 for H.263 and MPEG-4 video and leaves the other formats as they are.
constexpr int32_t kDeviceTypeWithoutVideoCodecs = 30;

// Claimed in videoInit and released in videoTerminate, or at once when there is no player. The
// entries test up() before they touch state().
ModuleStateBlock<VideoState> gBlock{kBlockVideo, {}};
VideoState &state() { return gBlock.state; }

// Program-wide: the next temporary file's number (0 .. 8).
std::atomic<int32_t> gTempCounter{0};
// Read at the first support query and kept: -1 not read yet, 0 no, 1 an emulator or a device of type 30.
std::atomic<int32_t> gRestrictedDevice{-1};

bool up() { return deviceModuleIsUp(kModuleVideo); }

// Lets an entry record an error and leave in one statement. The value is the caller's own failure
// answer: 1 from actions, 0 or -1 from queries.
int32_t fail(int32_t code, int32_t value) {
    errorRecord(kDeviceVideo, code);
    return value;
}

// Fetched anew for each use rather than kept, and null while the front end offers no player, so
// callers test it before calling through it.
rt::ComPtr<IFrontEndVideoPlayer> player() { return frontEndObject<IFrontEndVideoPlayer>(); }

// Two threads that both find -1 simply ask twice and store what they found; no lock is needed for
// that.
bool restrictedDevice() {
    int32_t known = gRestrictedDevice.load();
    if (known < 0) {
        const char *name = qorDeviceGetString(QOR_DEVICE_STRING_ID);
        const bool emulator = name != nullptr && std::strstr(name, "Emulator") != nullptr;
        known = emulator || qorDeviceGetInt(QOR_DEVICE_INT_OS) == kDeviceTypeWithoutVideoCodecs ? 1 : 0;
        gRestrictedDevice.store(known);
    }
    return known == 1;
}

// Null means that the format has no file form here; writeTempFile then fails before it uses up a
// number.
const char *extensionOf(int32_t format) {
    switch (format) {
    case kVideoFormatMp4:
    case kVideoFormatMpeg4Video:
    case kVideoFormatH264InMp4:
    case kVideoFormatAacInMp4:
        return "mp4";
    case kVideoFormat3gpp:
    case kVideoFormatH263:
    case kVideoFormatH264In3gpp:
    case kVideoFormatAmr:
    case kVideoFormatAacIn3gpp:
        return "3gp";
    case kVideoFormatJpeg:
        return "jpg";
    default:
        return nullptr;
    }
}

// The container must be a JPEG or supported, the video codec likewise, the audio codec absent or supported.
bool formatsPass(const ContainerAnswer &a) {
    // Only the audio codec may be 0 (absent): a video codec of 0 falls to the default of
    // qorVideoIsCodecSupported and is refused. AMR audio is refused the same way, even beside a
    // supported container and video codec.
    const bool pass = (a.container == kVideoFormatJpeg || qorVideoIsCodecSupported(a.container) != 0) &&
                      (a.videoCodec == kVideoFormatJpeg || qorVideoIsCodecSupported(a.videoCodec) != 0) &&
                      (a.audioCodec == 0 || qorVideoIsCodecSupported(a.audioCodec) != 0);
    if (!pass)
        errorRecord(kDeviceVideo, kMediaErrorFormat);
    return pass;
}

// Refused is a recognised file with an unsupported format and ends the play. Unknown covers a file
// that did not open or was not recognised; qorVideoPlay then tries the configured default format.
enum class Recognition { Accepted, Refused, Unknown };

// Recognises and checks an open file of the file device.
Recognition recogniseHandle(int32_t handle, int32_t *format) {
    // Takes over the handle: it is closed before the first return, so callers must not use it
    // afterwards. `format` is written only for Accepted.
    ContainerAnswer answer;
    const bool known = videoRecogniseContainer(handle, &answer);
    qorFileClose(handle);
    if (!known) {
        errorRecord(kDeviceVideo, kMediaErrorFormat);
        return Recognition::Unknown;
    }
    if (!formatsPass(answer))
        return Recognition::Refused;
    *format = answer.container;
    return Recognition::Accepted;
}

Recognition recognisePath(const char *path, int32_t *format) {
    int32_t handle = 0;
    {
        // The inner braces end this section right after the open, so the error recorded below for
        // a failed open is made outside it.
        ErrorInternalSection internal;
        handle = qorFileOpen(path, "rb");
    }
    if (handle == 0) {
        errorRecord(kDeviceVideo, kErrorFailed);
        return Recognition::Unknown;
    }
    return recogniseHandle(handle, format);
}

Recognition recogniseData(const void *data, int32_t size, int32_t *format) {
    int32_t handle = 0;
    {
        ErrorInternalSection internal;
        // The cast is there because the open call takes a non-const pointer. The data has to stay
        // valid until recogniseHandle has closed the handle.
        handle = qorFileOpenFromMemory(const_cast<void *>(data), size);
    }
    if (handle == 0) {
        errorRecord(kDeviceVideo, kErrorFailed);
        return Recognition::Unknown;
    }
    return recogniseHandle(handle, format);
}

// Width and height 0 fill the surface (and follow its changes); either alone takes the surface's side.
void applyDefaults(int32_t *width, int32_t *height) {
    // The flag must be taken before the zeros are replaced below. On a 1280 x 720 surface, 0 x 0
    // sets it and becomes 1280 x 720, while 640 x 0 clears it and becomes 640 x 720.
    state().fullScreen.store(*width == 0 && *height == 0 ? 1 : 0);
    if (*width == 0)
        *width = qorSurfaceGetInt(QOR_SURFACE_INT_WIDTH);
    if (*height == 0)
        *height = qorSurfaceGetInt(QOR_SURFACE_INT_HEIGHT);
}

bool rectangleAccepted(int32_t x, int32_t y, int32_t width, int32_t height) {
    // Touching an edge still passes: on a surface 1280 wide, x = 1280 is accepted and 1281 is not;
    // x = -100 passes with width 100 (sum 0) but not with width 50. The sums are 64-bit because x
    // + width could overflow 32 bits.
    return qorSurfaceGetInt(QOR_SURFACE_INT_WIDTH) >= x && qorSurfaceGetInt(QOR_SURFACE_INT_HEIGHT) >= y &&
           int64_t(x) + width >= 0 && int64_t(y) + height >= 0;
}

// Hands a native path to the front end's player; 0 when it accepted.
int32_t handToPlayer(const char *native, int32_t repeat, int32_t x, int32_t y, int32_t width, int32_t height) {
    rt::ComPtr<IFrontEndVideoPlayer> p = player();
    if (!p)
        return 1;
    // The path conversion may throw, and the callers are extern "C" entries, so an exception ends
    // here as a recorded failure.
    try {
        rt::HString path = convUtf8ToPlatformString(native);
        if (path.empty() || path.length() == 0)
            return 1;
        bool accepted = false;
        // Two kinds of failure: a failed call is recorded as an error, while a player that merely
        // declines leaves `accepted` false and gives 1 without a record.
        if (FAILED(p->Play(path.get(), repeat, x, y, width, height, state().scaledVolume, &accepted)))
            return fail(kErrorFailed, 1);
        return accepted ? 0 : 1;
    } catch (...) {
        return fail(kErrorFailed, 1);
    }
}

// A failed query gives -1 and is not recorded here. statusOrFailure and qorVideoIsPlaying record
// it; qorVideoPause and qorVideoResume see just a status that does not fit.
int32_t playerStatus() {
    rt::ComPtr<IFrontEndVideoPlayer> p = player();
    if (!p)
        return 1;
    int32_t status = 0;
    if (FAILED(p->GetStatus(&status)))
        return -1;
    return status;
}

// The front end's answer to a pause or resume; 1 when it failed.
int32_t askPlayer(HRESULT (IFrontEndVideoPlayer::*method)(bool *)) {
    // Pause and Resume have the same signature, so the method comes in as a member pointer. A call
    // that succeeds but reports false gives 1 without an error record.
    rt::ComPtr<IFrontEndVideoPlayer> p = player();
    if (!p)
        return 1;
    bool done = false;
    if (FAILED(((*p).*method)(&done)))
        return fail(kErrorFailed, 1);
    return done ? 0 : 1;
}

int32_t onSurfaceChanged(void *payload, void *) {
    // Only a play that asked for 0 x 0 follows the surface; one with a size of its own keeps it.
    if (state().fullScreen.load() == 0)
        return 0;
    rt::ComPtr<IFrontEndVideoPlayer> p = player();
    if (!p)
        return 0;
    int32_t width = qorSurfaceGetInt(QOR_SURFACE_INT_WIDTH);
    int32_t height = qorSurfaceGetInt(QOR_SURFACE_INT_HEIGHT);
    // The size carried by the change wins over the surface's properties, which serve only when no
    // payload came.
    if (payload != nullptr) {
        const auto *info = static_cast<const qorSurfaceChangeInfo *>(payload);
        width = info->width;
        height = info->height;
    }
    p->Resize(width, height);
    return 0;
}

// Writes the data to the next qorvideoN file; its native path in `native`.
bool writeTempFile(int32_t format, const void *data, int32_t size, char *native) {
    const char *extension = extensionOf(format);
    if (extension == nullptr)
        return false;
    // Names rotate so that new data does not go over the file of the play just before: after n =
    // 8, next would be 9 and becomes 0. The load and the store are separate steps, which relies on
    // the caller holding its MediaPlayGuard.
    int32_t n = gTempCounter.load();
    int32_t next = n + 1;
    if (next >= kVideoTempFileCount)
        next = 0;
    gTempCounter.store(next);
    char name[64];
    strFormatN(name, sizeof name, "qorvideo%d.", n);
    strFormatN(name + std::strlen(name), sizeof name - std::strlen(name), "%s", extension);
    return mediaWriteTempFile(name, data, static_cast<size_t>(size), kDeviceVideo, native, kFileSystemPathSize);
}

} // namespace

void videoResetTempCounter() { gTempCounter.store(0); }

void videoStopPlayer() {
    rt::ComPtr<IFrontEndVideoPlayer> p = player();
    if (!p)
        return;
    bool stopped = false;
    if (FAILED(p->Stop(&stopped))) {
        errorRecord(kDeviceVideo, kErrorFailed);
        return;
    }
    // The status is asked after the stop. A failed query (-1) also counts as no longer playing, so
    // the callback is still raised.
    if (stopped && playerStatus() != 1)
        mediaRaiseStopped(kDeviceVideo, nullptr, 0);
}

void videoStoppedByPlayer() { mediaRaiseStopped(kDeviceVideo, nullptr, 0); }

int32_t videoFormatOfData(const void *data, int32_t size, bool *recognised) {
    int32_t format = 0;
    const Recognition r = recogniseData(data, size, &format);
    *recognised = r != Recognition::Unknown;
    return r == Recognition::Accepted ? format : 0;
}

int32_t videoInit() {
    // The splash steps need no player: they are handed in even when the video module cannot come up.
    splashInstallSteps();
    VideoState &s = gBlock.claim();
    const int32_t volume = configRead(qor::setting::VideoVolDefault);
    // The three volumes start equal; volumeScale comes into play only when qorVideoSetInt computes
    // a new scaled volume.
    s.defaultVolume = s.rawVolume = s.scaledVolume = volume;
    s.volumeScale = configRead(qor::setting::VideoVolScale);
    if (!player()) {
        // Gives back the block claimed above. The surface callback is registered only after this
        // check, so a failed start leaves no callback that would read a released block.
        gBlock.release();
        return 1;
    }
    qorSurfaceRegister(qor::kSurfaceCallbackChanged, onSurfaceChanged, nullptr);
    return 0;
}

void videoTerminate() {
    // Must come before the release, since onSurfaceChanged reads the full-screen flag from the
    // block.
    qorSurfaceUnregister(qor::kSurfaceCallbackChanged, onSurfaceChanged);
    gBlock.release();
    splashWithdrawSteps(kModuleVideo);
}

void videoOnSuspend() {
    if (configRead(qor::setting::VideoAllowBackground))
        return;
    // Notes whether the player was playing when the suspension came; videoOnResume clears the
    // note. Where background play is allowed, neither of them touches it.
    state().playedInBackground.store(playerStatus() == 1 ? 1 : 0);
}

void videoOnResume() {
    if (configRead(qor::setting::VideoAllowBackground))
        return;
    state().playedInBackground.store(0);
}

// The application's names are the list's numbers.
#define QOR_VIDEO_INT(id, Name, source) static_assert(QOR_VIDEO_INT_##Name == (id));
#include "win8/media/video_property_list.h"

namespace {

int32_t statusOrFailure() {
    const int32_t status = playerStatus();
    return status == -1 ? fail(kErrorFailed, -1) : status;
}

int32_t playerPosition() {
    rt::ComPtr<IFrontEndVideoPlayer> p = player();
    if (!p)
        return 1;
    int32_t position = 0;
    if (FAILED(p->GetPosition(&position)))
        return fail(kErrorFailed, -1);
    return position;
}

} // namespace

extern "C" int32_t qorVideoGetInt(int32_t property) {
    if (property != QOR_VIDEO_INT_AVAILABLE && !up())
        return fail(kErrorUnavailable, 0);
    switch (property) {
// Each row of the list becomes a case that evaluates its source right here, so the sources can use
// this file's state(), up() and helpers, and run only after the check above.
#define QOR_VIDEO_INT(id, Name, source)                                                                                \
    case id:                                                                                                           \
        return source;
#define QOR_VIDEO_INT_UNNAMED(id, source)                                                                              \
    case id:                                                                                                           \
        return source;
#include "win8/media/video_property_list.h"
    default:
        return fail(kErrorBadParameter, -1);
    }
}

extern "C" uint8_t qorVideoIsCodecSupported(int32_t format) {
    if (!up())
        return static_cast<uint8_t>(fail(kErrorUnavailable, 0));
    switch (format) {
    case kVideoFormatJpeg:
    case kVideoFormatMp4:
    case kVideoFormat3gpp:
    case kVideoFormatH264In3gpp:
    case kVideoFormatAacIn3gpp:
    case kVideoFormatH264InMp4:
    case kVideoFormatAacInMp4:
        return 1;
    case kVideoFormatH263:
    case kVideoFormatMpeg4Video:
        return restrictedDevice() ? 0 : 1;
    default: // AMR audio, SWF and codes outside 1..10
        return 0;
    }
}

extern "C" uint8_t qorVideoIsPlaying() {
    if (!up())
        return static_cast<uint8_t>(fail(kErrorUnavailable, 0));
    const int32_t status = playerStatus();
    // The unsigned answer cannot carry -1, so a failed query becomes 0 with an error record.
    if (status == -1)
        return static_cast<uint8_t>(fail(kErrorFailed, 0));
    return status == 1 ? 1 : 0;
}

extern "C" int32_t qorVideoPause() {
    if (!up())
        return fail(kErrorUnavailable, 1);
    // Only a playing clip (1) can be paused, as only a paused one (2) can be resumed; other states
    // are refused without asking the player.
    if (playerStatus() != 1)
        return fail(kMediaErrorState, 1);
    // Lives until the function returns, so the player's call below falls within it.
    MediaCallbackMark mark;
    return askPlayer(&IFrontEndVideoPlayer::Pause);
}

extern "C" int32_t qorVideoResume() {
    if (!up())
        return fail(kErrorUnavailable, 1);
    if (playerStatus() != 2)
        return fail(kMediaErrorState, 1);
    MediaCallbackMark mark;
    return askPlayer(&IFrontEndVideoPlayer::Resume);
}

extern "C" int32_t qorVideoSetInt(int32_t property, int32_t value) {
    if (!up())
        return fail(kErrorUnavailable, 1);
    if (property != QOR_VIDEO_INT_VOLUME)
        return fail(kErrorBadParameter, 1);
    const int32_t clamped = value < 0 ? 0 : (value > 256 ? 256 : value);
    VideoState &s = state();
    s.rawVolume = clamped;
    // The scale is a percentage: with a scale of 50, a value of 300 is clamped to 256 and gives
    // 128. The product is 64-bit so that a large configured scale cannot overflow it. Both volumes
    // are stored before the player is looked for, so they hold even when 1 is returned.
    s.scaledVolume = static_cast<int32_t>(int64_t(s.volumeScale) * clamped / 100);
    rt::ComPtr<IFrontEndVideoPlayer> p = player();
    if (!p)
        return 1;
    // The player gets the clamped value at once; the scaled one goes with the next play.
    if (FAILED(p->SetVolume(clamped)))
        return fail(kErrorFailed, 1);
    return 0;
}

extern "C" void qorVideoStop() {
    if (!up())
        return;
    MediaCallbackMark mark;
    videoStopPlayer();
}

extern "C" int32_t qorVideoPlay(const char *path, int32_t repeat, int32_t x, int32_t y, int32_t width, int32_t height) {
    if (!up())
        return fail(kErrorUnavailable, 1);
    // Held until the function returns; a play that cannot acquire it is refused with the state
    // error before its parameters are looked at.
    MediaPlayGuard guard;
    if (!guard.acquired())
        return fail(kMediaErrorState, 1);
    if (path == nullptr || width < 0 || height < 0)
        return fail(kErrorBadParameter, 1);
    // Has to precede the rectangle test, which needs the real sizes instead of the zeros.
    applyDefaults(&width, &height);
    char native[kFileSystemPathSize];
    if (vfsGetNativePath(native, path, kFileModeR, sizeof native, kDeviceVideo) != 0) {
        // Not a native file: the path itself goes to the player, once it is known to open.
        const int32_t handle = qorFileOpen(path, "rb");
        if (handle == 0)
            return 1;
        qorFileClose(handle);
        strFormatN(native, sizeof native, "%s", path);
    }
    // A rectangle off the surface is no error: the application gets the stopped callback and 0, as
    // if the clip had ended, and nothing already playing is stopped.
    if (!rectangleAccepted(x, y, width, height)) {
        mediaRaiseStopped(kDeviceVideo, nullptr, 0);
        return 0;
    }
    int32_t format = 0;
    switch (recognisePath(path, &format)) {
    case Recognition::Accepted:
        break;
    case Recognition::Refused:
        return 1; // a refused format is not played as the default one (error 1000 is recorded)
    case Recognition::Unknown: {
        int32_t fallback = 0;
        if (qorConfigGetInt(qor::setting::DefaultVideoFormat.section, qor::setting::DefaultVideoFormat.key,
                            &fallback) != 0 ||
            fallback <= 0)
            return 1;
        format = fallback;
        break;
    }
    }
    // A still image leaves the audio running. Both stops come after the recognition, so a play
    // refused up to here does not interrupt what is playing.
    if (format != kVideoFormatJpeg)
        qorAudioStop();
    qorVideoStop();
    // The image is read through the application's path, not the native one, and `repeat` has no
    // meaning for it.
    if (format == kVideoFormatJpeg)
        return videoShowJpegFile(path, x, y, width, height);
    return handToPlayer(native, repeat, x, y, width, height);
}

extern "C" int32_t qorVideoPlayFromBuffer(const void *data, int32_t size, int32_t repeat, int32_t x, int32_t y,
                                          int32_t width, int32_t height) {
    if (!up())
        return fail(kErrorUnavailable, 1);
    MediaPlayGuard guard;
    if (!guard.acquired())
        return fail(kMediaErrorState, 1);
    // Requiring a positive size here also keeps the later casts to size_t from turning a negative
    // one into a huge length.
    if (data == nullptr || size <= 0 || width < 0 || height < 0)
        return fail(kErrorBadParameter, 1);
    applyDefaults(&width, &height);
    // Tested before the data is looked at, so unrecognisable data with a rectangle off the surface
    // still returns 0.
    if (!rectangleAccepted(x, y, width, height)) {
        mediaRaiseStopped(kDeviceVideo, nullptr, 0);
        return 0;
    }
    bool recognised = false;
    const int32_t format = videoFormatOfData(data, size, &recognised);
    // Refused and unrecognised data end alike: unlike qorVideoPlay, there is no fallback to the
    // configured default format.
    if (format == 0)
        return 1;
    if (format != kVideoFormatJpeg)
        audioStopTrack();
    // The inner stop is used rather than qorVideoStop, so the calling thread's media-callback mark
    // stays as it is.
    videoStopPlayer();
    if (format == kVideoFormatJpeg)
        return videoShowJpeg(static_cast<const uint8_t *>(data), static_cast<size_t>(size), x, y, width, height);
    char native[kFileSystemPathSize];
    // The player takes only a path, so the data goes through a file; JPEG data has already been
    // drawn straight from memory above.
    if (!writeTempFile(format, data, size, native))
        return 1;
    return handToPlayer(native, repeat, x, y, width, height);
}

// The Video module's row.
extern const DeviceModuleOps kVideoModule{
    .start = videoInit, .stop = videoTerminate, .suspend = videoOnSuspend, .resume = videoOnResume};
