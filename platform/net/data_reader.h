// Data readers and writers (Windows.Storage.Streams.DataReader, DataWriter) over an input or output stream.
//
// A reader loads bytes from its stream into a buffer of its own and hands them out with ReadBuffer. One load
// runs at a time; reading and consuming are safe while it runs. Under InputStreamOptions::Partial a load ends
// as soon as some bytes have arrived (up to the count asked for), otherwise once the count has arrived or the
// stream ended; its result is the number loaded, 0 at the end of the stream. A load ended by Cancel consumes
// nothing from the stream; bytes that arrive as a load is cancelled still join the reader's buffer.
//
// A writer keeps the bytes given to WriteBuffer (copied at the call) until StoreAsync, which takes them all at
// once and writes them to the stream behind any store still running.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/rt/async_operation.h"
#include "platform/rt/com_ptr.h"
#include "platform/rt/runtime_class.h"
#include "platform/storage/streams.h"

struct IDataReader : IInspectable {
    static constexpr GUID kIid{0xE2B50029, 0xB4C1, 0x4314, {0xA4, 0xB8, 0x68, 0xBE, 0xD3, 0x8A, 0x4A, 0x4B}};
    virtual HRESULT get_UnconsumedBufferLength(std::uint32_t *value) = 0;
    virtual HRESULT get_InputStreamOptions(InputStreamOptions *value) = 0;
    virtual HRESULT put_InputStreamOptions(InputStreamOptions value) = 0;
    // E_ILLEGAL_METHOD_CALL while a load runs.
    virtual HRESULT LoadAsync(std::uint32_t count, IAsyncOperation<std::uint32_t> **operation) = 0;
    // Takes `length` unconsumed bytes into a new buffer; E_BOUNDS when fewer are unconsumed.
    virtual HRESULT ReadBuffer(std::uint32_t length, IBuffer **buffer) = 0;

protected:
    ~IDataReader() = default;
};

struct IDataWriter : IInspectable {
    static constexpr GUID kIid{0x64B89265, 0xD341, 0x4922, {0xB3, 0x8A, 0xDD, 0x4A, 0xF8, 0x80, 0x8C, 0x4E}};
    virtual HRESULT get_UnstoredBufferLength(std::uint32_t *value) = 0;
    virtual HRESULT WriteBuffer(IBuffer *buffer) = 0;
    // The result is the number of bytes stored.
    virtual HRESULT StoreAsync(IAsyncOperation<std::uint32_t> **operation) = 0;

protected:
    ~IDataWriter() = default;
};

namespace net {

using CountOperation = rt::AsyncOperation<std::uint32_t>;

class DataReader final : public rt::RuntimeClass<DataReader, IDataReader> {
public:
    static std::u16string_view runtimeClassName() { return u"Windows.Storage.Streams.DataReader"; }

    static HRESULT create(IInputStream *stream, IDataReader **reader);
    // A reader without a stream, holding the bytes given (a received datagram).
    static rt::ComPtr<IDataReader> fromBytes(std::vector<std::uint8_t> bytes);

    HRESULT get_UnconsumedBufferLength(std::uint32_t *value) override;
    HRESULT get_InputStreamOptions(InputStreamOptions *value) override;
    HRESULT put_InputStreamOptions(InputStreamOptions value) override;
    HRESULT LoadAsync(std::uint32_t count, IAsyncOperation<std::uint32_t> **operation) override;
    HRESULT ReadBuffer(std::uint32_t length, IBuffer **buffer) override;

private:
    explicit DataReader(rt::ComPtr<IInputStream> stream) : stream_(std::move(stream)) {}
    // Reads the next part of a load; runs on the caller's thread first, then in the read's handler.
    void readMore(rt::ComPtr<CountOperation> load, std::uint32_t wanted, std::uint32_t loaded);
    void endLoad(CountOperation *load);
    // Appends a read's bytes once it has completed, unless they were taken before; gives their number.
    std::uint32_t takeBytes(IBufferReadOperation *read, std::atomic<bool> &taken);

    const rt::ComPtr<IInputStream> stream_;
    std::mutex mutex_;
    std::vector<std::uint8_t> bytes_;                       // guarded by mutex_; unconsumed from start_
    std::size_t start_ = 0;                                 // guarded by mutex_
    InputStreamOptions options_ = InputStreamOptions::None; // guarded by mutex_
    rt::ComPtr<CountOperation> load_;                       // guarded by mutex_: the load running
    rt::ComPtr<IBufferReadOperation> read_;                 // guarded by mutex_: its read of the stream
    std::shared_ptr<std::atomic<bool>> readTaken_;          // guarded by mutex_: whether its bytes were taken
};

class DataWriter final : public rt::RuntimeClass<DataWriter, IDataWriter> {
public:
    static std::u16string_view runtimeClassName() { return u"Windows.Storage.Streams.DataWriter"; }

    static HRESULT create(IOutputStream *stream, IDataWriter **writer);

    HRESULT get_UnstoredBufferLength(std::uint32_t *value) override;
    HRESULT WriteBuffer(IBuffer *buffer) override;
    HRESULT StoreAsync(IAsyncOperation<std::uint32_t> **operation) override;

private:
    explicit DataWriter(rt::ComPtr<IOutputStream> stream) : stream_(std::move(stream)) {}

    const rt::ComPtr<IOutputStream> stream_;
    std::mutex mutex_;
    std::vector<std::uint8_t> unstored_; // guarded by mutex_
};

} // namespace net
