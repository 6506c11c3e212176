// A front end's known-folders object for tests: files served from a map (or one answer for every path), with a
// completion policy for reads, settable failures, and a log of the paths asked for and the reads made.
#pragma once

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/rt/async_operation.h"
#include "platform/rt/runtime_class.h"
#include "platform/rt/task_pool.h"
#include "platform/storage/storage_file.h"
#include "platform/storage/streams.h"
#include "platform/win32/path_fold.h"
#include "qor_native/front_end.h"

namespace testsupport {

// FakeKnownStream::ReadAsync looks at the policy once for each read. Oversize completes a read
// just as Immediate does and shows its effect later, in FakeKnownFolders::BufferToBytes.
enum class ReadPolicy {
    Immediate, // completed before ReadAsync returns
    Delayed,   // completed on the pool 20 ms later
    Error,
    Canceled,
    Never,    // stays started
    Oversize, // BufferToBytes hands back 16 bytes more than the buffer holds
};

class FakeKnownFolders;

// Carries the whole content from GetFile to OpenFile, which copies it into a new stream. Each
// opened stream therefore has its own data and position.
class FakeKnownFile final : public rt::RuntimeClass<FakeKnownFile, IStorageFile> {
public:
    static std::u16string_view runtimeClassName() { return u"tests.FakeKnownFile"; }
    explicit FakeKnownFile(std::string data) : data(std::move(data)) {}
    // A null HSTRING is the empty string, so callers see an empty path and success.
    HRESULT get_Path(HSTRING *value) override {
        *value = nullptr;
        return S_OK;
    }
    HRESULT OpenReadStream(IRandomAccessStream **) override { return E_NOTIMPL; }
    const std::string data;
};

class FakeKnownStream final : public rt::RuntimeClass<FakeKnownStream, IRandomAccessStream, IInputStream> {
public:
    static std::u16string_view runtimeClassName() { return u"tests.FakeKnownStream"; }
    FakeKnownStream(std::string data, FakeKnownFolders *owner) : data_(std::move(data)), owner_(owner) {}

    HRESULT get_Size(std::uint64_t *value) override {
        *value = data_.size();
        return S_OK;
    }
    HRESULT get_Position(std::uint64_t *value) override {
        *value = position_.load();
        return S_OK;
    }
    // Takes positions beyond the end as well; a read from there yields 0 bytes.
    HRESULT Seek(std::uint64_t position) override {
        position_ = position;
        return S_OK;
    }
    inline HRESULT ReadAsync(IBuffer *buffer, std::uint32_t count, InputStreamOptions options,
                             IBufferReadOperation **operation) override;

    // Copies what lies at the position into the buffer and completes the operation.
    void fill(IBuffer *buffer, std::uint32_t count, BufferReadOperation *op) {
        // With 10 bytes of data, position 8 and a count of 4, left is 2, so n is 2 and the
        // position becomes 10. The next read finds left at 0 and completes with length 0, which is
        // how the end of the data shows.
        std::uint64_t at = position_.load();
        // Compared before subtracting, because the unsigned difference would wrap to a huge number
        // for a position past the end.
        std::uint64_t left = at < data_.size() ? data_.size() - at : 0;
        std::uint32_t n = static_cast<std::uint32_t>(
            std::min<std::uint64_t>({left, count, static_cast<std::uint64_t>(storage::bufferCapacity(buffer))}));
        if (n > 0)
            std::memcpy(storage::bufferBytes(buffer), data_.data() + at, n);
        buffer->put_Length(n);
        position_ = at + n;
        // Completing comes last, so whoever is told of the completion finds the length and
        // position already updated.
        op->complete(buffer);
    }

private:
    const std::string data_;
    FakeKnownFolders *const owner_; // outlives its streams in every test
    std::atomic<std::uint64_t> position_{0};
};

class FakeKnownFolders final : public rt::RuntimeClass<FakeKnownFolders, IFrontEndKnownFolders> {
public:
    static std::u16string_view runtimeClassName() { return u"tests.FakeKnownFolders"; }

    // Looked up by exact UTF-8 text, so case and separators must match what GetFile receives. The
    // mutex does not cover this map or everyPath: fill them before the runtime starts asking.
    std::map<std::string, std::string> files; // path as the runtime hands it -> content
    std::string everyPath;                    // when not empty, the content of every path asked for
    std::atomic<ReadPolicy> policy{ReadPolicy::Immediate};
    std::atomic<bool> failGetFile{false}, failOpenFile{false}, failBufferToBytes{false};

    std::vector<std::string> asked() {
        std::lock_guard lock(mutex_);
        return asked_;
    }
    std::vector<std::uint32_t> reads() {
        std::lock_guard lock(mutex_);
        return reads_;
    }
    // Leaves last_ alone, so lastOperation() still returns a read made before the clearing.
    void clearLog() {
        std::lock_guard lock(mutex_);
        asked_.clear();
        reads_.clear();
    }
    // The last read operation handed out.
    rt::ComPtr<BufferReadOperation> lastOperation() {
        std::lock_guard lock(mutex_);
        return last_;
    }
    void noteRead(std::uint32_t count, BufferReadOperation *op) {
        std::lock_guard lock(mutex_);
        reads_.push_back(count);
        last_ = op;
    }

