// The asynchronous activation of an audio client on the default capture device, and the device's identifier as
// Windows.Media.Devices.MediaDevice gives it. How an activation completes (at once, later, when the host says, or
// with a failure) is the installed device's choice.
#include <chrono>
#include <mutex>
#include <vector>

#include "platform/mf/com_object.h"
#include "platform/rt/task_pool.h"
#include "platform/wasapi/media_device.h"
#include "platform/wasapi/mmdeviceapi.h"
#include "platform/wasapi/wasapi_internal.h"
#include "platform/win32/error_codes.h"

namespace wasapi {

namespace {

// Runs the activation of an audio client as an operation object that passes from the calling
// thread to the task pool, or first to a held list until the host completes or drops it. The entry
// point fixes the outcome from the installed device, the path and the interface; the operation
// turns that into a client or a failure and calls the handler, which reads it back through
// GetActivateResult. A mutex and a done flag let an operation finish only once, and the pending
// count relies on that.
constexpr HRESULT kNotFound = static_cast<HRESULT>(0x80070490u); // HRESULT_FROM_WIN32(ERROR_NOT_FOUND)

std::atomic<int> gStarted{0};
std::atomic<int> gPending{0};

class Operation final : public mf::ComObject<IActivateAudioInterfaceAsyncOperation> {
public:
    Operation(IActivateAudioInterfaceCompletionHandler *handler, std::shared_ptr<DeviceInstance> device,
              HRESULT outcome)
        : handler_(handler), device_(std::move(device)), outcome_(outcome) {
        // Matched by one subtraction in complete() or drop(), whichever gets past the done_ test
        // first.
        gPending.fetch_add(1);
    }

    HRESULT GetActivateResult(HRESULT *activateResult, IUnknown **activated) override {
        if (activateResult == nullptr || activated == nullptr)
            return E_POINTER;
        std::lock_guard<std::mutex> lock(mutex_);
        // Before completion there is no result to give. Afterwards S_OK only says that the result
        // could be read: a failed activation shows in *activateResult, with a null interface.
        if (!done_)
            return E_ILLEGAL_METHOD_CALL;
        *activateResult = result_;
        *activated = interface_.get();
        if (*activated != nullptr)
            (*activated)->AddRef();
        return S_OK;
    }

    // Makes the client (or takes the failure) and calls the handler once; the handler is let go afterwards.
    void complete() {
        rt::ComPtr<IActivateAudioInterfaceCompletionHandler> handler;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (done_ || !handler_)
                return;
            done_ = true;
            result_ = outcome_;
            if (SUCCEEDED(result_)) {
                // The device may have been invalidated since the activation began, after a delay
                // or while held, so its state is looked at again.
                if (device_->invalidated.load()) {
                    result_ = AUDCLNT_E_DEVICE_INVALIDATED;
                } else {
                    IAudioClient2 *client = createAudioClient(device_);
                    interface_ = rt::ComPtr<IUnknown>::attach(static_cast<IUnknown *>(client));
                }
            }
            handler = std::move(handler_);
        }
        // Called with mutex_ released, because a handler calls GetActivateResult, which takes the
        // same non-recursive mutex and would deadlock.
        handler->ActivateCompleted(this);
        handler = nullptr;
        gPending.fetch_sub(1);
    }

    // Lets the handler go without calling it.
    void drop() {
        rt::ComPtr<IActivateAudioInterfaceCompletionHandler> handler;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (done_ || !handler_)
                return;
            done_ = true;
            result_ = E_ABORT;
            handler = std::move(handler_);
        }
        gPending.fetch_sub(1);
    }

private:
    std::mutex mutex_; // guards everything below
    rt::ComPtr<IActivateAudioInterfaceCompletionHandler> handler_;
    std::shared_ptr<DeviceInstance> device_;
    HRESULT outcome_;
    bool done_ = false;
    HRESULT result_ = E_ILLEGAL_METHOD_CALL;
    rt::ComPtr<IUnknown> interface_;
};

