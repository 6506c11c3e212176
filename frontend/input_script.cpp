// The input script's parser and player.
#include "frontend/input_script.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "platform/rt/thread_name.h"
#include "platform/text/utf8.h"
#include "platform/text/words.h"

namespace frontend {

namespace {

// Takes the whole word or nothing: "12x" leaves end at the x and fails, as does an empty word.
// *out is written only on success.
bool parseInt(const std::string &text, int32_t *out) {
    if (text.empty())
        return false;
    // strtoll reports overflow through errno and does not clear it on success, so a value left
    // from an earlier call would make a good number fail.
    errno = 0;
    char *end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    // The range test catches what fits a long long but not 32 bits, such as 2147483648.
    if (errno != 0 || *end != '\0' || v < INT32_MIN || v > INT32_MAX)
        return false;
    *out = static_cast<int32_t>(v);
    return true;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// TEXT of a char command as UTF-16 units: UTF-8 with \uXXXX and \\ escapes.
bool parseText(const std::string &text, std::u16string *out, std::string *why) {
    std::string pending; // plain UTF-8 not yet converted
    // Converts the plain run gathered so far and appends it to *out. Bad UTF-8 anywhere in the run
    // fails the whole text.
    auto flush = [&]() {
        std::u16string units;
        if (!qor::text::utf8ToUtf16(pending, qor::text::OnInvalid::Fail, units)) {
            *why = "text that is not UTF-8";
            return false;
        }
        *out += units;
        pending.clear();
        return true;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            pending += text[i];
            continue;
        }
        if (!flush())
            return false;
        if (i + 1 < text.size() && text[i + 1] == '\\') {
            *out += u'\\';
            ++i;
            continue;
        }
        // The last hex digit sits at i + 5, so that index must exist; a shorter tail falls through
        // to the error below.
        if (i + 5 < text.size() && text[i + 1] == 'u') {
            int value = 0;
            bool ok = true;
            for (size_t k = i + 2; k < i + 6; ++k) {
                const int h = hexDigit(text[k]);
                ok = ok && h >= 0;
                // Each digit shifts the value by four bits: 00e9 goes 0, 0, 14, 233. A bad digit
                // counts as 0 here, but ok is then false and the value is dropped.
                value = value * 16 + (h < 0 ? 0 : h);
            }
            if (ok) {
                *out += static_cast<char16_t>(value);
                // Skips the u and four digits; the loop's own ++i steps over the backslash. Units
                // are not checked for pairing, so a character beyond the first 65536 is written as
                // two escapes.
                i += 5;
                continue;
            }
        }
        *why = "an escape other than \\uXXXX or \\\\";
        return false;
    }
    // Converts what follows the last escape, or the whole text when there was none.
    return flush();
}

// Counts arguments without the verb in w[0]. The list must not be empty, since size() - 1 would
// wrap around; parseLine turns away an empty one first.
bool want(const std::vector<std::string> &w, size_t lowest, size_t highest, std::string *why) {
    if (w.size() - 1 < lowest || w.size() - 1 > highest) {
        *why = "wrong number of arguments to " + w[0];
        return false;
    }
    return true;
}

// Appends the words from index `from` onward as numbers. On failure *out may already hold the
// earlier ones, so callers give up at once.
bool numbers(const std::vector<std::string> &w, size_t from, std::vector<int32_t> *out, std::string *why) {
    for (size_t i = from; i < w.size(); ++i) {
        int32_t v = 0;
        if (!parseInt(w[i], &v)) {
            *why = "not a 32-bit number: " + w[i];
            return false;
        }
        out->push_back(v);
    }
    return true;
}

// One line's command; false with the reason in `why`.
bool parseLine(const std::string &line, InputCommand *cmd, std::string *why) {
    const std::vector<std::string_view> words = qor::text::splitWords(line);
    const std::vector<std::string> w(words.begin(), words.end());
    if (w.empty()) {
        *why = "no command";
        return false;
    }
    const std::string &verb = w[0];
    std::vector<int32_t> n;
    if (verb == "char") {
        // The text is cut from the line, not from the words, so that its own blanks survive: only
        // the one blank after the verb is dropped, and further blanks are sent as characters.
        const size_t at = line.find("char") + 4;
        if (at >= line.size() || !qor::text::isWordBlank(line[at])) {
            *why = "char needs a text";
            return false;
        }
        cmd->kind = InputCommand::Kind::Char;
        if (!parseText(line.substr(at + 1), &cmd->text, why))
            return false;
        // Reached by "char" followed by a single blank and nothing else.
        if (cmd->text.empty()) {
            *why = "char needs a text";
            return false;
        }
        return true;
    }
    if (verb == "key") {
        // Numbers start at word 2, after the direction: "key down 65" gives n[0] = 65.
        if (!want(w, 2, 2, why) || !numbers(w, 2, &n, why))
            return false;
        if (w[1] != "down" && w[1] != "up") {
            *why = "key needs down or up";
            return false;
        }
        cmd->kind = InputCommand::Kind::Key;
        cmd->a = n[0];
        cmd->b = w[1] == "down";
        return true;
    }
    if (verb == "pointer" || verb == "touch") {
        const bool touch = verb == "touch";
        if (!want(w, touch ? 4 : 3, touch ? 4 : 3, why) || !numbers(w, 2, &n, why))
            return false;
        // down, up and move add 0, 1 and 2 to the base. "touch move 2 10 20" becomes kind 4 + 2 =
        // 6 with id 2 at (10, 20); "pointer up 5 6" becomes kind 2 with id 0.
        const int32_t base = touch ? 4 : 1;
        int32_t kind;
        if (w[1] == "down")
            kind = base;
        else if (w[1] == "up")
            kind = base + 1;
        else if (w[1] == "move")
            kind = base + 2;
        else {
            *why = verb + " needs down, up or move";
            return false;
        }
        cmd->kind = InputCommand::Kind::Pointer;
        cmd->a = touch ? n[0] : 0;
        cmd->b = kind;
        cmd->c = n[touch ? 1 : 0];
        cmd->d = n[touch ? 2 : 1];
        return true;
    }
    if (verb == "button") {
        if (!want(w, 1, 1, why))
            return false;
        if (w[1] != "3" && w[1] != "4") {
            *why = "button needs 3 or 4";
            return false;
        }
        // The id and position keep their default of 0.
        cmd->kind = InputCommand::Kind::Pointer;
        cmd->b = w[1] == "3" ? 7 : 8;
        return true;
    }
    if (verb == "event") {
        if (!want(w, 4, 4, why) || !numbers(w, 1, &n, why))
            return false;
        cmd->kind = InputCommand::Kind::Pointer;
        cmd->a = n[0];
        cmd->b = n[1];
        cmd->c = n[2];
        cmd->d = n[3];
        return true;
    }
    if (verb == "value" || verb == "rotate" || verb == "sleep") {
        if (!want(w, 1, 1, why) || !numbers(w, 1, &n, why))
            return false;
        cmd->a = n[0];
        if (verb == "value") {
            cmd->kind = InputCommand::Kind::Value;
        } else if (verb == "rotate") {
            if (n[0] != 0 && n[0] != 90 && n[0] != 180 && n[0] != 270) {
                *why = "rotate needs 0, 90, 180 or 270";
                return false;
            }
            cmd->kind = InputCommand::Kind::Rotate;
        } else {
            if (n[0] < 0) {
                *why = "sleep needs a number of milliseconds";
                return false;
            }
            cmd->kind = InputCommand::Kind::Sleep;
        }
        return true;
    }
    if (verb == "wait-file") {
        if (!want(w, 1, 2, why) || !numbers(w, 2, &n, why))
            return false;
        const std::string &name = w[1];
        // ".." is refused anywhere, even in "a..b". A leading slash is refused because play()
        // joins the name to localFolder with operator/, where an absolute right side replaces the
        // left.
        if (name.find("..") != std::string::npos || name[0] == '/') {
            *why = "wait-file needs a name inside ram://";
            return false;
        }
        cmd->kind = InputCommand::Kind::WaitFile;
        cmd->name = name;
        cmd->a = n.empty() ? kDefaultWaitFileMs : n[0];
        if (cmd->a < 0) {
            *why = "wait-file needs a number of milliseconds";
            return false;
        }
        return true;
    }
    // Tried last, once no verb above matched. Bad returns with `why` as parseSensorLine left it;
    // NotSensor leaves the switch for the unknown-command error.
    switch (parseSensorLine(w, &cmd->sensor, why)) {
    case SensorLine::Parsed:
        cmd->kind = InputCommand::Kind::Sensor;
        return true;
    case SensorLine::Bad:
        return false;
    case SensorLine::NotSensor:
        break;
    }
    *why = "unknown command " + verb;
    return false;
}

} // namespace

// All or nothing: *commands is replaced only when every line has parsed, and *error is written
// only on failure. A script without commands succeeds with an empty list.
bool parseInputScript(const std::string &text, std::vector<InputCommand> *commands, std::string *error) {
    std::vector<InputCommand> out;
    std::istringstream in(text);
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        // Blank and comment lines count too, so the numbers in errors and logs match the text.
        ++number;
        // getline splits at \n only, which leaves the \r of a CRLF ending on the line.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        size_t first = 0;
        while (first < line.size() && qor::text::isWordBlank(line[first]))
            ++first;
        // # starts a comment only at the head of a line; after a command it is read as one more
        // argument.
        if (first == line.size() || line[first] == '#')
            continue;
        InputCommand cmd;
        cmd.line = number;
        std::string why;
        if (!parseLine(line.substr(first), &cmd, &why)) {
            *error = "line " + std::to_string(number) + ": " + why + ": " + line;
            return false;
        }
        out.push_back(std::move(cmd));
    }
    *commands = std::move(out);
    return true;
}

