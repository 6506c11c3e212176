/*
 * Answers the vibration device's entries from a small state block, without driving any hardware.
 * Starting the module claims the block and stopping releases it; reads are dispatched through the
 * property list, and a set can leave one value in the block for a later read. Set, stop and
 * vibrate return 1 on every path, so the code in the device's error slot, not the result, tells
 * the cases apart.
 */
#include "core/device/device_vibra.h"

#include "core/api/api_module_ops.h"

#include "core/api/api_errors.h"
#include "core/api/api_module_state.h"
#include "core/device/device_modules.h"

namespace {

ModuleStateBlock<VibraModuleState> gModule{kBlockVibration, {}};

void record(int32_t code) { errorRecord(kDeviceVibration, code, kSeverityNormal); }

bool up() { return deviceModuleIsUp(kModuleVibra); }

} // namespace

int32_t vibraModuleStart() {
    gModule.claim().available = 1;
    return 0;
}

void vibraModuleStop() { gModule.release(); }

// The application's names are the list's numbers.
#define QOR_VIBRA_INT(id, Name, source) static_assert(QOR_VIBRA_INT_##Name == (id));
#include "core/device/vibra_property_list.h"

// The list's rows expand into the cases, so a new row needs no edit here, and two rows with the
// same id fail to compile.
extern "C" int32_t qorVibraGetInt(int32_t property) {
    switch (property) {
#define QOR_VIBRA_INT(id, Name, source)                                                                                \
    case id: /* NOLINT(bugprone-branch-clone): rows may answer alike */                                                \
        return source;
#define QOR_VIBRA_INT_UNNAMED(id, source)                                                                              \
    case id:                                                                                                           \
        return source;
#include "core/device/vibra_property_list.h"
    default:
        record(kErrorBadParameter);
        return -1;
    }
}

extern "C" int32_t qorVibraSetInt(int32_t property, int32_t value) {
    // The range is tested before the module's state: number 3 records error 1 even while the
    // module is down, where number 2 records error 5.
    if (property < 0 || property > QOR_VIBRA_INT_STORED) {
        record(kErrorBadParameter);
        return 1;
    }
    // A module that is down keeps nothing.
    if (!up()) {
        record(kErrorUnavailable);
        return 1;
    }
    if (property == QOR_VIBRA_INT_AVAILABLE) {
        record(kErrorBadParameter);
        return 1;
    }
    // Setting number 2 to 7 stores the 7 and still falls through to error 5 and result 1; number 1
    // ends the same way with nothing stored.
    if (property == QOR_VIBRA_INT_STORED)
        gModule.state.storedValue = value;
    record(kErrorUnavailable);
    return 1;
}

extern "C" int32_t qorVibraStop() {
    if (!up())
        record(kErrorUnavailable);
    return 1;
}

extern "C" int32_t qorVibraVibrate() {
    record(kErrorUnavailable);
    return 1;
}

// The Vibra module's row.
extern const DeviceModuleOps kVibraModule{vibraModuleStart, vibraModuleStop};
