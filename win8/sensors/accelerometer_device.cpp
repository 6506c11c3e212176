// The accelerometer device. Its state is a block of atomics with no lock: readings on front-end threads store the
// three axes one by one while application threads read them. The filter works in unsigned 32-bit arithmetic so
// that its wrap-around (large scales, shifts or readings) is defined. The start and stop entries and the module's
// start and stop share one small mutex, so that two application threads never start the front end twice.
#include "win8/sensors/accelerometer_device.h"

#include <mutex>

#include "core/api/api_errors.h"
#include "core/api/api_module_ops.h"
#include "core/api/api_module_state.h"
#include "core/api/api_modules.h"
#include "core/config/config_settings.h"
#include "core/device/device_properties.h"
#include "core/shims/shim_front_end.h"
#include "platform/rt/com_ptr.h"
#include "platform/rt/string.h"
#include "platform/sensors/accelerometer.h"
#include "platform/sensors/activation.h"

namespace {

AccelerometerState gState;
// Guards the start and stop steps (the front end's Start and Stop with the started flag).
std::mutex gStartMutex;

// The configured shifts, read at the module's start, and whether the first reading has taken them.
std::atomic<int32_t> gShiftX{0}, gShiftY{0}, gShiftZ{0};
std::atomic<bool> gFirstReadingTaken{false};

constexpr int32_t kStartZ = -1000;
constexpr int32_t kShiftLimit = 1000;
constexpr int32_t kDampingMax = 99;
constexpr char16_t kAccelerometerClass[] = u"Windows.Devices.Sensors.Accelerometer";

bool up() { return deviceModuleIsUp(kModuleAccelerometer); }

void recordError(int32_t code) { errorRecord(kDeviceAccelerometer, code, kSeverityNormal); }

void resetFields() {
    gState.x.store(0);
    gState.y.store(0);
    gState.z.store(0);
    gState.flipX.store(0);
    gState.flipY.store(0);
    gState.flipZ.store(0);
    gState.damping.store(0);
    gState.scale.store(0);
    gState.rotation.store(0);
    gState.started.store(0);
}

void releaseBlock() {
    moduleStateReleaseBit(kBlockAccelerometer);
    resetFields();
}

// The system's default accelerometer exists; a failing lookup counts as none.
bool systemHasAccelerometer() {
    const rt::HString name{std::u16string_view(kAccelerometerClass)};
    rt::ComPtr<IAccelerometerStatics> statics;
    if (FAILED(sensorsGetActivationFactory(name.get(), IAccelerometerStatics::kIid,
                                           reinterpret_cast<void **>(statics.put()))) ||
        !statics)
        return false;
    rt::ComPtr<IAccelerometer> sensor;
    return SUCCEEDED(statics->GetDefault(sensor.put())) && sensor;
}

int32_t shiftSetting(const ConfigSetting<ConfigInt, true> &setting) {
    const int32_t v = configRead(setting);
    return v < -kShiftLimit || v > kShiftLimit ? 0 : v;
}

uint32_t u(int32_t v) { return static_cast<uint32_t>(v); }
int32_t s(uint32_t v) { return static_cast<int32_t>(v); }
int32_t negate(int32_t v) { return s(0u - u(v)); }

void setValues(AccelerometerValues v) {
    gState.x.store(v.x, std::memory_order_relaxed);
    gState.y.store(v.y, std::memory_order_relaxed);
    gState.z.store(v.z, std::memory_order_relaxed);
}

int32_t getter(const std::atomic<int32_t> &axis) {
    if (!up()) {
        recordError(kErrorUnavailable);
        return 0;
    }
    return gState.started.load() != 0 ? axis.load(std::memory_order_relaxed) : 0;
}

} // namespace

const AccelerometerState &accelerometerState() { return gState; }

AccelerometerValues accelerometerFilter(const AccelerometerFilter &f, AccelerometerValues previous,
                                        AccelerometerValues reading) {
    int32_t x = s(u(reading.x) + u(f.shiftX));
    int32_t y = s(u(reading.y) + u(f.shiftY));
    int32_t z = s(u(reading.z) + u(f.shiftZ));
    switch (f.r & 3) {
    case 1: {
        const int32_t t = x;
        x = negate(y);
        y = t;
        break;
    }
    case 2:
        x = negate(x);
        y = negate(y);
        break;
    case 3: {
        const int32_t t = x;
        x = y;
        y = negate(t);
        break;
    }
    default:
        break;
    }
    if (f.scale != 0) {
        x = s(u(x) * u(f.scale)) / 100;
        y = s(u(y) * u(f.scale)) / 100;
        z = s(u(z) * u(f.scale)) / 100;
    }
    if (f.flipX)
        x = negate(x);
    if (f.flipY)
        y = negate(y);
    if (f.flipZ)
        z = negate(z);
    const uint32_t d = u(f.damping), rest = 100u - d;
    return {s(d * u(previous.x) + rest * u(x)) / 100, s(d * u(previous.y) + rest * u(y)) / 100,
            s(d * u(previous.z) + rest * u(z)) / 100};
}