InputPlayer::InputPlayer(std::vector<InputCommand> commands, InputTargets targets)
    : commands_(std::move(commands)), targets_(std::move(targets)) {}

// The thread uses this object's members, and destroying a std::thread that is still joinable ends
// the process, so it is joined first.
InputPlayer::~InputPlayer() { stop(); }

// Meant to be called once: assigning over a running thread_ would end the process, and stopping_
// is never cleared, so a start after stop() plays nothing.
void InputPlayer::start() {
    thread_ = platformStartNamedThread("qorInputScript", [this] { play(); });
}

void InputPlayer::stop() {
    {
        // Setting the flag under the mutex keeps pause() from missing the wake-up between testing
        // stopping_ and going to sleep.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // False when the player was never started or has already been joined, which makes a repeated
    // stop() harmless.
    if (thread_.joinable())
        thread_.join();
}

bool InputPlayer::completed() const {
    std::lock_guard lock(mutex_);
    return completed_;
}

// The predicate is tested before waiting, so a stop that came earlier returns false at once, and
// spurious wake-ups do not shorten the pause.
bool InputPlayer::pause(int64_t ms) {
    std::unique_lock lock(mutex_);
    return !wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_; });
}

bool InputPlayer::runOnUI(const InputCommand &command) {
    HRESULT hr = S_OK;
    std::mutex doneMutex;
    std::condition_variable doneWake;
    bool done = false;
    // The work refers to this function's locals, which is sound only because the function does not
    // return before the work has set done. The command itself is copied.
    auto work = [&, command] {
        using Kind = InputCommand::Kind;
        HRESULT result = S_OK;
        switch (command.kind) {
        case Kind::Key:
            result = targets_.keyboard->KeyEvent(command.a, command.b != 0);
            break;
        case Kind::Char:
            // After the first failing unit the rest of the text is not sent, and that failure is
            // the one reported.
            for (char16_t unit : command.text)
                if (SUCCEEDED(result))
                    result = targets_.keyboard->CharEvent(unit);
            break;
        case Kind::Pointer:
            result = targets_.pointer->PointerEvent(command.a, command.b, command.c, command.d);
            break;
        case Kind::Value:
            result = targets_.pointer->PostValue(command.a);
            break;
        case Kind::Rotate:
            result = targets_.rotate(command.a);
            break;
        // Sleep, WaitFile and Sensor are handled in play() and do not come here.
        default:
            break;
        }
        // The lock is held through notify_all, so the waiting thread cannot return and destroy
        // doneWake while it is still being notified.
        std::lock_guard lock(doneMutex);
        hr = result;
        done = true;
        doneWake.notify_all();
    };
    if (!targets_.postToUI(work))
        return false;
    std::unique_lock lock(doneMutex);
    // There is no timeout and stopping_ is not looked at: accepted work must run, and stop() has
    // to wait for it. So stop() must not block the UI thread while a command is pending there.
    doneWake.wait(lock, [&] { return done; });
    // A failing command is logged and the script goes on; only work that could not be queued
    // returns false and ends it.
    if (FAILED(hr) && targets_.log) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
        targets_.log("input line " + std::to_string(command.line) + " failed with " + code);
    }
    return true;
}

