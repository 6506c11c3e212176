// Device numbers and the error codes every device shares.
#pragma once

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
// The device column of a module row whose module has no device of its own.
constexpr uint32_t kNoModuleDevice = 0xFFFFFFFFu;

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

// Device-core callback ids.
enum DeviceCallback : int32_t {
    kDeviceCallbackPause = 0,
    kDeviceCallbackResume = 1,
    kDeviceCallbackQuit = 2,
    kDeviceCallbackVolumeUp = 17,
    kDeviceCallbackVolumeDown = 18,
};
constexpr int32_t kDeviceCallbackIdCount = 34;
constexpr int32_t kGLCallbackSuspend = 0;
constexpr int32_t kGLCallbackResume = 1;
