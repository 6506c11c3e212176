// What every scripted service object of the front end shares: the log of service traffic, the scripted
// failures of its methods, answer queues, and the face a service shows to the services script.
//
// A service object is a front-end object the runtime calls (IFrontEndCamera, ...) whose answers come from a
// script (qor-run --services) or from a test. Its methods log one line per call, "SERVICE METHOD ARGS -> ANSWER";
// what it pushes into the runtime logs the same way.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/runtime_library.h"
#include "frontend/script_reader.h"
#include "platform/rt/com_ptr.h"
#include "platform/rt/exceptions.h"
#include "platform/rt/hresult.h"

namespace frontend {

// The lines of a run's service traffic, in the order they happened, kept in memory and written to a file when
// one is open. Safe to use from any thread.
class ServiceLog {
public:
    ServiceLog() = default;
    ~ServiceLog();
    ServiceLog(const ServiceLog &) = delete;
    ServiceLog &operator=(const ServiceLog &) = delete;

    bool open(const std::string &path, std::string *error);
    void add(const std::string &service, const std::string &method, const std::string &args, const std::string &answer);
    std::vector<std::string> lines() const;

private:
    mutable std::mutex mutex_; // guards both below
    std::vector<std::string> lines_;
    std::FILE *file_ = nullptr;
};

// The exception of "SERVICE throw METHOD": not a platform exception.
class ScriptedThrow : public std::runtime_error {
public:
    explicit ScriptedThrow(const std::string &method) : std::runtime_error("scripted throw in " + method) {}
};

// Scripted answers in order, the last one repeating; empty until the first is given.
template <class T> class AnswerQueue {
public:
    void push(T value) { values_.push_back(std::move(value)); }
    bool empty() const { return values_.empty(); }
    // The next answer, or `fallback` when none was ever given.
    T next(const T &fallback) {
        if (values_.empty())
            return fallback;
        T value = values_.front();
        if (values_.size() > 1)
            values_.pop_front();
        return value;
    }

private:
    std::deque<T> values_;
};

// The state every scripted service object shares: its name, the log, the failures scripted for its next calls.
class ScriptedCalls {
public:
    ScriptedCalls(std::string service, ServiceLog *log) : service_(std::move(service)), log_(log) {}

    // The next call of the method returns `hr` (a failure code) without doing anything.
    void failNext(const std::string &method, HRESULT hr);
    // The next call of the method throws ScriptedThrow.
    void throwNext(const std::string &method);

    // One call: a scripted failure or throw is logged and taken; else the body runs and its answer is logged.
    // The body returns the answer's text.
    HRESULT call(const std::string &method, const std::string &args, const std::function<std::string()> &body);
    // One push into the runtime, logged with its result.
    void logPush(const std::string &method, const std::string &args, HRESULT hr);
    void logLine(const std::string &method, const std::string &args, const std::string &answer);

    int callCount(const std::string &method) const;

private:
    struct Failure {
        bool throws;
        HRESULT hr;
    };
    const std::string service_;
    ServiceLog *const log_;
    mutable std::mutex mutex_; // guards both below
    std::map<std::string, std::deque<Failure>> failures_;
    std::map<std::string, int> calls_;
};

// Where a script's relative paths lead: files it names are relative to the script, files the application writes
// (wait-file) to the local folder.
struct ScriptPaths {
    std::string scriptDir;
    std::string localDir;
    std::string fromScript(const std::string &name) const;
    std::string fromLocal(const std::string &name) const;
};

// A service as the services script drives it.
class ScriptedService {
public:
    virtual ~ScriptedService() = default;
    // The word that starts its lines ("camera").
    virtual const char *name() const = 0;
    // Whether METHOD names one of its front-end methods (for "fail" and "throw").
    virtual bool hasMethod(const std::string &method) const = 0;
    virtual ScriptedCalls &calls() = 0;
    // Whether lines starting with COMMAND are the service's own although the script gives the word a meaning of
    // its own ("fail", "throw").
    virtual bool ownsCommand(const std::string &command) const { return false; }
    // One of its lines, the words after the service's name: the action to run at the line's turn, or false with
    // the reason. Files are read here, so that a missing one stops the run before it starts.
    virtual bool parse(const std::vector<std::string> &words, const ScriptPaths &paths, std::function<void()> *action,
                       std::string *error) = 0;
    // Registers the object with the runtime's shim and activates what it pushes into.
    virtual bool registerWith(const RuntimeLibrary &runtime, std::string *error) = 0;
    // Ends the object's own threads (the run is over; the object may still be registered).
    virtual void stop() {}
    // Ends the object's own threads and drops its registration.
    virtual void unregister() = 0;
};

// One object's registration with the runtime's shim of its interface, as a scripted service holds it: the shim
// instance is kept while registered (its last release would empty the slot), and only what was registered here
// is unregistered.
template <class ShimInterface> class ShimRegistration {
public:
    // `fullName` is the shim's class name ("qor_native.qorClipboardShim"); `what` names the object in errors.
    template <class Object>
    bool add(const RuntimeLibrary &runtime, std::u16string_view fullName, Object *object, const std::string &what,
             std::string *error) {
        try {
            shim_ = runtime.activate<ShimInterface>(fullName);
            rt::throwIfFailed(shim_->Register(object, &registered_));
        } catch (const rt::PlatformException &e) {
            *error = "registering the " + what + " failed: " + e.what();
            return false;
        }
        if (!registered_) {
            *error = "the shim already holds another " + what;
            return false;
        }
        return true;
    }
    void remove() {
        bool ok = false;
        if (shim_ && registered_)
            shim_->Unregister(&ok);
        registered_ = false;
        shim_ = nullptr;
    }

private:
    rt::ComPtr<ShimInterface> shim_;
    bool registered_ = false;
};

// A failure code word of a script: a number (0x80004005) or a name (E_FAIL, E_INVALIDARG, E_OUTOFMEMORY,
// E_ACCESSDENIED, E_NOTIMPL, E_ABORT).
bool parseScriptHResult(const std::string &word, HRESULT *hr);
std::string hresultText(HRESULT hr);

} // namespace frontend