int32_t accelerometerStart() {
    std::lock_guard lock(gStartMutex);
    if (moduleStateClaimBit(kBlockAccelerometer))
        resetFields();
    gState.flipX.store(configRead(qor::setting::AccelFlipX) ? 1 : 0);
    gState.flipY.store(configRead(qor::setting::AccelFlipY) ? 1 : 0);
    gState.flipZ.store(configRead(qor::setting::AccelFlipZ) ? 1 : 0);
    if (!frontEndObject<IFrontEndAccelerometer>() || !systemHasAccelerometer()) {
        releaseBlock();
        return 1;
    }
    // A missing damping, scale or rotation keeps the value the state holds.
    int32_t damping = gState.damping.load();
    configFind(qor::setting::AccelDampingFactor, &damping);
    damping = damping < 0 ? 0 : (damping > kDampingMax ? kDampingMax : damping);
    gState.damping.store(damping);
    int32_t scale = gState.scale.load();
    configFind(qor::setting::AccelScaleFactor, &scale);
    gState.scale.store(scale);
    int32_t rotation = gState.rotation.load();
    configFind(qor::setting::AccelRot, &rotation);
    gState.rotation.store(rotation);
    // The shifts wait for the first reading in the process; reading the configuration here, under the start-up's
    // lock, keeps a front-end thread from reading it while the next binary's configuration is parsed.
    gShiftX.store(shiftSetting(qor::setting::AccelShiftX));
    gShiftY.store(shiftSetting(qor::setting::AccelShiftY));
    gShiftZ.store(shiftSetting(qor::setting::AccelShiftZ));
    return 0;
}

void accelerometerStop() {
    std::lock_guard lock(gStartMutex);
    // Stopped whether or not the application started it; without an object nothing is called, and a failing
    // Stop does not keep the module up.
    if (rt::ComPtr<IFrontEndAccelerometer> accelerometer = frontEndObject<IFrontEndAccelerometer>()) {
        bool answer = false;
        accelerometer->Stop(&answer);
    }
    releaseBlock();
}

void accelerometerOnReading(AccelerometerShift &shift, int32_t x, int32_t y, int32_t z) {
    if (!gFirstReadingTaken.exchange(true)) {
        shift.x.store(gShiftX.load());
        shift.y.store(gShiftY.load());
        shift.z.store(gShiftZ.load());
    }
    AccelerometerFilter f{};
    f.shiftX = shift.x.load(std::memory_order_relaxed);
    f.shiftY = shift.y.load(std::memory_order_relaxed);
    f.shiftZ = shift.z.load(std::memory_order_relaxed);
    f.r = s((u(deviceGetSurfaceRotation()) + u(gState.rotation.load(std::memory_order_relaxed))) & 3u);
    f.scale = gState.scale.load(std::memory_order_relaxed);
    f.damping = gState.damping.load(std::memory_order_relaxed);
    f.flipX = gState.flipX.load(std::memory_order_relaxed) != 0;
    f.flipY = gState.flipY.load(std::memory_order_relaxed) != 0;
    f.flipZ = gState.flipZ.load(std::memory_order_relaxed) != 0;
    const AccelerometerValues previous{gState.x.load(std::memory_order_relaxed),
                                       gState.y.load(std::memory_order_relaxed),
                                       gState.z.load(std::memory_order_relaxed)};
    setValues(accelerometerFilter(f, previous, {x, y, z}));
}

void accelerometerSetRotation(int32_t quarterTurns) { gState.rotation.store(quarterTurns); }

int32_t accelerometerRotation() {
    return moduleStateIsLive(kBlockAccelerometer) ? gState.rotation.load(std::memory_order_relaxed) : 0;
}

void accelerometerForgetFirstReading() { gFirstReadingTaken.store(false); }

extern "C" {

int32_t qorAccelerometerGetInt(int32_t property) {
    if (property != QOR_ACCELEROMETER_AVAILABLE) {
        recordError(kErrorBadParameter);
        return -1;
    }
    return up() ? 1 : 0;
}

int32_t qorAccelerometerGetX() { return getter(gState.x); }
int32_t qorAccelerometerGetY() { return getter(gState.y); }
int32_t qorAccelerometerGetZ() { return getter(gState.z); }

int32_t qorAccelerometerStart() {
    if (!up()) {
        recordError(kErrorUnavailable);
        return 1;
    }
    std::lock_guard lock(gStartMutex);
    if (gState.started.load() != 0)
        return 0;
    setValues({0, 0, kStartZ});
    rt::ComPtr<IFrontEndAccelerometer> accelerometer = frontEndObject<IFrontEndAccelerometer>();
    if (!accelerometer) {
        recordError(kErrorUnavailable);
        return 1;
    }
    bool started = false;
    if (FAILED(accelerometer->Start(&started))) {
        recordError(kErrorFailed);
        return 1;
    }
    if (!started)
        return 1;
    gState.started.store(1);
    return 0;
}

void qorAccelerometerStop() {
    if (!up()) {
        recordError(kErrorUnavailable);
        return;
    }
    std::lock_guard lock(gStartMutex);
    if (gState.started.load() == 0)
        return;
    gState.started.store(0);
    if (rt::ComPtr<IFrontEndAccelerometer> accelerometer = frontEndObject<IFrontEndAccelerometer>()) {
        bool answer = false;
        if (FAILED(accelerometer->Stop(&answer)))
            recordError(kErrorFailed);
    }
}

} // extern "C"

// The Accelerometer module's row.
extern const DeviceModuleOps kAccelerometerModule{.start = accelerometerStart, .stop = accelerometerStop};
