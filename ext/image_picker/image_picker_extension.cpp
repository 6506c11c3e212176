// The qorImagePicker extension's members, start and stop, the native interface's pushes, and its row of the
// built-in extensions.
//
// A pick's callback runs once per pick: the function given to the pick is remembered for the picking thread, and
// a trampoline stands registered for the pick callback there. Both the pick's answer and the front end's Finished
// queue that callback; the first of them dispatched takes the remembered function and runs it, and the others
// find no one. A new pick first drops a remembered function whose callback has not run. (The events are the
// extension's, not a pick's: a Finished that comes after the next pick has started reaches that pick's function.)
#include "ext/image_picker/image_picker_extension.h"

#include <climits>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/api/api_errors.h"
#include "core/ext/ext_builtin.h"
#include "core/ext/ext_entries.h"
#include "core/text/str_convert.h"
#include "core/threads/thread_records.h"
#include "ext/image_picker/image_picker_results.h"
#include "ext/service/locked_section.h"
#include "ext/service/service_call.h"
#include "fs/file_handles.h"

namespace image_picker {

namespace {

constexpr int32_t kCallbackIdCount = QOR_IMAGE_PICKER_CALLBACK_COUNT;
constexpr int32_t kSaveOpenFailed = kErrorFailed;

void recordError(int32_t code) { errorRecord(kImagePickerHash, code, kSeverityNormal); }

// The remembered pick function and the thread it runs on, written by picking threads and taken by the first pick
// event dispatched on that thread.
struct RememberedPick {
    std::mutex mutex; // guards both below
    CallbackFunction function = nullptr;
    ThreadRecord *thread = nullptr;
};

RememberedPick &remembered() {
    static auto *pick = new RememberedPick; // events may be dispatched while the process exits
    return *pick;
}

void forgetPick() {
    RememberedPick &r = remembered();
    std::lock_guard lock(r.mutex);
    r.function = nullptr;
    r.thread = nullptr;
}

// What stands registered for the pick callback on the picking thread: the first pick event it sees takes the
// remembered function and runs it, and the registration goes. Later events of that pick, and late events of
// earlier picks once it has run, find no one.
int32_t pickTrampoline(void *payload, void *) {
    CallbackFunction fn = nullptr;
    {
        RememberedPick &r = remembered();
        std::lock_guard lock(r.mutex);
        if (r.thread == threadGetCurrentRecord())
            fn = std::exchange(r.function, nullptr);
    }
    if (fn == nullptr)
        return 0;
    {
        // The runtime's own bookkeeping: what it finds or misses is no error of the application's.
        ErrorInternalSection internal;
        qorExtUnregisterCallback(static_cast<int32_t>(kImagePickerHash), kCallbackIdCount,
                                 QOR_IMAGE_PICKER_CALLBACK_PICK, pickTrampoline, nullptr);
    }
    return fn(payload, nullptr);
}

// A new pick: the function of an earlier pick that has not run is dropped, `fn` (when given) is remembered for
// this thread.
void startPick(CallbackFunction fn) {
    ThreadRecord *me = threadGetCurrentRecord();
    {
        RememberedPick &r = remembered();
        std::lock_guard lock(r.mutex);
        r.function = fn;
        r.thread = me;
    }
    ErrorInternalSection internal;
    qorExtUnregisterCallback(static_cast<int32_t>(kImagePickerHash), kCallbackIdCount, QOR_IMAGE_PICKER_CALLBACK_PICK,
                             pickTrampoline, nullptr);
    if (fn != nullptr)
        qorExtRegisterObjectCallback(static_cast<int32_t>(kImagePickerHash), kCallbackIdCount,
                                     QOR_IMAGE_PICKER_CALLBACK_PICK, pickTrampoline, nullptr, false, nullptr);
}

// A pick that did not start: its function is dropped unless it has already run.
void abandonPick(CallbackFunction fn) {
    {
        RememberedPick &r = remembered();
        std::lock_guard lock(r.mutex);
        if (r.function != fn || r.thread != threadGetCurrentRecord())
            return;
        r.function = nullptr;
    }
    ErrorInternalSection internal;
    qorExtUnregisterCallback(static_cast<int32_t>(kImagePickerHash), kCallbackIdCount, QOR_IMAGE_PICKER_CALLBACK_PICK,
                             pickTrampoline, nullptr);
}

void queuePickCallback(int32_t value) {
    qorExtEnqueueCallback(static_cast<int32_t>(kImagePickerHash), QOR_IMAGE_PICKER_CALLBACK_PICK, &value, sizeof value,
                          nullptr, false, nullptr, nullptr);
}

int32_t pick(bool alternate, int32_t type, int32_t count, qorImagePickerPickCallbackFn fn) {
    if (type == QOR_IMAGE_PICKER_UNCLASSIFIED || count < 0) {
        recordError(kErrorBadParameter);
        return -1;
    }
    return service::serviceCall<IFrontEndImagePicker>(kImagePickerHash, int32_t{-1}, [=](IFrontEndImagePicker &picker) {
        const auto function = reinterpret_cast<CallbackFunction>(fn);
        startPick(function);
        int32_t answer = 0;
        HRESULT hr = E_FAIL;
        // No callback comes for a pick that did not start.
        try {
            hr = alternate ? picker.PickAlternate(type, count, &answer) : picker.Pick(type, count, &answer);
        } catch (...) {
            abandonPick(function);
            throw;
        }
        if (FAILED(hr)) {
            abandonPick(function);
            rt::throwHResult(hr);
        }
        queuePickCallback(answer);
        return answer;
    });
}

struct BlockFree {
    void operator()(void *block) const { qorExtFreeOS(block); }
};
using Block = std::unique_ptr<uint8_t, BlockFree>;

// The path of a path item, read only within its length: up to its first zero, or all of it.
std::string itemPath(const qorImagePickerItem &item) {
    const auto *text = static_cast<const char *>(item.data);
    const std::string_view bytes(text, static_cast<size_t>(item.length));
    return std::string(bytes.substr(0, bytes.find('\0')));
}

// The text after the path's last '\' or '/', or the whole path.
std::string fileNameOf(const std::string &path) {
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

enum class ReadOutcome { Read, OpenFailed, OutOfMemory };

// The whole file through the file system (its size as the file system gives it, then reads until all bytes are
// in or a read gives nothing), under the API lock as the application's own file calls run.
ReadOutcome readWholeFile(const std::string &path, Block *block, int32_t *length) {
    service::LockedSection locked(reinterpret_cast<void *>(&qorFileOpen));
    const int32_t handle = qorFileOpen(path.c_str(), "rb");
    if (handle == 0)
        return ReadOutcome::OpenFailed;
    const int32_t size = qorFileGetSize(handle);
    if (size < 0) {
        qorFileClose(handle);
        return ReadOutcome::OpenFailed;
    }
    block->reset(static_cast<uint8_t *>(qorExtMallocOS(size == 0 ? 1 : size, false)));
    if (!*block) {
        qorFileClose(handle);
        return ReadOutcome::OutOfMemory;
    }
    int32_t got = 0;
    while (got < size) {
        const int32_t n = qorFileRead(block->get() + got, 1, size - got, handle);
        if (n <= 0)
            break;
        got += n;
    }
    qorFileClose(handle);
    *length = got;
    return ReadOutcome::Read;
}

// The save callback registered for one item, dropped again unless the save succeeded. Registered with the item
// as its target, it is called as fn(item, payload, userData); the registry keeps it in the plain shape.
class SaveRegistration {
public:
    SaveRegistration(qorImagePickerItem *item, qorImagePickerSaveCallbackFn fn)
        : item_(item), fn_(reinterpret_cast<CallbackFunction>(reinterpret_cast<void (*)()>(fn))) {
        if (fn_ != nullptr)
            qorExtRegisterObjectCallback(static_cast<int32_t>(kImagePickerHash), kCallbackIdCount,
                                         QOR_IMAGE_PICKER_CALLBACK_SAVE, fn_, nullptr, false, item_);
    }
    ~SaveRegistration() {
        if (fn_ != nullptr && !kept_)
            qorExtUnregisterCallback(static_cast<int32_t>(kImagePickerHash), kCallbackIdCount,
                                     QOR_IMAGE_PICKER_CALLBACK_SAVE, fn_, item_);
    }
    void keep() { kept_ = true; }
    SaveRegistration(const SaveRegistration &) = delete;
    SaveRegistration &operator=(const SaveRegistration &) = delete;

private:
    qorImagePickerItem *const item_;
    const CallbackFunction fn_;
    bool kept_ = false;
};

int32_t save(qorImagePickerItem *item, qorImagePickerSaveCallbackFn fn, IFrontEndImagePicker &picker) {
    SaveRegistration registration(item, fn);
    Block fileBytes;
    const uint8_t *bytes = static_cast<const uint8_t *>(item->data);
    int32_t length = item->length;
    rt::HString fileName;
    int32_t result = 0;
    if (item->isPath != 0) {
        const std::string path = itemPath(*item);
        switch (readWholeFile(path, &fileBytes, &length)) {
        case ReadOutcome::OutOfMemory:
            recordError(kErrorOutOfMemory);
            return 1;
        case ReadOutcome::OpenFailed:
            result = kSaveOpenFailed;
            break;
        case ReadOutcome::Read:
            bytes = fileBytes.get();
            fileName = convUtf8ToString(fileNameOf(path).c_str());
            break;
        }
    }
    if (result == 0)
        rt::throwIfFailed(picker.SaveItem(item->type, static_cast<uint32_t>(length), bytes, fileName.get(), &result));
    recordError(result);
    qorExtEnqueueCallback(static_cast<int32_t>(kImagePickerHash), QOR_IMAGE_PICKER_CALLBACK_SAVE, &result,
                          sizeof result, item, true, nullptr, nullptr);
    recordError(result == 0 ? 0 : 1);
    if (result == 0)
        registration.keep();
    return result == 0 ? 0 : 1;
}

// The results go, and the front end forgets its picker state when it has a picker.
void clearResults() {
    imagePickerResultsClear();
    service::serviceCall<IFrontEndImagePicker>(kImagePickerHash, int32_t{0}, [](IFrontEndImagePicker &picker) {
        rt::throwIfFailed(picker.Reset());
        return 0;
    });
}

} // namespace

int32_t qorImagePickerInit() {
    auto *results = static_cast<ImagePickerResults *>(extGlobalsByHash(kImagePickerHash));
    if (results == nullptr)
        return 1;
    imagePickerResultsAttach(results);
    clearResults();
    if (frontEndObject<IFrontEndImagePicker>())
        return 0;
    imagePickerResultsAttach(nullptr);
    return 1;
}

void qorImagePickerTerminate() {
    imagePickerResultsClear();
    imagePickerResultsAttach(nullptr);
    forgetPick();
}

void imagePickerAddPath(int32_t type, HSTRING path) {
    const std::unique_ptr<char[]> text(convStringToUtf8(path));
    const char *utf8 = text ? text.get() : "";
    imagePickerResultsAdd(type, utf8, static_cast<int32_t>(std::char_traits<char>::length(utf8) + 1), true);
}

void imagePickerAddBytes(int32_t type, uint32_t length, const uint8_t *bytes) {
    if (length > INT32_MAX || (bytes == nullptr && length > 0))
        return;
    imagePickerResultsAdd(type, bytes, static_cast<int32_t>(length), false);
}

void imagePickerSetError(int32_t code) { recordError(code); }

void imagePickerFinished(int32_t status) { queuePickCallback(status); }

} // namespace image_picker

using namespace image_picker;

extern "C" {

int32_t qorImagePickerReserved() { return 0; }

int32_t qorImagePickerGetError() { return errorGetAndClear(kImagePickerHash); }

int32_t qorImagePickerPick(int32_t type, int32_t count, int32_t, int32_t, int32_t, int32_t,
                           qorImagePickerPickCallbackFn fn) {
    return pick(false, type, count, fn);
}

int32_t qorImagePickerPickAlternate(int32_t type, int32_t count, int32_t, int32_t, int32_t, int32_t,
                                    qorImagePickerPickCallbackFn fn) {
    return pick(true, type, count, fn);
}

int32_t qorImagePickerGetResultCount() { return imagePickerResultsCount(); }

qorImagePickerItem *qorImagePickerGetResult(int32_t index) {
    qorImagePickerItem *item = imagePickerResultsAt(index);
    if (item == nullptr)
        recordError(kErrorBadParameter);
    return item;
}

int32_t qorImagePickerClearResults() {
    clearResults();
    return 0;
}

int32_t qorImagePickerSaveItem(qorImagePickerItem *item, qorImagePickerSaveCallbackFn fn) {
    if (item == nullptr || item->data == nullptr || item->length < 1 ||
        (item->isPath != 0 && static_cast<const char *>(item->data)[0] == '\0')) {
        recordError(kErrorBadParameter);
        return 1;
    }
    return service::serviceCall<IFrontEndImagePicker>(
        kImagePickerHash, int32_t{1}, [=](IFrontEndImagePicker &picker) { return save(item, fn, picker); });
}

} // extern "C"

void *const image_picker::kImagePickerMembers[QOR_IMAGE_PICKER_MEMBER_COUNT] = {
    reinterpret_cast<void *>(&qorImagePickerReserved),       reinterpret_cast<void *>(&qorImagePickerGetError),
    reinterpret_cast<void *>(&qorImagePickerPick),           reinterpret_cast<void *>(&qorImagePickerPickAlternate),
    reinterpret_cast<void *>(&qorImagePickerGetResultCount), reinterpret_cast<void *>(&qorImagePickerGetResult),
    reinterpret_cast<void *>(&qorImagePickerClearResults),   reinterpret_cast<void *>(&qorImagePickerSaveItem)};

// The qorImagePicker row of the built-in extensions; its globals are the result list.
namespace {
const intptr_t kImagePickerFlags[QOR_IMAGE_PICKER_MEMBER_COUNT] = {};
} // namespace
extern const ExtBuiltInRow kImagePickerExtension{
    "qorImagePicker",        nullptr,
    kImagePickerMembers,     QOR_IMAGE_PICKER_MEMBER_COUNT,
    kImagePickerFlags,       qorImagePickerInit,
    qorImagePickerTerminate, static_cast<int32_t>(sizeof(ImagePickerResults))};
