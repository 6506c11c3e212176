// The qorSoundRecord extension: the application records from the default capture device through its six members.
// Its globals block is SoundRecordState; the current recorder is program-wide. While the extension is started it
// hands the loader its recording stop, which the loader runs after the application's main has returned.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/ext/ext_registry.h"
#include "qor/sound_record.h"
#include "win8/recording/record_delivery.h"

namespace sound_record {

constexpr uint32_t kSoundRecordHash = extNameHash("qorSoundRecord");
constexpr int32_t kSoundRecordFullVolume = 256;
constexpr int32_t kSoundRecordMaxVolume = 100;

// The extension's globals, made in the zeroed block by the start function. Fields in the original's order, pointer
// fields pointer-sized; `starting` (a start under way) and the second channel's resampler are this port's.
// The scalars are atomic: members may be called from any application thread and from the recording callback. The
// callback, its user data and the resampler are written by a start before the recorder exists and read only by
// the delivery, which runs between that start and the stop.
struct SoundRecordState {
    std::atomic<uint8_t> recording{0};
    std::atomic<uint8_t> stereo{0};
    std::atomic<uint8_t> starting{0};
    std::atomic<int32_t> rate{0};
    std::atomic<int32_t> volume{0};
    qorSoundRecordCallbackFn callback = nullptr;
    void *userData = nullptr;
    RecordResampler resampler{};
};

extern void *const kSoundRecordMembers[QOR_SOUND_RECORD_MEMBER_COUNT];

int32_t qorSoundRecordInit();
void qorSoundRecordTerminate();

} // namespace sound_record

extern "C" {
int32_t qorSoundRecordReserved();
int32_t qorSoundRecordGetError();
int32_t qorSoundRecordGetInt(int32_t property);
int32_t qorSoundRecordSetInt(int32_t property, int32_t value);
int32_t qorSoundRecordStart(qorSoundRecordCallbackFn callback, void *userData);
int32_t qorSoundRecordStop();
}
