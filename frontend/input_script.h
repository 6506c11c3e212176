// Input scripts for qor-run --input: a text of one command a line, parsed whole before the run starts, then
// played on a thread of its own while the application runs. Each input command is posted to the UI thread and
// awaited there, as a platform's input arrives on its UI thread.
//
//   # a comment (a line whose first non-blank character is #)
//   key down|up CODE          a key code (qor/input.h) pressed or released
//   char TEXT                 one character event per UTF-16 unit of TEXT (the rest of the line, UTF-8);
//                             \uXXXX is the unit XXXX (four hex digits), \\ a backslash
//   pointer down|up|move X Y  the mouse: button 0 down or up at, or a move to, (X, Y) (pointer kinds 1-3)
//   touch down|up|move ID X Y a touch of front-end id ID (pointer kinds 4-6)
//   button 3|4                a click of button 3 or 4 (pointer kinds 7 and 8)
//   event ID KIND X Y         a raw pointer event
//   value N                   the value event (pointer callback 4)
//   rotate DEG                the panel turns to 0, 90, 180 or 270 degrees
//   sleep MS                  waits MS milliseconds
//   wait-file NAME [MS]       waits until the application's ram://NAME exists (default 10000 ms); the script
//                             ends there when it does not appear in time
//   accel, accel-rotation, compass, position
//                             the simulated sensors (frontend/sensor_script.h); played on the script's own
//                             thread, as sensors deliver on threads of their own
//
// Words are separated by the blanks of every file the front end reads (platform/text/words.h); a line of blanks
// alone is skipped.
// Numbers are decimal 32-bit integers.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "frontend/sensor_script.h"
#include "platform/rt/com_ptr.h"
#include "qor_native/runtime_classes.h"

namespace frontend {

struct InputCommand {
    enum class Kind { Key, Char, Pointer, Value, Rotate, Sleep, WaitFile, Sensor };
    Kind kind = Kind::Sleep;
    int line = 0;
    // Key: code, pressed. Pointer: id, kind, x, y. Value: value. Rotate: degrees. Sleep, WaitFile: milliseconds.
    int32_t a = 0, b = 0, c = 0, d = 0;
    std::u16string text;  // Char: the units to send
    std::string name;     // WaitFile: the file's name under the local folder
    SensorCommand sensor; // Sensor
};

constexpr int32_t kDefaultWaitFileMs = 10000;

// The commands of a whole script; false with "line N: reason" in `error` at the first bad line.
bool parseInputScript(const std::string &text, std::vector<InputCommand> *commands, std::string *error);

// What a script plays into.
struct InputTargets {
    rt::ComPtr<__IqorKeyboardNativeInterfacePublicNonVirtuals> keyboard;
    rt::ComPtr<__IqorPointerNativeInterfacePublicNonVirtuals> pointer;
    std::function<HRESULT(int32_t degrees)> rotate;
    // Plays a sensor line (null: sensor lines are skipped).
    std::function<HRESULT(const SensorCommand &)> sensor;
    // Runs work on the UI thread; false when it cannot be queued.
    std::function<bool(std::function<void()>)> postToUI;
    std::string localFolder;                      // where ram:// files appear
    std::function<void(const std::string &)> log; // progress and failures
};

// Plays a script on its own thread.
class InputPlayer {
public:
    InputPlayer(std::vector<InputCommand> commands, InputTargets targets);
    ~InputPlayer();
    InputPlayer(const InputPlayer &) = delete;
    InputPlayer &operator=(const InputPlayer &) = delete;

    void start();
    // Ends a sleep or wait early, stops before the next command and joins the thread. Idempotent.
    void stop();
    // Commands played to the end (false while it runs, after a stop or a failed wait).
    bool completed() const;

private:
    void play();
    bool runOnUI(const InputCommand &command);
    void playSensor(const InputCommand &command);
    // Waits up to ms; false when stopped meanwhile.
    bool pause(int64_t ms);

    const std::vector<InputCommand> commands_;
    const InputTargets targets_;
    mutable std::mutex mutex_; // guards stopping_ and completed_
    std::condition_variable wake_;
    bool stopping_ = false;
    bool completed_ = false;
    std::thread thread_;
};

} // namespace frontend
