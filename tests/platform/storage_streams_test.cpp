// Buffers, file streams read on the thread pool, asynchronous operations and the pool's timers.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/rt/async_operation.h"
#include "platform/rt/task_pool.h"
#include "platform/storage/storage_file.h"
#include "platform/storage/streams.h"
#include "support/process.h"

namespace {

// The operation's final status, after waiting up to 5 s for it to leave Started.
AsyncStatus settle(IBufferReadOperation *op) {
    rt::ComPtr<IAsyncInfo> info;
    EXPECT_EQ(op->QueryInterface(info.put()), S_OK);
    AsyncStatus status = AsyncStatus::Started;
    // When the tries run out, the result is still Started, so callers see a stuck operation as a
    // wrong status.
    for (int i = 0; i < 5000; ++i) {
        info->get_Status(&status);
        if (status != AsyncStatus::Started)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return status;
}

// Builds the string from the buffer's length, not up to a terminator, so zero bytes are kept and
// an empty buffer gives an empty string.
std::string bytesOf(IBuffer *b) {
    return std::string(reinterpret_cast<const char *>(storage::bufferBytes(b)), storage::bufferLength(b));
}

TEST(StreamBuffer, LengthStaysWithinTheCapacity) {
    rt::ComPtr<IBuffer> b = storage::StreamBuffer::create(8);
    ASSERT_TRUE(b);
    EXPECT_EQ(storage::bufferCapacity(b.get()), 8u);
    EXPECT_EQ(storage::bufferLength(b.get()), 0u);
    EXPECT_EQ(b->put_Length(8), S_OK);
    // One past the capacity is refused, and the length of 8 set just before must stay.
    EXPECT_EQ(b->put_Length(9), E_INVALIDARG);
    EXPECT_EQ(storage::bufferLength(b.get()), 8u);
    EXPECT_NE(storage::bufferBytes(b.get()), nullptr);
    // A buffer without capacity still gives a non-null byte pointer, so callers need no special
    // case for it.
    rt::ComPtr<IBuffer> empty = storage::StreamBuffer::create(0);
    ASSERT_TRUE(empty);
    EXPECT_NE(storage::bufferBytes(empty.get()), nullptr);
}

class FileStream : public ::testing::Test {
protected:
    // The file must exist before fromPath, which refuses missing ones. The stream is then held
    // through two interfaces: reads go through input_, and their effect on the position is seen
    // through stream_.
    void SetUp() override {
        path_ = dir_.path() + "/data.bin";
        std::ofstream(path_) << "0123456789";
        file_ = storage::StorageFile::fromPath(path_);
        ASSERT_TRUE(file_);
        ASSERT_EQ(file_->OpenReadStream(stream_.put()), S_OK);
        ASSERT_EQ(stream_->QueryInterface(input_.put()), S_OK);
    }
    // One read of count bytes into a buffer of that capacity.
    std::string read(std::uint32_t count, AsyncStatus *status = nullptr) {
        rt::ComPtr<IBuffer> b = storage::StreamBuffer::create(count);
        rt::ComPtr<IBufferReadOperation> op;
        EXPECT_EQ(input_->ReadAsync(b.get(), count, InputStreamOptions::None, op.put()), S_OK);
        AsyncStatus s = settle(op.get());
        if (status)
            *status = s;
        rt::ComPtr<IBuffer> filled;
        // The marker text cannot be mistaken for file content or for the empty string that a read
        // at the end gives.
        if (s != AsyncStatus::Completed)
            return "<not completed>";
        EXPECT_EQ(op->GetResults(filled.put()), S_OK);
        // The operation hands back the caller's own buffer, not a new one.
        EXPECT_EQ(filled.get(), b.get());
        return bytesOf(filled.get());
    }

    testsupport::TempDir dir_;
    std::string path_;
    rt::ComPtr<IStorageFile> file_;
    rt::ComPtr<IRandomAccessStream> stream_;
    rt::ComPtr<IInputStream> input_;
};

TEST_F(FileStream, OnlyRegularFilesAreStorageFiles) {
    EXPECT_FALSE(storage::StorageFile::fromPath(dir_.path()));
    EXPECT_FALSE(storage::StorageFile::fromPath(dir_.path() + "/none"));
    EXPECT_FALSE(storage::StorageFile::fromPath(""));
    // This is a raw string handle, not an rt::HString, so the test has to delete it itself once
    // the characters are compared.
    HSTRING p = nullptr;
    ASSERT_EQ(file_->get_Path(&p), S_OK);
    std::uint32_t n = 0;
    const char16_t *wide = WindowsGetStringRawBuffer(p, &n);
    EXPECT_EQ(std::string(wide, wide + n), path_);
    WindowsDeleteString(p);
}

TEST_F(FileStream, ReadsAdvanceThePositionAndEndWithAnEmptyBuffer) {
    // The position starts at a value the stream never has here, so a getter that wrote nothing
    // would be noticed.
    std::uint64_t size = 0, position = 7;
    ASSERT_EQ(stream_->get_Size(&size), S_OK);
    EXPECT_EQ(size, 10u);
    // Reads of 4 over the 10 bytes give 4, 4, 2 and then 0. The short read is not an error, and
    // the one at the end still completes, only with an empty buffer.
    EXPECT_EQ(read(4), "0123");
    EXPECT_EQ(read(4), "4567");
    ASSERT_EQ(stream_->get_Position(&position), S_OK);
    EXPECT_EQ(position, 8u);
    EXPECT_EQ(read(4), "89");
    AsyncStatus status;
    EXPECT_EQ(read(4, &status), "");
    EXPECT_EQ(status, AsyncStatus::Completed);
    ASSERT_EQ(stream_->Seek(3), S_OK);
    EXPECT_EQ(read(2), "34");
    // Two streams over one file keep positions of their own.
    rt::ComPtr<IRandomAccessStream> other;
    ASSERT_EQ(file_->OpenReadStream(other.put()), S_OK);
    ASSERT_EQ(other->get_Position(&position), S_OK);
    EXPECT_EQ(position, 0u);
}

TEST_F(FileStream, BadReadsAreRefusedAndAClosedStreamReadsNothing) {
    rt::ComPtr<IBuffer> small = storage::StreamBuffer::create(2);
    rt::ComPtr<IBufferReadOperation> op;
    // Three bytes do not fit a buffer of two. The refusal comes from the call itself, and no
    // operation is made.
    EXPECT_EQ(input_->ReadAsync(small.get(), 3, InputStreamOptions::None, op.put()), E_INVALIDARG);
    EXPECT_FALSE(op);
    EXPECT_EQ(input_->ReadAsync(nullptr, 0, InputStreamOptions::None, op.put()), E_INVALIDARG);
    rt::ComPtr<IClosable> closable;
    ASSERT_EQ(stream_->QueryInterface(closable.put()), S_OK);
    // Closing through the stream's interface also ends reads through input_, as both belong to one
    // object.
    ASSERT_EQ(closable->Close(), S_OK);
    EXPECT_EQ(input_->ReadAsync(small.get(), 2, InputStreamOptions::None, op.put()), RO_E_CLOSED);
    std::uint64_t size = 1;
    EXPECT_EQ(stream_->get_Size(&size), RO_E_CLOSED);
}

TEST(AsyncOperation, TheFirstOfCompletionFailureAndCancelDecides) {
    rt::ComPtr<IBuffer> b = storage::StreamBuffer::create(1);
    // A new object already carries its first reference; attach takes that one over instead of
    // adding another.
    auto op = rt::ComPtr<BufferReadOperation>::attach(new BufferReadOperation());
    // Starts out non-null to show that a failed GetResults clears the pointer it was given.
    IBuffer *out = b.get();
    EXPECT_EQ(op->GetResults(&out), E_ILLEGAL_METHOD_CALL);
    EXPECT_EQ(out, nullptr);
    // An operation can be closed only once it has been decided.
    EXPECT_EQ(op->Close(), E_ILLEGAL_STATE_CHANGE);
    EXPECT_TRUE(op->complete(b.get()));
    // The losing calls report false and change nothing. A late Cancel still returns S_OK, yet the
    // status remains Completed.
    EXPECT_FALSE(op->fail(E_FAIL));
    EXPECT_EQ(op->Cancel(), S_OK);
    AsyncStatus status;
    op->get_Status(&status);
    EXPECT_EQ(status, AsyncStatus::Completed);
    ASSERT_EQ(op->GetResults(&out), S_OK);
    EXPECT_EQ(out, b.get());
    // GetResults gave this raw pointer a reference of its own, which no ComPtr will drop.
    out->Release();
    EXPECT_EQ(op->Close(), S_OK);
    // Closing gives up the result, so the call that worked a moment ago is now refused.
    EXPECT_EQ(op->GetResults(&out), E_ILLEGAL_METHOD_CALL);

    auto failed = rt::ComPtr<BufferReadOperation>::attach(new BufferReadOperation());
    EXPECT_TRUE(failed->fail(E_ACCESSDENIED));
    EXPECT_FALSE(failed->complete(b.get()));
    HRESULT code = S_OK;
    failed->get_ErrorCode(&code);
    EXPECT_EQ(code, E_ACCESSDENIED);

    auto cancelled = rt::ComPtr<BufferReadOperation>::attach(new BufferReadOperation());
    EXPECT_EQ(cancelled->Cancel(), S_OK);
    // After a cancel, work that finishes late cannot turn the status back to Completed.
    EXPECT_FALSE(cancelled->complete(b.get()));
    cancelled->get_Status(&status);
    EXPECT_EQ(status, AsyncStatus::Canceled);
    std::uint32_t a = 0, c = 0;
    op->get_Id(&a);
    cancelled->get_Id(&c);
    EXPECT_NE(a, c);
}

TEST(TaskPool, DelayedTasksRunInTheOrderTheyFallDue) {
    std::mutex m;
    std::condition_variable cv;
    std::vector<int> order;
    // Runs on pool threads, so order is changed under m. Notifying while m is still held keeps the
    // test from waking, returning and destroying cv in the middle of the call.
    auto note = [&](int n) {
        std::lock_guard lock(m);
        order.push_back(n);
        cv.notify_all();
    };
    // Queued in the reverse of their due times, 80 ms, 20 ms and at once, so running them in the
    // order of submission would give 3, 2, 1.
    rt::taskPoolRunAfter(std::chrono::milliseconds(80), [&] { note(3); });
    rt::taskPoolRunAfter(std::chrono::milliseconds(20), [&] { note(2); });
    rt::taskPoolRun([&] { note(1); });
    std::unique_lock lock(m);
    // The tasks refer to locals of this test, so it waits until all three have run. The size is
    // checked under the lock, which also covers tasks that finished before the wait began.
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

} // namespace
