// The launch log and the "launch ..." script lines of the services script.
#include "frontend/url_launch.h"

#include "platform/system/host.h"

namespace frontend {

namespace {

class UrlLaunchService final : public ScriptedService {
public:
    explicit UrlLaunchService(ServiceLog *log) : calls_("launch", log) {}
    ~UrlLaunchService() override { unregister(); }

    const char *name() const override { return "launch"; }
    // The launcher is the platform's, not a front-end object: none of its calls can be scripted to fail this way.
    bool hasMethod(const std::string &) const override { return false; }
    ScriptedCalls &calls() override { return calls_; }
    bool ownsCommand(const std::string &command) const override { return command == "fail"; }

    bool parse(const std::vector<std::string> &w, const ScriptPaths &, std::function<void()> *action,
               std::string *error) override {
        HRESULT hr = E_FAIL;
        if (w.empty() || w[0] != "fail" || w.size() > 2 || (w.size() == 2 && !parseScriptHResult(w[1], &hr))) {
            *error = "usage: launch fail [HRESULT]";
            return false;
        }
        *action = [hr] { rt::system::hostFailNextLaunch(hr); };
        return true;
    }

    bool registerWith(const RuntimeLibrary &, std::string *) override {
        ScriptedCalls *calls = &calls_;
        rt::system::hostSetLaunchObserver([calls](const rt::system::LaunchRecord &launch) {
            calls->logPush("LaunchUriAsync", launch.uri, launch.result);
        });
        observing_ = true;
        return true;
    }

    void unregister() override {
        if (observing_)
            rt::system::hostSetLaunchObserver(nullptr);
        observing_ = false;
    }

private:
    ScriptedCalls calls_;
    bool observing_ = false;
};

} // namespace

std::unique_ptr<ScriptedService> makeUrlLaunchService(ServiceLog *log) {
    return std::make_unique<UrlLaunchService>(log);
}

} // namespace frontend
