#include "frontend/services_script.h"

#include <chrono>
#include <filesystem>

#include "frontend/camera.h"
#include "frontend/camera_capture.h"
#include "frontend/clipboard.h"
#include "frontend/file_reader.h"
#include "frontend/image_picker.h"
#include "frontend/mail.h"
#include "frontend/script_reader.h"
#include "frontend/store.h"
#include "frontend/text_entry.h"
#include "frontend/url_launch.h"
#include "platform/rt/thread_name.h"

namespace frontend {

namespace {

// The services a script can name: one row each.
struct ServiceRow {
    const char *name;
    std::unique_ptr<ScriptedService> (*make)(ServiceLog *log);
};
const ServiceRow kServiceRows[] = {
    {"camera", makeCameraService},    {"capture", makeCameraCaptureService}, {"clipboard", makeClipboardService},
    {"mail", makeMailService},        {"picker", makeImagePickerService},    {"text", makeTextEntryService},
    {"launch", makeUrlLaunchService}, {"store", makeStoreService},
};

constexpr int64_t kLongestSleepMs = 3600 * 1000;
constexpr auto kWaitFilePoll = std::chrono::milliseconds(5);

} // namespace

ServicesScript::~ServicesScript() {
    stop();
    unregisterServices();
}

bool ServicesScript::load(const std::string &path, std::string *error) {
    std::string text;
    if (!readFrontEndFile(path, FileKind::Script, &text, error))
        return false;
    std::error_code ec;
    std::filesystem::path dir = std::filesystem::absolute(path, ec).parent_path();
    return loadText(text, dir.string(), path, error);
}

bool ServicesScript::loadText(std::string_view text, const std::string &scriptDir, const std::string &name,
                              std::string *error) {
    std::vector<ScriptLine> lines;
    std::string why;
    int badLine = 0;
    if (!readScriptLines(text, &lines, &badLine, &why)) {
        *error = name + ":" + std::to_string(badLine) + ": " + why;
        return false;
    }
    ScriptPaths paths{scriptDir, {}};
    for (const ScriptLine &line : lines) {
        Step step;
        step.line = line.number;
        if (!parseLine(line.words, paths, &step, &why)) {
            *error = name + ":" + std::to_string(line.number) + ": " + why;
            return false;
        }
        steps_.push_back(std::move(step));
    }
    return true;
}

bool ServicesScript::openLog(const std::string &path, std::string *error) { return log_.open(path, error); }

ScriptedService *ServicesScript::serviceNamed(const std::string &name, bool create) {
    for (auto &s : services_)
        if (name == s->name())
            return s.get();
    if (!create)
        return nullptr;
    for (const ServiceRow &row : kServiceRows) {
        if (name == row.name) {
            services_.push_back(row.make(&log_));
            return services_.back().get();
        }
    }
    return nullptr;
}

bool ServicesScript::parseLine(const std::vector<std::string> &w, const ScriptPaths &paths, Step *step,
                               std::string *why) {
    const std::string &first = w[0];
    if (first == "sleep") {
        long long ms = 0;
        if (w.size() != 2 || !parseScriptInteger(w[1], 0, kLongestSleepMs, &ms)) {
            *why = "usage: sleep MS (0 to " + std::to_string(kLongestSleepMs) + ")";
            return false;
        }
        step->kind = Step::Kind::Sleep;
        step->ms = ms;
        return true;
    }
    if (first == "wait-file") {
        if (w.size() != 2 || w[1].empty()) {
            *why = "usage: wait-file NAME";
            return false;
        }
        step->kind = Step::Kind::WaitFile;
        step->file = w[1];
        return true;
    }
    ScriptedService *service = serviceNamed(first, true);
    if (!service) {
        *why = "unknown service \"" + first + "\"";
        return false;
    }
    const std::vector<std::string> rest(w.begin() + 1, w.end());
    if (!rest.empty() && (rest[0] == "fail" || rest[0] == "throw") && !service->ownsCommand(rest[0])) {
        const bool fails = rest[0] == "fail";
        HRESULT hr = E_FAIL;
        if (rest.size() < 2 || rest.size() > (fails ? 3u : 2u) ||
            (fails && rest.size() == 3 && !parseScriptHResult(rest[2], &hr))) {
            *why = std::string("usage: ") + first + (fails ? " fail METHOD [HRESULT]" : " throw METHOD");
            return false;
        }
        const std::string method = rest[1];
        if (!service->hasMethod(method)) {
            *why = first + " has no method " + method;
            return false;
        }
        ScriptedCalls *calls = &service->calls();
        if (fails)
            step->action = [calls, method, hr] { calls->failNext(method, hr); };
        else
            step->action = [calls, method] { calls->throwNext(method); };
        return true;
    }
    return service->parse(rest, paths, &step->action, why);
}

void ServicesScript::setStoreDescription(StoreDescription description) {
    storeServiceSetDescription(*serviceNamed("store", true), std::move(description));
}

std::vector<std::string> ServicesScript::serviceNames() const {
    std::vector<std::string> names;
    for (const auto &s : services_)
        names.emplace_back(s->name());
    return names;
}

bool ServicesScript::registerServices(const RuntimeLibrary &runtime, std::string *error) {
    for (auto &s : services_)
        if (!s->registerWith(runtime, error))
            return false;
    return true;
}

void ServicesScript::unregisterServices() {
    for (auto &s : services_)
        s->unregister();
}

void ServicesScript::setLocalFolder(std::string directory) { localDir_ = std::move(directory); }

void ServicesScript::markReady() {
    {
        std::lock_guard lock(mutex_);
        ready_ = true;
    }
    changed_.notify_all();
}

void ServicesScript::run() {
    const ScriptPaths paths{{}, localDir_};
    for (const Step &step : steps_) {
        if (step.kind == Step::Kind::Action) {
            {
                std::lock_guard lock(mutex_);
                if (stopping_)
                    break;
            }
            step.action();
            continue;
        }
        markReady();
        std::unique_lock lock(mutex_);
        if (step.kind == Step::Kind::Sleep) {
            changed_.wait_for(lock, std::chrono::milliseconds(step.ms), [this] { return stopping_; });
        } else {
            const std::string file = paths.fromLocal(step.file);
            std::error_code ec;
            while (!stopping_ && !std::filesystem::exists(file, ec))
                changed_.wait_for(lock, kWaitFilePoll, [this] { return stopping_; });
        }
        if (stopping_)
            break;
    }
    markReady();
}

void ServicesScript::start() {
    if (thread_.joinable())
        return;
    {
        std::lock_guard lock(mutex_);
        ready_ = false;
        stopping_ = false;
    }
    thread_ = platformStartNamedThread("qorServices", [this] { run(); });
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return ready_; });
}

void ServicesScript::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
    for (auto &s : services_)
        s->stop();
}

} // namespace frontend
