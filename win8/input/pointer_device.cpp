// The pointer device. One small mutex guards the state and the touch slots; a front-end event takes it after the
// renderer query and posts its events under it, so the application's callbacks see the events in the order the
// state changed. Nothing but the event queue is called under it (the queue never calls back into the device).
#include "win8/input/pointer_device.h"
#include "win8/input/pointer_device_testing.h"

#include <mutex>

#include "core/api/api_errors.h"
#include "core/api/api_module_ops.h"
#include "core/api/api_module_state.h"
#include "core/api/api_modules.h"
#include "core/config/config_settings.h"
#include "core/events/event_callbacks.h"
#include "core/shims/shim_front_end.h"
#include "platform/rt/exceptions.h"
#include "win8/input/pointer_mapping.h"
#include "win8/surface/surface_device.h"

namespace {

ModuleStateBlock<PointerState> gBlock{kBlockPointer, {}};
PointerState &gS = gBlock.state;
// Not recursive: the helpers in this namespace that touch gS, and pointerTouchSlotFor, expect the
// caller to hold it and must not lock it again.
std::mutex gMutex; // guards gBlock (claim and release included)

constexpr uint8_t kDown = QOR_INPUT_STATE_DOWN;
constexpr uint8_t kPressed = QOR_INPUT_STATE_PRESSED;
constexpr uint8_t kReleased = QOR_INPUT_STATE_RELEASED;
constexpr int32_t kInvalidIndex = QOR_INPUT_STATE_INVALID;
// Fills the position argument of button events that carry no position; buttonEvent does not read
// it then.
constexpr int32_t kNoPosition = -1;

bool up() { return deviceModuleIsUp(kModulePointer); }

void recordError(int32_t code) { errorRecord(kDevicePointer, code, kSeverityNormal); }

void post(int32_t callbackId, const void *payload, int32_t size) {
    callbackPost(kDevicePointer, callbackId, payload, size, nullptr, false, nullptr, nullptr);
}

int32_t liveX() { return gS.liveX; }
int32_t liveY() { return gS.liveY; }

// The live pointer position; before the first update the reported one follows at once.
void storePointer(int32_t x, int32_t y) {
    gS.liveX = int16_t(uint16_t(uint32_t(x)));
    gS.liveY = int16_t(uint16_t(uint32_t(y)));
    // Lets the position getters answer before the application has called qorPointerUpdate. Once
    // that has run, only the update moves the reported position.
    if (!gS.updated) {
        gS.reportedX = gS.liveX;
        gS.reportedY = gS.liveY;
    }
}

// The optional cap, the device mapping and the custom mapping, in that order.
PointerPoint toApplication(PointerPoint p) {
    const qor::SurfaceInputGeometry g = qor::surfaceGetInputGeometry();
    if (gS.capToDevice)
        p = pointerCapToDevice(p, g.deviceWidth, g.deviceHeight);
    p = pointerMapByInputRotation(p, g.inputRotation, g.deviceWidth, g.deviceHeight);
    if (gS.mappingEnabled) {
        const PointerCustomMapping m{gS.mappingRotation,    gS.mappingOriginX,      gS.mappingOriginY,
                                     gS.mappingOutputWidth, gS.mappingOutputHeight, gS.mappingInputWidth,
                                     gS.mappingInputHeight};
        pointerApplyCustomMapping(&p, m, g.deviceRotation, g.deviceWidth, g.deviceHeight);
    }
    return p;
}

void touchEvent(int32_t id, bool pressed, PointerPoint p);

// pointerSetPosition: a motion (touch id -1) or a touch motion, at an application position.
void setPosition(int32_t x, int32_t y, int32_t touchId) {
    // A coordinate of -1 keeps the pointer's present one: with the pointer at (120, 30), a motion
    // to (-1, 50) goes to (120, 50). This has to come before the clamp below, which would turn -1
    // into 0.
    if (x == -1)
        x = liveX();
    if (y == -1)
        y = liveY();
    if (x < 0)
        x = 0;
    if (y < 0)
        y = 0;
    if (touchId != -1) {
        // An id without a slot gets one here. If all slots are held, this call first posts the
        // releases that free them.
        const int32_t slot = pointerTouchSlotFor(touchId);
        if (slot < 0)
            return;
        if (gS.liveTouchX[slot] != x || gS.liveTouchY[slot] != y) {
            gS.liveTouchX[slot] = x;
            gS.liveTouchY[slot] = y;
            // Events carry the slot number and not the front end's id, so the application can pass
            // it on to the qorPointerGetTouch functions.
            const qorPointerTouchMotionEvent event{slot, x, y};
            post(QOR_POINTER_CALLBACK_TOUCH_MOTION, &event, sizeof event);
        }
        // Slot 0 is also the mouse: it moves the pointer whether or not the touch moved.
        if (slot != 0)
            return;
    } else if (x == liveX() && y == liveY()) {
        // A plain motion that ends where the pointer already is posts nothing.
        return;
    }
    storePointer(x, y);
    const qorPointerMotionEvent event{x, y};
    post(QOR_POINTER_CALLBACK_MOTION, &event, sizeof event);
}

void motion(PointerPoint p) {
    p = toApplication(p);
    setPosition(p.x, p.y, -1);
}

// A button event; with a position it is first a motion there.
void buttonEvent(int32_t button, bool pressed, bool withPosition, PointerPoint p) {
    // The motion goes first so that the button event below, which reads the live position, reports
    // the new place.
    if (withPosition)
        motion(p);
    uint8_t &s = gS.liveButtons[button];
    if (pressed) {
        // Buttons 3 and 4 (wheel steps) accept repeated presses.
        if ((s & kDown) != 0 && button != 3 && button != 4)
            return;
        // Down lasts as long as the button is held; pressed and released stay set until
        // qorPointerUpdate has copied them. A click that starts and ends between two updates is
        // therefore still seen, as pressed and released without down.
        s = uint8_t(s | kDown | kPressed);
    } else {
        s = uint8_t((s & ~kDown) | kReleased);
    }
    const qorPointerButtonEvent event{button, pressed ? 1 : 0, liveX(), liveY()};
    post(QOR_POINTER_CALLBACK_BUTTON, &event, sizeof event);
}

// Maps the position itself, so callers pass one that has not been through toApplication. The touch
// event is posted even if the state does not change; the flags and the mouse button follow only a
// real change.
void touchEvent(int32_t id, bool pressed, PointerPoint p) {
    p = toApplication(p);
    const int32_t slot = pointerTouchSlotFor(id);
    if (slot < 0)
        return;
    // Freeing the slot on release lets the next new touch take it, so slot numbers are reused.
    if (!pressed)
        gS.touchSlots[slot] = kPointerFreeSlot; // the event still carries the slot
    gS.liveTouchX[slot] = p.x;
    gS.liveTouchY[slot] = p.y;
    const qorPointerTouchEvent event{slot, pressed ? 1 : 0, p.x, p.y};
    post(QOR_POINTER_CALLBACK_TOUCH, &event, sizeof event);
    uint8_t &s = gS.liveTouchStates[slot];
    bool changed = false;
    if (pressed && (s & kDown) == 0) {
        s = uint8_t(s | kDown | kPressed);
        changed = true;
    } else if (!pressed && (s & kDown) != 0) {
        s = uint8_t((s & ~kDown) | kReleased);
        changed = true;
    }
    // Only a change is passed on, so a repeated press of the same touch does not click again.
    // Button 0 takes over the touch's flags, and the pointer moves without a motion event of its
    // own.
    if (slot == 0 && changed) {
        // The first touch is the mouse's button 0.
        gS.liveButtons[0] = s;
        storePointer(p.x, p.y);
        const qorPointerButtonEvent button{0, pressed ? 1 : 0, p.x, p.y};
        post(QOR_POINTER_CALLBACK_BUTTON, &button, sizeof button);
    }
}

void resetSlots() {
    for (int32_t &slot : gS.touchSlots)
        slot = kPointerFreeSlot;
}

} // namespace

