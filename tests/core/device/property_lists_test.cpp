// The getters that answer without a running module against their property lists: every row answers without an
// error, and every number without a row reads -1 with error 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/api/api_errors.h"
#include "core/debug/debug_device.h"
#include "core/device/device_vibra.h"
#include "core/events/event_timer_entries.h"
#include "support/core_test_environment.h"

namespace {

// The list header is included with the two macros defined here, so each of its rows turns into a
// push_back of its id, while name and source are dropped. The expected ids thus come from the list
// itself and follow its changes.
std::vector<int32_t> debugRows() {
    std::vector<int32_t> rows;
#define QOR_DEBUG_INT(id, Name, source) rows.push_back(id);
#define QOR_DEBUG_INT_UNNAMED(id, source) rows.push_back(id);
#include "core/debug/debug_property_list.h"
    return rows;
}

std::vector<int32_t> timerRows() {
    std::vector<int32_t> rows;
#define QOR_TIMER_INT(id, Name, source) rows.push_back(id);
#define QOR_TIMER_INT_UNNAMED(id, source) rows.push_back(id);
#include "core/events/timer_property_list.h"
    return rows;
}

std::vector<int32_t> vibraRows() {
    std::vector<int32_t> rows;
#define QOR_VIBRA_INT(id, Name, source) rows.push_back(id);
#define QOR_VIBRA_INT_UNNAMED(id, source) rows.push_back(id);
#include "core/device/vibra_property_list.h"
    return rows;
}

// Pairs a getter with the device number under which it files its errors and with the ids its list
// holds.
struct Device {
    const char *name;
    int32_t (*get)(int32_t property);
    uint32_t device;
    std::vector<int32_t> rows;
};

TEST(PropertyLists, EveryRowAnswersAndNoOtherNumber) {
    CoreTestEnvironment env;
    ASSERT_TRUE(env.started());
    const Device devices[] = {
        {"debug", qorDebugGetInt, kDeviceDebug, debugRows()},
        {"timer", qorTimerGetInt, kDeviceTimer, timerRows()},
        {"vibra", qorVibraGetInt, kDeviceVibration, vibraRows()},
    };
    for (const Device &d : devices) {
        // An empty list would send every number to the failing branch and check no row at all.
        ASSERT_FALSE(d.rows.empty()) << d.name;
        // Drops an error left from before, which the first property would otherwise be blamed for.
        errorGetAndClear(d.device);
        // Covers two negative numbers and 0 to 39. A row with an id of 40 or more would not be
        // checked here.
        for (int32_t property = -2; property < 40; ++property) {
            const int32_t value = d.get(property);
            // Reading also clears, so each property starts without an error.
            const int32_t error = errorGetAndClear(d.device);
            if (std::find(d.rows.begin(), d.rows.end(), property) != d.rows.end()) {
                EXPECT_EQ(error, 0) << d.name << " " << property;
            } else {
                EXPECT_EQ(value, -1) << d.name << " " << property;
                EXPECT_EQ(error, kErrorBadParameter) << d.name << " " << property;
            }
        }
    }
}

} // namespace