void InputPlayer::playSensor(const InputCommand &command) {
    if (!targets_.sensor)
        return;
    const HRESULT hr = targets_.sensor(command.sensor);
    if (FAILED(hr) && targets_.log) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
        targets_.log("input line " + std::to_string(command.line) + " failed with " + code);
    }
}

void InputPlayer::play() {
    for (const InputCommand &command : commands_) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_)
                return;
        }
        switch (command.kind) {
        case InputCommand::Kind::Sleep:
            if (!pause(command.a))
                return;
            break;
        case InputCommand::Kind::WaitFile: {
            const std::filesystem::path file = std::filesystem::path(targets_.localFolder) / command.name;
            // The time runs from here. With 0 ms the file is looked for once and must already be
            // there.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(command.a);
            std::error_code ec;
            // The error_code overload returns false on an error instead of throwing, so an
            // unreadable path counts as not there yet and the wait goes on to its deadline.
            while (!std::filesystem::exists(file, ec)) {
                if (std::chrono::steady_clock::now() >= deadline) {
                    if (targets_.log)
                        targets_.log("input line " + std::to_string(command.line) + ": ram://" + command.name +
                                     " did not appear within " + std::to_string(command.a) + " ms");
                    return;
                }
                // Polls every 5 ms through pause(), so stop() also ends this wait early.
                if (!pause(5))
                    return;
            }
            break;
        }
        case InputCommand::Kind::Sensor:
            playSensor(command);
            break;
        default:
            if (!runOnUI(command))
                return;
            break;
        }
    }
    // Reached only when the loop ran through every command; each early return above leaves
    // completed_ false. An empty script completes at once.
    std::lock_guard lock(mutex_);
    completed_ = true;
}

} // namespace frontend