// Finds the slot that holds the id or claims the first free one; the caller holds gMutex. It gives
// -1 only for the id that marks a free slot.
int32_t pointerTouchSlotFor(int32_t id) {
    if (id == kPointerFreeSlot)
        return -1;
    // With nonZeroIds set, slot 0 is never handed out. Touches are then numbered from 1 and no
    // longer drive the pointer or button 0.
    const int32_t first = gS.nonZeroIds ? 1 : 0;
    for (;;) {
        // All slots are searched for the id before a free one is claimed. With id 7 in slot 2 and
        // slot 1 free, claiming at once would give the same touch a second slot.
        for (int32_t i = first; i < kPointerSlots; ++i)
            if (gS.touchSlots[i] == id)
                return i;
        for (int32_t i = first; i < kPointerSlots; ++i) {
            if (gS.touchSlots[i] == kPointerFreeSlot) {
                gS.touchSlots[i] = id;
                return i;
            }
        }
        // Every slot is held: everything down is let go at (0, 0) and the search starts again.
        for (int32_t b = 0; b < kPointerButtons; ++b)
            if ((gS.reportedButtons[b] & kDown) != 0)
                buttonEvent(b, false, true, {0, 0});
        // touchEvent calls this function again, but the id it passes still holds a slot, so the
        // inner call returns from its first search. Afterwards every slot is free and the next
        // round succeeds. The (0, 0) still goes through toApplication, so the events may carry
        // another position.
        for (int32_t i = 0; i < kPointerSlots; ++i)
            if (gS.touchSlots[i] != kPointerFreeSlot)
                touchEvent(gS.touchSlots[i], false, {0, 0});
    }
}

