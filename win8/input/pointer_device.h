// The pointer device (device 6): one mouse-style pointer with five buttons and up to ten touches. The front end
// delivers raw events through bridge/input_classes (qorPointerNativeInterface); the device turns them into
// application coordinates (win8/input/pointer_mapping), keeps a live state that every event updates and a reported
// state that the application reads, and posts events for the callbacks the application registered. The front
// end's pointer object (IFrontEndPointer) is started and stopped with the module and carries one flag (property 1).
#pragma once

#include <cstdint>

#include "qor/input.h"

constexpr int32_t kPointerButtons = QOR_POINTER_BUTTONS;
constexpr int32_t kPointerSlots = QOR_POINTER_TOUCHES;
constexpr int32_t kPointerFreeSlot = -1;

// The module's state (block 26), in its documented order. Every field is guarded by the pointer mutex
// (pointer_device.cpp): front-end threads change it and application threads read and update it.
struct PointerState {
    uint8_t reportedButtons[kPointerButtons];
    uint8_t liveButtons[kPointerButtons];
    int32_t reportedX;
    int32_t reportedY;
    int32_t touchSlots[kPointerSlots]; // TouchSlotTable: the front-end touch id each slot holds, or -1
    uint8_t reportedTouchStates[kPointerSlots];
    uint8_t liveTouchStates[kPointerSlots];
    int32_t reportedTouchX[kPointerSlots];
    int32_t reportedTouchY[kPointerSlots];
    int32_t liveTouchX[kPointerSlots];
    int32_t liveTouchY[kPointerSlots];
    int16_t liveX; // stored as 16 bits, read back sign-extended
    int16_t liveY;
    uint8_t capToDevice; // PointCapTouchArea
    uint8_t nonZeroIds;  // PointNonZeroTouchIds
    uint8_t updated;     // set by the first qorPointerUpdate
    uint8_t mappingEnabled;
    int32_t mappingOriginX;
    int32_t mappingOriginY;
    int32_t mappingOutputWidth;
    int32_t mappingOutputHeight;
    int32_t mappingRotation;
    int32_t mappingInputWidth;
    int32_t mappingInputHeight;
};

// A copy of the state taken under the mutex (tests).
PointerState pointerStateSnapshot();

// The module's start and stop (the module table's record kPointerModule).
int32_t pointerStart();
void pointerStop();

// Front-end event kinds.
enum PointerEventKind : int32_t {
    kPointerKindButtonDown = 1,
    kPointerKindButtonUp = 2,
    kPointerKindMotion = 3,
    kPointerKindTouchDown = 4,
    kPointerKindTouchUp = 5,
    kPointerKindTouchMotion = 6,
    kPointerKindButton3 = 7,
    kPointerKindButton4 = 8,
};

// A raw event in window coordinates from the front end. The registered renderer is asked for its rotation, window
// width and window height (in that order; without a renderer the rotation is 0); its failures are raised as
// platform exceptions. The event is then dropped while the module is down, and so is a touch of id -1.
void pointerFrontEndEvent(int32_t id, int32_t kind, int32_t x, int32_t y);
// Posts callback 4 with the value, whether or not the module runs.
void pointerPostValue(int32_t value);

// The slot of a front-end touch id, taking a free one when it holds none (all free slots gone: every button down
// and every held touch is released at (0, 0) first). -1 for id -1. Call with the pointer mutex held (tests use
// pointerTouchSlotForTesting, in pointer_device_testing.h).
int32_t pointerTouchSlotFor(int32_t id);

extern "C" {
int32_t qorPointerGetInt(int32_t property);                // 529
int32_t qorPointerGetState(int32_t button);                // 530
int32_t qorPointerGetTouchState(int32_t touchId);          // 531
int32_t qorPointerGetTouchX(int32_t touchId);              // 532
int32_t qorPointerGetTouchY(int32_t touchId);              // 533
int32_t qorPointerGetX();                                  // 534
int32_t qorPointerGetY();                                  // 535
int32_t qorPointerSetInt(int32_t property, int32_t value); // 537
int32_t qorPointerUpdate();                                // 539
}
