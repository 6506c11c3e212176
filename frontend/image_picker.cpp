// The scripted image picker's picks, saves and resets, and its "picker ..." script lines.
#include "frontend/image_picker.h"

#include "frontend/file_reader.h"
#include "frontend/script_reader.h"
#include "frontend/text.h"
#include "platform/rt/string.h"
#include "platform/rt/thread_name.h"

namespace frontend {

ImagePicker::ImagePicker(ServiceLog *log) : calls_("picker", log) {}

// Delivery threads use this object, so they are joined before its members are destroyed.
ImagePicker::~ImagePicker() { shutdown(); }

// Passing null detaches the picker; a later delivery then logs its pushes with E_FAIL instead of
// calling the runtime.
void ImagePicker::attach(rt::ComPtr<__IqorImagePickerNativeInterfacePublicNonVirtuals> native) {
    std::lock_guard lock(mutex_);
    native_ = std::move(native);
}

// These settings stay in force for every later pick until changed, unlike the results, error and
// status gathered in next_, which a single pick uses up.
void ImagePicker::setPick(int32_t answer, bool async, std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    answer_ = answer;
    async_ = async;
    delay_ = delay;
}

// Results pile up in the order of the script and go out together with the next pick.
void ImagePicker::addResult(Result result) {
    std::lock_guard lock(mutex_);
    next_.results.push_back(std::move(result));
}

void ImagePicker::setError(int32_t code) {
    std::lock_guard lock(mutex_);
    next_.error = code;
}

void ImagePicker::setFinished(int32_t status) {
    std::lock_guard lock(mutex_);
    next_.finished = status;
}

void ImagePicker::queueSaveResult(int32_t result) {
    std::lock_guard lock(mutex_);
    saveResults_.push(result);
}

std::vector<ImagePicker::Saved> ImagePicker::saved() const {
    std::lock_guard lock(mutex_);
    return saved_;
}

int ImagePicker::resetCount() const {
    std::lock_guard lock(mutex_);
    return resets_;
}

// The list is swapped out under the lock and joined outside it, so a pick that needs threadsMutex_
// is not blocked meanwhile. Deliveries are waited for, not cancelled: one with 500 ms left holds
// this up for as long. A second call finds an empty list.
void ImagePicker::shutdown() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(threadsMutex_);
        threads.swap(threads_);
    }
    for (std::thread &t : threads)
        t.join();
}

// Pushes one pick's outcome in a fixed order: results, then the error, then the finished status,
// with error and status left out when the script set none. The native pointer is copied under the
// lock and called without it, so the runtime may call back into the picker from a push.
void ImagePicker::deliver(const Delivery &delivery) {
    rt::ComPtr<__IqorImagePickerNativeInterfacePublicNonVirtuals> native;
    {
        std::lock_guard lock(mutex_);
        native = native_;
    }
    for (const Result &r : delivery.results) {
        // Stays E_FAIL when no native interface is attached, so the log still shows what would
        // have been pushed.
        HRESULT hr = E_FAIL;
        if (r.isPath) {
            if (native)
                hr = native->AddResultPath(r.type, rt::HString(r.path).get());
            calls_.logPush("AddResultPath", std::to_string(r.type) + " " + scriptQuote(toUtf8(r.path)), hr);
        } else {
            if (native)
                hr = native->AddResultBytes(r.type, 0, static_cast<uint32_t>(r.bytes.size()), r.bytes.data());
            calls_.logPush("AddResultBytes", std::to_string(r.type) + " " + std::to_string(r.bytes.size()) + " bytes",
                           hr);
        }
    }
    if (delivery.error) {
        const HRESULT hr = native ? native->SetError(*delivery.error) : E_FAIL;
        calls_.logPush("SetError", std::to_string(*delivery.error), hr);
    }
    if (delivery.finished) {
        const HRESULT hr = native ? native->Finished(*delivery.finished) : E_FAIL;
        calls_.logPush("Finished", std::to_string(*delivery.finished), hr);
    }
}