int32_t pointerTouchSlotForTesting(int32_t id) {
    std::lock_guard lock(gMutex);
    return pointerTouchSlotFor(id);
}

PointerState pointerStateSnapshot() {
    std::lock_guard lock(gMutex);
    return gS;
}

// Returns 0 on success and 1 on failure, with the state block released again. The front end's
// Start is called without gMutex, so a pointer event delivered from inside that call can still
// take the lock.
int32_t pointerStart() {
    {
        std::lock_guard lock(gMutex);
        gBlock.claim();
        gS.capToDevice = configRead(qor::setting::PointCapTouchArea) ? 1 : 0;
        gS.nonZeroIds = configRead(qor::setting::PointNonZeroTouchIds) ? 1 : 0;
        resetSlots();
    }
    // The front end's pointer object is required; a failing Start fails the module's start.
    rt::ComPtr<IFrontEndPointer> pointer = frontEndObject<IFrontEndPointer>();
    if (!pointer || FAILED(pointer->Start())) {
        std::lock_guard lock(gMutex);
        gBlock.release();
        return 1;
    }
    return 0;
}

void pointerStop() {
    // An object unregistered since the start is not stopped; a failing Stop does not keep the module up.
    if (rt::ComPtr<IFrontEndPointer> pointer = frontEndObject<IFrontEndPointer>())
        pointer->Stop();
    // The front end has been told to stop by now, and the state goes last. Neither this call nor
    // Stop runs under gMutex.
    callbackUnregisterAll(kDevicePointer, nullptr);
    std::lock_guard lock(gMutex);
    gBlock.release();
}

