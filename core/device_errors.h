// Device error slots: every platform entry reports failure by storing a code in the calling thread's slot of
// its device; the device's GetError entry returns and clears it.
#pragma once

#include <atomic>
#include <cstdint>

// Device numbers. 4, 5, 10, 15, 19 and 23 belong to no device; 26 and above are extension name hashes.
enum DeviceNumber : uint32_t {
    kDeviceCore = 0,
    kDeviceFile = 1,
    kDeviceSurface = 2,
    kDeviceAudio = 3,
    kDevicePointer = 6,
    kDeviceDebug = 7,
    kDeviceVideo = 8,
    kDeviceMemory = 9,
    kDeviceSound = 11,
    kDeviceSocket = 12,
    kDeviceKeyboard = 13,
    kDeviceTimer = 14,
    kDeviceSecureStorage = 16,
    kDeviceVibration = 17,
    kDeviceConfig = 18,
    kDeviceGL = 20,
    kDeviceCompression = 21,
    kDeviceCrypto = 22,
    kDeviceExtLookup = 24,
    kDeviceAccelerometer = 25,
};

constexpr uint32_t kDeviceSlotCount = 26;

// Codes shared by every device; codes from 1000 up belong to one device.
enum CommonError : int32_t {
    kErrorNone = 0,
    kErrorBadParameter = 1,
    kErrorTooMany = 2,
    kErrorNotFound = 4,
    kErrorUnavailable = 5,
    kErrorFailed = 6,
    kErrorUnsupported = 7,
    kErrorOutOfMemory = 8,
};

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
int32_t errorGet(uint32_t device, const char** text);
// The calling thread's full slot (code and severity) without clearing; {0, 0} when there is none.
DeviceErrorSlot errorPeek(uint32_t device);
// The empty string: every GetErrorString entry returns it, whatever the code.
const char* errorGetString();

void errorRecordingResume();
void errorRecordingSuspend();
void errorInternalSectionEnter();
void errorInternalSectionLeave();

// Brackets runtime-internal work whose errors are not the application's.
class ErrorInternalSection {
public:
    ErrorInternalSection() { errorInternalSectionEnter(); }
    ~ErrorInternalSection() { errorInternalSectionLeave(); }
    ErrorInternalSection(const ErrorInternalSection&) = delete;
    ErrorInternalSection& operator=(const ErrorInternalSection&) = delete;
};

// The extension registry tells the error functions where an extension's slot lives: the lookup returns the
// slot of the extension whose name hash is given, or null when none is registered.
using ExtensionErrorSlotLookup = ExtensionErrorSlot* (*)(uint32_t nameHash);
void errorSetExtensionSlotLookup(ExtensionErrorSlotLookup lookup);

// GetError and GetErrorString entries of every device, and the extension-support pair.
extern "C" {
int32_t qorAccelerometerGetError();
const char* qorAccelerometerGetErrorString();
int32_t qorAudioGetError();
const char* qorAudioGetErrorString();
int32_t qorCompressionGetError();
const char* qorCompressionGetErrorString();
int32_t qorConfigGetError();
const char* qorConfigGetErrorString();
int32_t qorCryptoGetError();
const char* qorCryptoGetErrorString();
int32_t qorDebugGetError();
const char* qorDebugGetErrorString();
int32_t qorDeviceGetError();
const char* qorDeviceGetErrorString();
int32_t qorExtGetError();
const char* qorExtGetErrorString();
int32_t qorFileGetError();
const char* qorFileGetErrorString();
int32_t qorGLGetError();
const char* qorGLGetErrorString();
int32_t qorKeyboardGetError();
const char* qorKeyboardGetErrorString();
int32_t qorMemoryGetError();
const char* qorMemoryGetErrorString();
int32_t qorPointerGetError();
const char* qorPointerGetErrorString();
int32_t qorSecureStorageGetError();
const char* qorSecureStorageGetErrorString();
int32_t qorSocketGetError();
const char* qorSocketGetErrorString();
int32_t qorSoundGetError();
const char* qorSoundGetErrorString();
int32_t qorSurfaceGetError();
const char* qorSurfaceGetErrorString();
int32_t qorTimerGetError();
const char* qorTimerGetErrorString();
int32_t qorVibraGetError();
const char* qorVibraGetErrorString();
int32_t qorVideoGetError();
const char* qorVideoGetErrorString();
int32_t qorExtGetDeviceError(uint32_t device);
const char* qorExtGetDeviceErrorString(uint32_t device);
}
