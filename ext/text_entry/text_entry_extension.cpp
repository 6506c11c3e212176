// The qorOSReadString extension's members and its row of the built-in extensions. A request asks the front end's
// text-entry object for an operation and keeps the calling thread in yields of kAnswerPollMs until the operation
// has ended: the thread's events, timers and pause handling run meanwhile. A thread asked to exit meanwhile
// cancels the request and ends; a quit request cancels it and gives null. The answer goes into a buffer of the
// calling thread's own, so two threads' answers never overwrite each other.
#include "ext/text_entry/text_entry_extension.h"

#include "core/device/device_yield.h"
#include "core/ext/ext_builtin.h"
#include "core/text/str_convert.h"
#include "core/threads/thread_records.h"
#include "ext/service/service_call.h"
#include "platform/rt/async_operation.h"

namespace text_entry {

namespace {

// Valid until the thread's next request, or the thread's end.
thread_local char tAnswer[kAnswerBufferSize];

// The operation's end status, after yields for as long as it runs. Leaves the thread when it is asked to exit; gives
// Canceled on a quit request. Either way the operation is cancelled first.
AsyncStatus waitForAnswer(IAsyncOperation<HSTRING> &operation, ThreadRecord &thread) {
    rt::ComPtr<IAsyncInfo> info;
    rt::throwIfFailed(operation.QueryInterface(info.put()));
    for (;;) {
        AsyncStatus status = AsyncStatus::Started;
        rt::throwIfFailed(info->get_Status(&status));
        if (status != AsyncStatus::Started)
            return status;
        if (thread.exitRequested.load() != 0) {
            info->Cancel();
            info = nullptr;
            threadExitIfRequested();
            return AsyncStatus::Canceled; // the exit was already under way
        }
        if (qorDeviceCheckQuitRequest() != 0) {
            info->Cancel();
            return AsyncStatus::Canceled;
        }
        qorDeviceYield(kAnswerPollMs);
    }
}

const char *request(const char *prompt, const char *defaultText, int32_t flags) {
    ThreadRecord *thread = threadGetCurrentRecord();
    // Only a runtime thread can yield while it waits.
    if (thread == nullptr)
        return nullptr;
    return service::serviceCall<IFrontEndTextEntry>(
        kOSReadStringHash, static_cast<const char *>(nullptr), [&](IFrontEndTextEntry &entry) -> const char * {
            rt::ComPtr<IAsyncOperation<HSTRING>> operation;
            {
                const rt::HString defaultString = convUtf8ToString(defaultText);
                const rt::HString promptString = convUtf8ToString(prompt);
                rt::throwIfFailed(entry.RequestString(promptString.get(), defaultString.get(), flags, operation.put()));
            }
            if (!operation)
                return nullptr;
            const AsyncStatus status = waitForAnswer(*operation, *thread);
            if (status == AsyncStatus::Canceled)
                return nullptr;
            if (status == AsyncStatus::Error) {
                rt::ComPtr<IAsyncInfo> info;
                HRESULT failure = E_FAIL;
                if (SUCCEEDED(operation->QueryInterface(info.put())))
                    info->get_ErrorCode(&failure);
                rt::throwHResult(FAILED(failure) ? failure : E_FAIL);
            }
            rt::HString answer;
            rt::throwIfFailed(operation->GetResults(answer.put()));
            if (answer.empty())
                return nullptr;
            convStringToUtf8Buffer(tAnswer, kAnswerBufferSize, answer.get());
            // An answer that starts with a NUL is as empty as no answer.
            return tAnswer[0] != '\0' ? tAnswer : nullptr;
        });
}

} // namespace

} // namespace text_entry

using namespace text_entry;

extern "C" {

// The empty default and the null default are one value, the empty string.
const char *qorOSReadStringRead(const char *prompt, int32_t flags) { return request(prompt, "", flags); }

const char *qorOSReadStringReadWithDefault(const char *prompt, const char *defaultText, int32_t flags) {
    return request(prompt, defaultText, flags);
}

} // extern "C"

void *const text_entry::kOSReadStringMembers[QOR_OSREADSTRING_MEMBER_COUNT] = {
    reinterpret_cast<void *>(&qorOSReadStringRead), reinterpret_cast<void *>(&qorOSReadStringReadWithDefault),
    reinterpret_cast<void *>(&qorOSReadStringRead), reinterpret_cast<void *>(&qorOSReadStringReadWithDefault)};

// The qorOSReadString row of the built-in extensions: no start, stop or globals.
namespace {
const intptr_t kOSReadStringFlags[QOR_OSREADSTRING_MEMBER_COUNT] = {};
} // namespace
extern const ExtBuiltInRow kOSReadStringExtension{
    "qorOSReadString", nullptr, kOSReadStringMembers, QOR_OSREADSTRING_MEMBER_COUNT, kOSReadStringFlags, nullptr,
    nullptr,           0};