// The renderer is asked before the lock is taken; if a query fails, the exception leaves with no
// pointer state changed. Without a renderer the rotation and both sizes stay 0.
void pointerFrontEndEvent(int32_t id, int32_t kind, int32_t x, int32_t y) {
    int32_t rotation = 0, windowWidth = 0, windowHeight = 0;
    if (rt::ComPtr<IFrontEndRenderer> renderer = frontEndObject<IFrontEndRenderer>()) {
        rt::throwIfFailed(renderer->GetRotation(&rotation));
        rt::throwIfFailed(renderer->GetWindowWidth(&windowWidth));
        rt::throwIfFailed(renderer->GetWindowHeight(&windowHeight));
    }
    const PointerPoint p = pointerTurnByWindow({x, y}, rotation, windowWidth, windowHeight);
    std::lock_guard lock(gMutex);
    if (!up())
        return;
    switch (kind) {
    case kPointerKindButtonDown:
    case kPointerKindButtonUp:
        buttonEvent(0, kind == kPointerKindButtonDown, true, p);
        break;
    case kPointerKindMotion:
        motion(p);
        break;
    case kPointerKindTouchDown:
    case kPointerKindTouchUp:
        // Id -1 marks a free slot: it names no touch.
        if (id != kPointerFreeSlot)
            touchEvent(id, kind == kPointerKindTouchDown, p);
        break;
    case kPointerKindTouchMotion:
        if (id != kPointerFreeSlot) {
            // setPosition expects an application position, unlike touchEvent and motion, which do
            // the mapping themselves.
            const PointerPoint a = toApplication(p);
            setPosition(a.x, a.y, id);
        }
        break;
    case kPointerKindButton3:
    case kPointerKindButton4: {
        const int32_t button = kind == kPointerKindButton3 ? 3 : 4;
        // A wheel step is a press and a release at once, at the present position. Two steps
        // between two updates look like one in the polled state, so only the events give their
        // number.
        buttonEvent(button, true, false, {kNoPosition, kNoPosition});
        buttonEvent(button, false, false, {kNoPosition, kNoPosition});
        break;
    }
    default:
        break;
    }
}

// Uses none of the pointer state, so it needs no lock.
void pointerPostValue(int32_t value) {
    const qorPointerValueEvent event{value};
    post(QOR_POINTER_CALLBACK_VALUE, &event, sizeof event);
}

