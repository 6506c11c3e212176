// The services script of qor-run --services: which front-end services a run registers and how they answer and
// push, as a timeline of lines.
//
//   # a comment
//   camera types 4098                 SERVICE COMMAND ARGS: a line of one service (see camera.h, camera_capture.h,
//                                     clipboard.h, mail.h, image_picker.h, text_entry.h, url_launch.h,
//                                     store.h)
//   camera fail Start 0x80004005      the service's next call of the method fails with the code (default E_FAIL)
//   camera throw Stop                 the service's next call of the method throws a non-platform exception
//   sleep 200                         the script waits 200 ms before its next line
//   wait-file ready.txt               the script waits until the file exists (relative to the local folder)
//
// Words are split as the front end's script reader splits them (script_reader.h); files a line names are
// relative to the script. The whole script is read and checked before the run starts: a bad line, an unknown
// service or a missing file stops the run with status 2. Every service a line names is registered with its shim
// before the loader starts; the others stay unregistered. The lines then run in order on the script's own
// thread, from before the loader starts: the loader starts once the lines up to the first sleep or wait-file
// have run.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "frontend/runtime_library.h"
#include "frontend/scripted_service.h"
#include "frontend/store.h"

namespace frontend {

class ServicesScript {
public:
    ServicesScript() = default;
    ~ServicesScript();
    ServicesScript(const ServicesScript &) = delete;
    ServicesScript &operator=(const ServicesScript &) = delete;

    // Reads and checks the script file; false with "FILE:LINE: why" (or "FILE: why").
    bool load(const std::string &path, std::string *error);
    // The same for a script's text, with files relative to `scriptDir`; `name` starts the error texts.
    bool loadText(std::string_view text, const std::string &scriptDir, const std::string &name, std::string *error);
    // Writes every log line to the file too.
    bool openLog(const std::string &path, std::string *error);
    ServiceLog &log() { return log_; }

    // Registers the simulated Store (qor-run --store) with this description.
    void setStoreDescription(StoreDescription description);
    // The services the script names, in the order they first appear.
    std::vector<std::string> serviceNames() const;
    size_t stepCount() const { return steps_.size(); }

    bool registerServices(const RuntimeLibrary &runtime, std::string *error);
    void unregisterServices();
    // Where wait-file looks (the app's local folder).
    void setLocalFolder(std::string directory);
    // Runs the lines on the script's thread; returns when those before the first sleep or wait-file have run.
    void start();
    // Ends the script's thread (a sleep or wait-file in progress ends at once) and the services' own threads.
    void stop();

private:
    struct Step {
        int line = 0;
        enum class Kind { Action, Sleep, WaitFile } kind = Kind::Action;
        std::function<void()> action;
        int64_t ms = 0;
        std::string file;
    };

    ScriptedService *serviceNamed(const std::string &name, bool create);
    bool parseLine(const std::vector<std::string> &words, const ScriptPaths &paths, Step *step, std::string *why);
    void run();
    void markReady();

    ServiceLog log_;
    std::vector<std::unique_ptr<ScriptedService>> services_;
    std::vector<Step> steps_;
    std::string localDir_;

    std::mutex mutex_; // guards ready_ and stopping_
    std::condition_variable changed_;
    bool ready_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace frontend