// Shared by both pick entries, which therefore draw on the same answer and the same gathered
// results. An answer of 1 with async set is logged as "1 async".
HRESULT ImagePicker::pick(const char *method, std::int32_t type, std::int32_t count, std::int32_t *answer) {
    if (!answer)
        return E_POINTER;
    *answer = 0;
    Delivery delivery;
    bool async = false;
    std::chrono::milliseconds delay{0};
    const HRESULT hr = calls_.call(method, std::to_string(type) + " " + std::to_string(count), [&] {
        std::lock_guard lock(mutex_);
        // Taking next_ and leaving an empty Delivery means a following pick does not repeat these
        // results.
        delivery = std::exchange(next_, Delivery{});
        *answer = answer_;
        async = async_;
        delay = delay_;
        return std::to_string(answer_) + (async ? " async" : " sync");
    });
    if (FAILED(hr))
        return hr;
    // A synchronous delivery runs on the caller's thread, so the pushes reach the runtime before
    // pick returns. The lock taken in the lambda has ended by now, which matters because deliver
    // takes mutex_ itself.
    if (!async) {
        deliver(delivery);
        return S_OK;
    }
    // The destructor joins the thread before any member goes.
    std::lock_guard lock(threadsMutex_);
    // delivery and delay are copied into the thread because pick's locals are gone by the time it
    // runs. A finished thread stays in the list until shutdown joins it.
    threads_.push_back(platformStartNamedThread("qorPickDelivery", [this, delivery, delay] {
        std::this_thread::sleep_for(delay);
        deliver(delivery);
    }));
    return S_OK;
}

HRESULT ImagePicker::Pick(std::int32_t type, std::int32_t count, std::int32_t *answer) {
    return pick("Pick", type, count, answer);
}

HRESULT ImagePicker::PickAlternate(std::int32_t type, std::int32_t count, std::int32_t *answer) {
    return pick("PickAlternate", type, count, answer);
}

HRESULT ImagePicker::SaveItem(std::int32_t type, std::uint32_t length, const std::uint8_t *bytes, HSTRING fileName,
                              std::int32_t *result) {
    if (!result)
        return E_POINTER;
    *result = 0;
    // Null bytes are accepted with a length of 0, which records an empty item.
    if (length > 0 && !bytes)
        return E_INVALIDARG;
    Saved item;
    item.type = type;
    item.bytes.assign(bytes, bytes + length);
    if (fileName != nullptr)
        item.fileName = toUtf8(rt::HString::copyOf(fileName).view());
    // Built before the call, because the lambda moves item away. A save of 2048 bytes as type 1
    // without a name reads "1 2048 bytes null".
    const std::string args = std::to_string(type) + " " + std::to_string(length) + " bytes " +
                             (item.fileName ? scriptQuote(*item.fileName) : std::string("null"));
    return calls_.call("SaveItem", args, [&] {
        std::lock_guard lock(mutex_);
        *result = saveResults_.next(0);
        saved_.push_back(std::move(item));
        return std::to_string(*result);
    });
}

// Counts the call and logs the new total; gathered results and queued save results stay as they
// are.
HRESULT ImagePicker::Reset() {
    return calls_.call("Reset", "", [&] {
        std::lock_guard lock(mutex_);
        return std::to_string(++resets_);
    });
}

namespace {

// Connects the picker to the script and the runtime. parse checks a line and turns it into an
// action to be run later, while registerWith, stop and unregister manage its life in the runtime.
class ImagePickerService final : public ScriptedService {
public:
    explicit ImagePickerService(ServiceLog *log) : picker_(rt::ComPtr<ImagePicker>::attach(new ImagePicker(log))) {}
    ~ImagePickerService() override { unregister(); }