extern "C" {

int32_t qorPointerGetInt(int32_t property) {
    switch (property) {
    case QOR_POINTER_AVAILABLE:
        return up() ? 1 : 0;
    case QOR_POINTER_FRONT_END_FLAG: {
        rt::ComPtr<IFrontEndPointer> pointer = frontEndObject<IFrontEndPointer>();
        if (!pointer)
            return 1;
        bool flag = false;
        if (FAILED(pointer->GetFlag(&flag))) {
            recordError(kErrorFailed);
            return -1;
        }
        // The answer is the flag inverted: a set flag reads as 0. A missing pointer object gives
        // 1, like a cleared flag.
        return flag ? 0 : 1;
    }
    case 2:
    case 3:
        return 2;
    case 4:
        return 1;
    default:
        recordError(kErrorBadParameter);
        return -1;
    }
}

// Gives the state as of the last qorPointerUpdate, so repeated calls between two updates agree.
// With the module down the answer is 0, which looks like a button at rest.
int32_t qorPointerGetState(int32_t button) {
    if (!up())
        return 0;
    if (button < 0 || button >= kPointerButtons)
        return kInvalidIndex;
    std::lock_guard lock(gMutex);
    return gS.reportedButtons[button];
}

int32_t qorPointerGetTouchState(int32_t touchId) {
    if (!up())
        return 0;
    // A negative id is out of range like one of 10 or more.
    if (touchId < 0 || touchId >= kPointerSlots)
        return kInvalidIndex;
    std::lock_guard lock(gMutex);
    // Touch 0 is read from button 0, so a mouse click also shows as touch 0. The argument is a
    // slot number as carried by the touch events.
    return touchId == 0 ? gS.reportedButtons[0] : gS.reportedTouchStates[touchId];
}

int32_t qorPointerGetTouchX(int32_t touchId) {
    if (!up()) {
        recordError(kErrorUnavailable);
        return 0;
    }
    // A bad index gives 0 without recording an error, whereas a module that is down records one.
    // Since 0 is also a valid position, the result alone does not tell these cases apart.
    if (touchId < 0 || touchId >= kPointerSlots)
        return 0;
    std::lock_guard lock(gMutex);
    return touchId == 0 ? gS.reportedX : gS.reportedTouchX[touchId];
}

int32_t qorPointerGetTouchY(int32_t touchId) {
    if (!up()) {
        recordError(kErrorUnavailable);
        return 0;
    }
    if (touchId < 0 || touchId >= kPointerSlots)
        return 0;
    std::lock_guard lock(gMutex);
    return touchId == 0 ? gS.reportedY : gS.reportedTouchY[touchId];
}

int32_t qorPointerGetX() {
    if (!up()) {
        recordError(kErrorUnavailable);
        return 0;
    }
    std::lock_guard lock(gMutex);
    return gS.reportedX;
}

int32_t qorPointerGetY() {
    if (!up()) {
        recordError(kErrorUnavailable);
        return 0;
    }
    std::lock_guard lock(gMutex);
    return gS.reportedY;
}

// Returns 0 when the value was taken and 1 on an error. The front-end flag is handled before the
// lock, so gMutex is not held while the front end is called.
int32_t qorPointerSetInt(int32_t property, int32_t value) {
    if (property == QOR_POINTER_FRONT_END_FLAG) {
        rt::ComPtr<IFrontEndPointer> pointer = frontEndObject<IFrontEndPointer>();
        if (!pointer) {
            recordError(kErrorUnavailable);
            return 1;
        }
        // Only the value 1 sets the flag; any other number, such as 2, clears it.
        if (FAILED(pointer->SetFlag(value == 1))) {
            recordError(kErrorFailed);
            return 1;
        }
        return 0;
    }
    std::lock_guard lock(gMutex);
    switch (property) {
    case QOR_POINTER_MAPPING_ENABLED:
        // Only the low byte counts: 256 turns the mapping off and 257 turns it on. Each property
        // is set under its own lock, so an event between two calls is mapped with the values set
        // so far; setting the numbers first and enabling last avoids a half-set mapping.
        gS.mappingEnabled = (value & 0xFF) != 0 ? 1 : 0;
        return 0;
    case QOR_POINTER_MAPPING_ROTATION:
        gS.mappingRotation = value;
        return 0;
    case QOR_POINTER_MAPPING_ORIGIN_X:
        gS.mappingOriginX = value;
        return 0;
    case QOR_POINTER_MAPPING_ORIGIN_Y:
        gS.mappingOriginY = value;
        return 0;
    case QOR_POINTER_MAPPING_OUTPUT_WIDTH:
        gS.mappingOutputWidth = value;
        return 0;
    case QOR_POINTER_MAPPING_OUTPUT_HEIGHT:
        gS.mappingOutputHeight = value;
        return 0;
    case QOR_POINTER_MAPPING_INPUT_WIDTH:
        gS.mappingInputWidth = value;
        return 0;
    case QOR_POINTER_MAPPING_INPUT_HEIGHT:
        gS.mappingInputHeight = value;
        return 0;
    default:
        recordError(kErrorBadParameter);
        return 1;
    }
}

// Publishes the live state to the getters in one step under the lock, so position, buttons and
// touches belong to the same moment.
int32_t qorPointerUpdate() {
    if (!up())
        return 1;
    std::lock_guard lock(gMutex);
    gS.reportedX = gS.liveX;
    gS.reportedY = gS.liveY;
    for (int32_t b = 0; b < kPointerButtons; ++b) {
        gS.reportedButtons[b] = gS.liveButtons[b];
        // The pressed and released marks are dropped after the copy, so each is reported by one
        // update. A held button reads as down and pressed after the first update and as down alone
        // after the second.
        gS.liveButtons[b] = uint8_t(gS.liveButtons[b] & ~(kPressed | kReleased));
    }
    for (int32_t i = 0; i < kPointerSlots; ++i) {
        gS.reportedTouchStates[i] = gS.liveTouchStates[i];
        gS.reportedTouchX[i] = gS.liveTouchX[i];
        gS.reportedTouchY[i] = gS.liveTouchY[i];
        gS.liveTouchStates[i] = uint8_t(gS.liveTouchStates[i] & ~(kPressed | kReleased));
    }
    // From here on storePointer leaves the reported position alone.
    gS.updated = 1;
    return 0;
}

} // extern "C"

// A const object is private to its source file by default; extern makes it visible to other files.
extern const DeviceModuleOps kPointerModule{.start = pointerStart, .stop = pointerStop};
