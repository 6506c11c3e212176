// The front end's image picker: a scripted IFrontEndImagePicker. A pick answers with the scripted answer and
// delivers the results scripted for it (paths and bytes), an error and a Finished status into the runtime's
// qorImagePickerNativeInterface: inside the pick, on the calling thread (sync), or from a thread of its own after
// the pick has returned (async). SaveItem records what it is given and answers the next scripted result. Scripts
// drive it through "picker ..." lines; tests through the same controls.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "frontend/scripted_service.h"
#include "platform/rt/com_ptr.h"
#include "platform/rt/runtime_class.h"
#include "qor_native/front_end.h"
#include "qor_native/runtime_classes.h"

namespace frontend {

class ImagePicker final : public rt::RuntimeClass<ImagePicker, IFrontEndImagePicker> {
public:
    static std::u16string_view runtimeClassName() { return u"qor_run.ImagePicker"; }

    struct Result {
        int32_t type = 7;
        bool isPath = true;
        std::u16string path;        // isPath
        std::vector<uint8_t> bytes; // otherwise
    };
    // What the next pick does besides answering; consumed by it.
    struct Delivery {
        std::vector<Result> results;
        std::optional<int32_t> error;    // SetError, after the results
        std::optional<int32_t> finished; // Finished, last
    };
    struct Saved {
        int32_t type = 0;
        std::vector<uint8_t> bytes;
        std::optional<std::string> fileName; // UTF-8; none for an item of bytes
    };

    explicit ImagePicker(ServiceLog *log = nullptr);
    ~ImagePicker();

    // Where results go; null: nowhere (pushes answer E_FAIL).
    void attach(rt::ComPtr<__IqorImagePickerNativeInterfacePublicNonVirtuals> native);

    // The answer of every later pick, and how its delivery comes: inside the pick, or `delay` after it returned.
    void setPick(int32_t answer, bool async, std::chrono::milliseconds delay = std::chrono::milliseconds(0));
    void addResult(Result result);
    void setError(int32_t code);
    void setFinished(int32_t status);
    void queueSaveResult(int32_t result); // default 0

    std::vector<Saved> saved() const;
    int resetCount() const;
    ScriptedCalls &calls() { return calls_; }
    // Waits for every delivery thread.
    void shutdown();

    HRESULT Pick(std::int32_t type, std::int32_t count, std::int32_t *answer) override;
    HRESULT PickAlternate(std::int32_t type, std::int32_t count, std::int32_t *answer) override;
    HRESULT SaveItem(std::int32_t type, std::uint32_t length, const std::uint8_t *bytes, HSTRING fileName,
                     std::int32_t *result) override;
    HRESULT Reset() override;

private:
    HRESULT pick(const char *method, std::int32_t type, std::int32_t count, std::int32_t *answer);
    void deliver(const Delivery &delivery);

    ScriptedCalls calls_;
    mutable std::mutex mutex_; // guards everything below but the threads
    rt::ComPtr<__IqorImagePickerNativeInterfacePublicNonVirtuals> native_;
    int32_t answer_ = 0;
    bool async_ = false;
    std::chrono::milliseconds delay_{0};
    Delivery next_;
    AnswerQueue<int32_t> saveResults_;
    std::vector<Saved> saved_;
    int resets_ = 0;
    std::mutex threadsMutex_; // guards threads_; delivery threads never take it
    std::vector<std::thread> threads_;
};

// The "picker ..." lines of a services script:
//   picker pick ANSWER sync|async [MS]   every later pick answers ANSWER; its results, error and Finished come
//                                        inside the pick (sync) or MS milliseconds after it returned (async)
//   picker path TYPE "PATH"              a result of the next pick: AddResultPath(TYPE, PATH)
//   picker bytes TYPE FILE               a result of the next pick: AddResultBytes with FILE's bytes
//   picker error CODE                    the next pick calls SetError(CODE) after its results
//   picker finished STATUS               the next pick ends with Finished(STATUS)
//   picker save RESULT                   an answer of SaveItem (0: saved)
std::unique_ptr<ScriptedService> makeImagePickerService(ServiceLog *log);

} // namespace frontend