std::mutex gHeldMutex;
std::vector<rt::ComPtr<Operation>> gHeld; // guarded by gHeldMutex

void completeOnPool(rt::ComPtr<Operation> operation, std::chrono::milliseconds delay) {
    // The captured pointer keeps the operation alive until the task has run, even when the caller
    // asked for no reference.
    auto task = [operation] { operation->complete(); };
    if (delay.count() > 0)
        rt::taskPoolRunAfter(delay, task);
    else
        rt::taskPoolRun(task);
}

} // namespace

int completeHeldActivations() {
    std::vector<rt::ComPtr<Operation>> held;
    {
        std::lock_guard<std::mutex> lock(gHeldMutex);
        held.swap(gHeld);
    }
    for (auto &operation : held)
        completeOnPool(operation, std::chrono::milliseconds(0));
    return static_cast<int>(held.size());
}

void dropHeldActivations() {
    std::vector<rt::ComPtr<Operation>> held;
    {
        std::lock_guard<std::mutex> lock(gHeldMutex);
        held.swap(gHeld);
    }
    for (auto &operation : held)
        operation->drop();
}

int activationsStarted() { return gStarted.load(); }
int activationsPending() { return gPending.load(); }
// Only the started count goes back to zero. Operations still in flight will each subtract one from
// gPending, which would end below zero if it were reset here.
void resetActivationCounts() { gStarted.store(0); }

} // namespace wasapi

HRESULT ActivateAudioInterfaceAsync(LPCWSTR path, REFIID iid, PROPVARIANT *activationParams,
                                    IActivateAudioInterfaceCompletionHandler *handler,
                                    IActivateAudioInterfaceAsyncOperation **operation) {
    using namespace wasapi;
    if (operation != nullptr)
        *operation = nullptr;
    logCall("Activate");
    if (path == nullptr || handler == nullptr)
        return E_POINTER;
    if (activationParams != nullptr || path[0] == u'\0')
        return E_INVALIDARG;
    std::shared_ptr<DeviceInstance> device = currentDevice();
    const wasapi_host::Device config = device ? device->config : wasapi_host::Device{};
    if (device && config.activation == wasapi_host::Activation::FailAtOnce)
        return config.activationResult;
    // The first mismatch decides: a wrong path gives kNotFound even when the interface is unknown
    // too. These failures reach the caller through the handler, while the function itself returns
    // S_OK.
    HRESULT outcome = S_OK;
    if (!device || config.id != std::u16string_view(path))
        outcome = kNotFound;
    else if (!(iid == IAudioClient2::kIid || iid == IAudioClient::kIid))
        outcome = E_NOINTERFACE;
    else if (config.activation == wasapi_host::Activation::FailLater)
        outcome = config.activationResult;
    if (!device)
        device = std::make_shared<DeviceInstance>(); // a stand-in for the device the path does not name
    auto op = rt::ComPtr<Operation>::attach(new Operation(handler, device, outcome));
    gStarted.fetch_add(1);
    // Filled in before the operation is queued, as the handler may run on a pool thread before
    // this function returns.
    if (operation != nullptr) {
        op->AddRef();
        *operation = op.get();
    }
    // Only an activation that would succeed is held or delayed; one bound to fail goes to the pool
    // without delay, even on a device set to Held.
    if (SUCCEEDED(outcome) && config.activation == wasapi_host::Activation::Held) {
        std::lock_guard<std::mutex> lock(gHeldMutex);
        gHeld.push_back(op);
    } else {
        const bool later = SUCCEEDED(outcome) && config.activation == wasapi_host::Activation::After;
        completeOnPool(op, std::chrono::milliseconds(later ? config.activationDelayMs : 0));
    }
    return S_OK;
}

namespace media_devices {

rt::HString MediaDevice::GetDefaultAudioCaptureId(AudioDeviceRole) {
    std::shared_ptr<wasapi::DeviceInstance> device = wasapi::currentDevice();
    return device ? rt::HString(device->config.id) : rt::HString();
}

} // namespace media_devices
