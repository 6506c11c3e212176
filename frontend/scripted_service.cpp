#include "frontend/scripted_service.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>

namespace frontend {

namespace {

struct NamedCode {
    const char *name;
    HRESULT hr;
};
constexpr NamedCode kCodes[] = {{"E_FAIL", E_FAIL},
                                {"E_INVALIDARG", E_INVALIDARG},
                                {"E_OUTOFMEMORY", E_OUTOFMEMORY},
                                {"E_ACCESSDENIED", E_ACCESSDENIED},
                                {"E_NOTIMPL", E_NOTIMPL},
                                {"E_ABORT", E_ABORT}};

} // namespace

ServiceLog::~ServiceLog() {
    if (file_)
        std::fclose(file_);
}

bool ServiceLog::open(const std::string &path, std::string *error) {
    std::FILE *f = std::fopen(path.c_str(), "w");
    if (!f) {
        *error = "cannot write the services log " + path + ": " + std::strerror(errno);
        return false;
    }
    std::lock_guard lock(mutex_);
    if (file_)
        std::fclose(file_);
    file_ = f;
    return true;
}

void ServiceLog::add(const std::string &service, const std::string &method, const std::string &args,
                     const std::string &answer) {
    std::string line = service + " " + method;
    if (!args.empty())
        line += " " + args;
    line += " -> " + answer;
    std::lock_guard lock(mutex_);
    if (file_) {
        std::fprintf(file_, "%s\n", line.c_str());
        std::fflush(file_);
    }
    lines_.push_back(std::move(line));
}

std::vector<std::string> ServiceLog::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

void ScriptedCalls::failNext(const std::string &method, HRESULT hr) {
    std::lock_guard lock(mutex_);
    failures_[method].push_back({false, hr});
}

void ScriptedCalls::throwNext(const std::string &method) {
    std::lock_guard lock(mutex_);
    failures_[method].push_back({true, S_OK});
}

HRESULT ScriptedCalls::call(const std::string &method, const std::string &args,
                            const std::function<std::string()> &body) {
    bool scripted = false;
    Failure failure{};
    {
        std::lock_guard lock(mutex_);
        ++calls_[method];
        auto it = failures_.find(method);
        if (it != failures_.end() && !it->second.empty()) {
            scripted = true;
            failure = it->second.front();
            it->second.pop_front();
        }
    }
    if (scripted && failure.throws) {
        logLine(method, args, "throws");
        throw ScriptedThrow(method);
    }
    if (scripted) {
        logLine(method, args, hresultText(failure.hr));
        return failure.hr;
    }
    logLine(method, args, body());
    return S_OK;
}

void ScriptedCalls::logPush(const std::string &method, const std::string &args, HRESULT hr) {
    logLine(method, args, hr == S_OK ? "ok" : hresultText(hr));
}

void ScriptedCalls::logLine(const std::string &method, const std::string &args, const std::string &answer) {
    if (log_)
        log_->add(service_, method, args, answer);
}

int ScriptedCalls::callCount(const std::string &method) const {
    std::lock_guard lock(mutex_);
    auto it = calls_.find(method);
    return it == calls_.end() ? 0 : it->second;
}

std::string ScriptPaths::fromScript(const std::string &name) const {
    std::filesystem::path p(name);
    return p.is_absolute() || scriptDir.empty() ? name : (std::filesystem::path(scriptDir) / p).string();
}

std::string ScriptPaths::fromLocal(const std::string &name) const {
    std::filesystem::path p(name);
    return p.is_absolute() || localDir.empty() ? name : (std::filesystem::path(localDir) / p).string();
}

bool parseScriptHResult(const std::string &word, HRESULT *hr) {
    for (const NamedCode &c : kCodes) {
        if (word == c.name) {
            *hr = c.hr;
            return true;
        }
    }
    long long value = 0;
    if (!parseScriptInteger(word, INT32_MIN, 0xFFFFFFFFLL, &value))
        return false;
    *hr = static_cast<HRESULT>(static_cast<uint32_t>(value));
    // A success code would not fail the call.
    return FAILED(*hr);
}

std::string hresultText(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

} // namespace frontend
