// Hooks the tests use to reset or look into the pointer device (pointer_device.h); nothing else includes this.
#pragma once

#include <cstdint>

int32_t pointerTouchSlotForTesting(int32_t id);