    const char *name() const override { return "picker"; }
    // These names must match those the picker passes to calls_.call, or a script could not address
    // the method.
    bool hasMethod(const std::string &m) const override {
        return m == "Pick" || m == "PickAlternate" || m == "SaveItem" || m == "Reset";
    }
    ScriptedCalls &calls() override { return picker_->calls(); }

    bool parse(const std::vector<std::string> &w, const ScriptPaths &paths, std::function<void()> *action,
               std::string *error) override {
        // Actions hold their own reference to the picker, so they stay valid even if this service
        // goes first.
        rt::ComPtr<ImagePicker> picker = picker_;
        const std::string command = w.empty() ? std::string() : w[0];
        auto usage = [error](const char *text) {
            *error = std::string("usage: picker ") + text;
            return false;
        };
        int32_t a = 0, ms = 0;
        if (command == "pick") {
            // "pick 1 async 250" answers 1 and delivers 250 ms later. MS defaults to 0; with sync
            // it is accepted but has no effect.
            if (w.size() < 3 || w.size() > 4 || !parseScriptInt32(w[1], &a) || (w[2] != "sync" && w[2] != "async") ||
                (w.size() == 4 && (!parseScriptInt32(w[3], &ms) || ms < 0)))
                return usage("pick ANSWER sync|async [MS]");
            const bool async = w[2] == "async";
            const auto delay = std::chrono::milliseconds(ms);
            *action = [picker, a, async, delay] { picker->setPick(a, async, delay); };
        } else if (command == "path" || command == "bytes") {
            if (w.size() != 3 || !parseScriptInt32(w[1], &a))
                return usage("path TYPE \"PATH\" | picker bytes TYPE FILE");
            ImagePicker::Result result;
            result.type = a;
            result.isPath = command == "path";
            if (result.isPath) {
                // The path is passed on as written, neither resolved against the script nor
                // checked for existence.
                result.path = toUtf16(w[2]);
            } else {
                const std::string file = paths.fromScript(w[2]);
                // The file is read while the script is parsed, so a missing file is reported then
                // and not in the middle of a run.
                if (!readFrontEndFile(file, FileKind::Media, &result.bytes, error))
                    return false;
            }
            *action = [picker, result] { picker->addResult(result); };
        } else if (command == "error" || command == "finished" || command == "save") {
            if (w.size() != 2 || !parseScriptInt32(w[1], &a))
                return usage("error CODE | picker finished STATUS | picker save RESULT");
            if (command == "error")
                *action = [picker, a] { picker->setError(a); };
            else if (command == "finished")
                *action = [picker, a] { picker->setFinished(a); };
            else
                *action = [picker, a] { picker->queueSaveResult(a); };
        } else {
            *error = "unknown picker command \"" + command + "\"";
            return false;
        }
        return true;
    }

    bool registerWith(const RuntimeLibrary &runtime, std::string *error) override {
        try {
            // The native interface is attached before the shim publishes the picker, so a
            // synchronous pick can deliver from the first call on.
            picker_->attach(runtime.activate<__IqorImagePickerNativeInterfacePublicNonVirtuals>(
                u"qor_native.qorImagePickerNativeInterface"));
        } catch (const rt::PlatformException &e) {
            *error = std::string("activating the picker's native interface failed: ") + e.what();
            return false;
        }
        return shim_.add(runtime, u"qor_native.qorImagePickerShim", picker_.get(), "image picker", error);
    }

    void stop() override { picker_->shutdown(); }

    // Pending deliveries finish while the native interface is still attached; then the shim lets
    // go of the picker and the interface is released. The destructor calls this again without harm
    // to an earlier call's result.
    void unregister() override {
        picker_->shutdown();
        shim_.remove();
        picker_->attach(nullptr);
    }

private:
    rt::ComPtr<ImagePicker> picker_;
    ShimRegistration<__IqorImagePickerShimPublicNonVirtuals> shim_;
};

} // namespace

std::unique_ptr<ScriptedService> makeImagePickerService(ServiceLog *log) {
    return std::make_unique<ImagePickerService>(log);
}

} // namespace frontend
