// Device error slots: every platform entry reports failure by storing a code in the calling thread's slot of
// its device; the device's GetError entry returns and clears it.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/api/api_device_numbers.h"

constexpr int32_t kSeverityNormal = 1;
constexpr int32_t kSeveritySevere = 2;

struct DeviceErrorSlot {
    int32_t code;
    int32_t severity;
};

// An extension's slot is shared by all threads and written without a lock: code and severity travel in one
// 64-bit word so a reader never sees a code with another error's severity.
class ExtensionErrorSlot {
public:
    void store(int32_t code, int32_t severity);
    DeviceErrorSlot load() const;
    // Returns the code and resets it to 0, keeping the severity.
    int32_t takeCode();

private:
    std::atomic<uint64_t> packed_{0};
};

// Stores {code, severity} in the calling thread's slot of the device (26 and above: the registered
// extension's slot), only while the thread's error-recording depth is above zero. Always returns 0.
int32_t errorRecord(uint32_t device, int32_t code, int32_t severity = kSeverityNormal);
// The calling thread's code for the device, reset to 0 (the severity stays). 0 for an unknown extension.
int32_t errorGetAndClear(uint32_t device);
// The same without clearing; when text is given it receives the empty string.
int32_t errorGet(uint32_t device, const char **text);
// The calling thread's full slot (code and severity) without clearing; {0, 0} when there is none.
DeviceErrorSlot errorPeek(uint32_t device);
// The empty string: every GetErrorString entry returns it, whatever the code.
const char *errorGetString();

void errorRecordingResume();
void errorRecordingSuspend();
void errorInternalSectionEnter();
void errorInternalSectionLeave();

// Brackets runtime-internal work whose errors are not the application's.
class ErrorInternalSection {
public:
    ErrorInternalSection() { errorInternalSectionEnter(); }
    ~ErrorInternalSection() { errorInternalSectionLeave(); }
    ErrorInternalSection(const ErrorInternalSection &) = delete;
    ErrorInternalSection &operator=(const ErrorInternalSection &) = delete;
};

// The extension registry tells the error functions where an extension's slot lives: the lookup returns the
// slot of the extension whose name hash is given, or null when none is registered.
using ExtensionErrorSlotLookup = ExtensionErrorSlot *(*)(uint32_t nameHash);
void errorSetExtensionSlotLookup(ExtensionErrorSlotLookup lookup);

// GetError and GetErrorString entries of every device, and the extension-support pair.
extern "C" {
int32_t qorAccelerometerGetError();
const char *qorAccelerometerGetErrorString();
int32_t qorAudioGetError();
const char *qorAudioGetErrorString();
int32_t qorCompressionGetError();
const char *qorCompressionGetErrorString();
int32_t qorConfigGetError();
const char *qorConfigGetErrorString();
int32_t qorCryptoGetError();
const char *qorCryptoGetErrorString();
int32_t qorDebugGetError();
const char *qorDebugGetErrorString();
int32_t qorDeviceGetError();
const char *qorDeviceGetErrorString();
int32_t qorExtGetError();
const char *qorExtGetErrorString();
int32_t qorFileGetError();
const char *qorFileGetErrorString();
int32_t qorGLGetError();
const char *qorGLGetErrorString();
int32_t qorKeyboardGetError();
const char *qorKeyboardGetErrorString();
int32_t qorMemoryGetError();
const char *qorMemoryGetErrorString();
int32_t qorPointerGetError();
const char *qorPointerGetErrorString();
int32_t qorSecureStorageGetError();
const char *qorSecureStorageGetErrorString();
int32_t qorSocketGetError();
const char *qorSocketGetErrorString();
int32_t qorSoundGetError();
const char *qorSoundGetErrorString();
int32_t qorSurfaceGetError();
const char *qorSurfaceGetErrorString();
int32_t qorTimerGetError();
const char *qorTimerGetErrorString();
int32_t qorVibraGetError();
const char *qorVibraGetErrorString();
int32_t qorVideoGetError();
const char *qorVideoGetErrorString();
int32_t qorExtGetDeviceError(uint32_t device);
const char *qorExtGetDeviceErrorString(uint32_t device);
}