    // Hands out a CoTaskMemAlloc copy that the caller must free with CoTaskMemFree. Under Oversize
    // a buffer of length 5 comes back with length 21: the 5 real bytes, then 16 bytes of 0xEE that
    // make any use of the excess easy to spot.
    HRESULT BufferToBytes(IBuffer *buffer, std::uint32_t *length, std::uint8_t **bytes) override {
        *length = 0;
        *bytes = nullptr;
        if (failBufferToBytes)
            return E_FAIL;
        const std::uint32_t n = storage::bufferLength(buffer);
        const std::uint32_t extra = policy == ReadPolicy::Oversize ? 16 : 0;
        auto *copy = static_cast<std::uint8_t *>(CoTaskMemAlloc(n + extra));
        std::memcpy(copy, storage::bufferBytes(buffer), n);
        std::memset(copy + n, 0xEE, extra);
        *length = n + extra;
        *bytes = copy;
        return S_OK;
    }
    HRESULT ReservedSlot2() override { return E_NOTIMPL; }
    HRESULT ReservedSlot3() override { return E_NOTIMPL; }
    HRESULT GetFile(HSTRING path, IStorageFile **file) override {
        *file = nullptr;
        std::uint32_t n = 0;
        const char16_t *wide = WindowsGetStringRawBuffer(path, &n);
        std::string utf8;
        qor::win32::utf8FromUtf16(std::u16string_view(wide, n), utf8);
        {
            // Logged ahead of the failure check and the lookup, so asked() also lists paths that
            // were refused or not found.
            std::lock_guard lock(mutex_);
            asked_.push_back(utf8);
        }
        if (failGetFile)
            return E_ACCESSDENIED;
        std::string data;
        // A non-empty everyPath wins over the map, even for paths the map holds.
        if (!everyPath.empty()) {
            data = everyPath;
        } else if (auto it = files.find(utf8); it != files.end()) {
            data = it->second;
        } else {
            // A path that is not found is reported as success with a null file, unlike
            // failGetFile, which returns an error code.
            return S_OK;
        }
        *file = new FakeKnownFile(std::move(data));
        return S_OK;
    }
    HRESULT OpenFile(IStorageFile *file, IRandomAccessStream **stream) override {
        *stream = nullptr;
        // Only files made by this fake can be opened; a null or foreign object ends in
        // E_ACCESSDENIED, the same answer failOpenFile gives.
        auto *f = dynamic_cast<FakeKnownFile *>(file);
        if (failOpenFile || !f)
            return E_ACCESSDENIED;
        *stream = new FakeKnownStream(f->data, this);
        return S_OK;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> asked_;   // guarded by mutex_
    std::vector<std::uint32_t> reads_; // guarded by mutex_
    // Also guarded by mutex_. The reference keeps the operation usable by a test after the runtime
    // has released its own.
    rt::ComPtr<BufferReadOperation> last_;
};

// Defined down here because it needs the complete FakeKnownFolders. The inline on the declaration
// in the class lets several source files include this header.
HRESULT FakeKnownStream::ReadAsync(IBuffer *buffer, std::uint32_t count, InputStreamOptions,
                                   IBufferReadOperation **operation) {
    auto *op = new BufferReadOperation();
    *operation = op;
    // Noted before the policy is applied, so the read is in the log and in lastOperation() by the
    // time it completes.
    owner_->noteRead(count, op);
    switch (owner_->policy.load()) {
    case ReadPolicy::Immediate:
    case ReadPolicy::Oversize:
        fill(buffer, count, op);
        break;
    case ReadPolicy::Delayed: {
        // The captured references keep the stream, buffer and operation alive until the task runs,
        // even if the caller drops them. fill takes the position at that moment, so a Seek within
        // the 20 ms changes what is read.
        rt::ComPtr<FakeKnownStream> self(this);
        rt::ComPtr<IBuffer> target(buffer);
        rt::ComPtr<BufferReadOperation> held(op);
        rt::taskPoolRunAfter(std::chrono::milliseconds(20),
                             [self, target, held, count] { self->fill(target.get(), count, held.get()); });
        break;
    }
    // The failure travels through the operation: ReadAsync itself still returns S_OK, as it does
    // for Canceled.
    case ReadPolicy::Error:
        op->fail(E_FAIL);
        break;
    case ReadPolicy::Canceled:
        op->Cancel();
        break;
    // The caller is left waiting, but a test can still finish the operation through
    // lastOperation().
    case ReadPolicy::Never:
        break;
    }
    return S_OK;
}

} // namespace testsupport
