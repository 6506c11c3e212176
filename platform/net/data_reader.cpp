// Data readers and writers: loads read the stream into the reader's own buffer before they end; stores write
// a snapshot of the unstored bytes.
#include "platform/net/data_reader.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "platform/rt/delegate.h"

namespace net {
namespace {

using ReadHandler = IAsyncOperationWithProgressCompletedHandler<IBuffer *, std::uint32_t>;
using CountHandler = IAsyncOperationCompletedHandler<std::uint32_t>;

// Asks the operation for its IAsyncInfo and cancels through that. A null operation is accepted,
// which the load's cancel hook relies on when no read has been recorded yet.
void cancelInfo(IUnknown *operation) {
    rt::ComPtr<IAsyncInfo> info;
    if (operation && SUCCEEDED(operation->QueryInterface(info.put())) && info)
        info->Cancel();
}

// Always gives a failing code: when the operation has no IAsyncInfo, or reports a success code,
// E_FAIL stands in, so a load or store that ended in error is never failed with S_OK.
HRESULT errorOf(IUnknown *operation) {
    rt::ComPtr<IAsyncInfo> info;
    HRESULT error = E_FAIL;
    if (SUCCEEDED(operation->QueryInterface(info.put())) && info)
        info->get_ErrorCode(&error);
    return FAILED(error) ? error : E_FAIL;
}

// The code of an operation that the other side abandoned (its stream was closed under it).
constexpr HRESULT kAborted = HRESULT_FROM_WIN32(995);

} // namespace

HRESULT DataReader::create(IInputStream *stream, IDataReader **reader) {
    if (!reader)
        return E_POINTER;
    *reader = nullptr;
    if (!stream)
        return E_INVALIDARG;
    auto *r = new (std::nothrow) DataReader(rt::ComPtr<IInputStream>(stream));
    if (!r)
        return E_OUTOFMEMORY;
    *reader = r;
    return S_OK;
}

// Makes a reader with no stream whose bytes can be read at once. LoadAsync on such a reader
// completes immediately with 0.
rt::ComPtr<IDataReader> DataReader::fromBytes(std::vector<std::uint8_t> bytes) {
    auto *r = new (std::nothrow) DataReader(nullptr);
    if (!r)
        return nullptr;
    r->bytes_ = std::move(bytes);
    return rt::ComPtr<IDataReader>::attach(r);
}

HRESULT DataReader::get_UnconsumedBufferLength(std::uint32_t *value) {
    if (!value)
        return E_POINTER;
    // The lock is needed because a read's completion handler may be appending to bytes_ on another
    // thread.
    std::lock_guard lock(mutex_);
    *value = static_cast<std::uint32_t>(bytes_.size() - start_);
    return S_OK;
}

HRESULT DataReader::get_InputStreamOptions(InputStreamOptions *value) {
    if (!value)
        return E_POINTER;
    std::lock_guard lock(mutex_);
    *value = options_;
    return S_OK;
}

HRESULT DataReader::put_InputStreamOptions(InputStreamOptions value) {
    std::lock_guard lock(mutex_);
    // readMore copies the options at the start of each read, so a change made during a load
    // applies from its next read, not to the one in progress.
    options_ = value;
    return S_OK;
}

// Claims the reader for one load, then lets readMore fetch the bytes. While load_ is set a second
// load is refused. With no stream or a count of 0, load_ stays unset, since no read would follow
// to clear it.
HRESULT DataReader::LoadAsync(std::uint32_t count, IAsyncOperation<std::uint32_t> **operation) {
    if (!operation)
        return E_POINTER;
    *operation = nullptr;
    auto load = rt::ComPtr<CountOperation>::attach(new (std::nothrow) CountOperation());
    if (!load)
        return E_OUTOFMEMORY;
    {
        std::lock_guard lock(mutex_);
        if (load_)
            return E_ILLEGAL_METHOD_CALL;
        if (stream_ && count > 0)
            load_ = load;
    }
    if (!stream_ || count == 0) {
        load->complete(0);
    } else {
        rt::ComPtr<DataReader> self(this);
        // The hook belongs to the load, so it keeps a plain pointer; a counted one would make the
        // load hold itself. The pointer is only compared, never followed.
        CountOperation *raw = load.get();
        load->setCancelHook([self, raw] {
            rt::ComPtr<IBufferReadOperation> read;
            std::shared_ptr<std::atomic<bool>> taken;
            {
                std::lock_guard lock(self->mutex_);
                // The load has already ended, or another has taken its place, so its state must be
                // left alone.
                if (self->load_.get() != raw)
                    return;
                self->load_ = nullptr;
                // The read is moved out under the lock but cancelled after it is released, because
                // takeBytes and the read's completion handler take the same lock.
                read = std::move(self->read_);
                taken = std::move(self->readTaken_);
            }
            cancelInfo(read.get());
            // A read that ended with bytes before the cancel gives them now, before any later read can.
            if (read)
                self->takeBytes(read.get(), *taken);
        });
        readMore(load, count, 0);
    }
    *operation = load.detach();
    return S_OK;
}

// Frees the reader for the next load, but only if this load still holds it: a late handler of a
// cancelled load must not clear the state of a newer one.
void DataReader::endLoad(CountOperation *load) {
    std::lock_guard lock(mutex_);
    if (load_.get() == load) {
        load_ = nullptr;
        read_ = nullptr;
        readTaken_ = nullptr;
    }
}

// Appends a completed read's bytes to the reader and returns their count; a read that has not
// completed, or has no result, gives 0.
std::uint32_t DataReader::takeBytes(IBufferReadOperation *read, std::atomic<bool> &taken) {
    rt::ComPtr<IAsyncInfo> info;
    AsyncStatus status = AsyncStatus::Started;
    if (FAILED(read->QueryInterface(info.put())) || !info || FAILED(info->get_Status(&status)) ||
        status != AsyncStatus::Completed)
        return 0;
    IBuffer *raw = nullptr;
    if (FAILED(read->GetResults(&raw)))
        return 0;
    rt::ComPtr<IBuffer> filled = rt::ComPtr<IBuffer>::attach(raw);
    const std::uint32_t n = storage::bufferLength(filled.get());
    // The exchange lets just one of the handler and the cancel path append the bytes. The one that
    // comes second still gets the count, so its total stays right.
    if (n == 0 || taken.exchange(true))
        return n;
    const std::uint8_t *bytes = storage::bufferBytes(filled.get());
    std::lock_guard lock(mutex_);
    if (start_ > 0 && start_ == bytes_.size()) {
        bytes_.clear();
        start_ = 0;
    }
    bytes_.insert(bytes_.end(), bytes, bytes + n);
    return n;
}

// Starts one read for what is still missing; its handler calls this again until the load is
// satisfied. With 100 wanted and a first read of 40, the second asks for 60.
void DataReader::readMore(rt::ComPtr<CountOperation> load, std::uint32_t wanted, std::uint32_t loaded) {
    rt::ComPtr<IBuffer> buffer = storage::StreamBuffer::create(wanted - loaded);
    InputStreamOptions options;
    {
        std::lock_guard lock(mutex_);
        options = options_;
    }
    rt::ComPtr<IBufferReadOperation> read;
    HRESULT hr = buffer ? stream_->ReadAsync(buffer.get(), wanted - loaded, options, read.put()) : E_OUTOFMEMORY;
    if (FAILED(hr)) {
        endLoad(load.get());
        load->fail(hr);
        return;
    }
    // Taken once: by the handler, or by a cancel that finds the read already over.
    auto taken = std::make_shared<std::atomic<bool>>(false);
    bool cancelled;
    {
        std::lock_guard lock(mutex_);
        // A cancel may have come while ReadAsync was running, when read_ did not yet hold this
        // read. The hook could not cancel it then, so it is done at the end of this method.
        cancelled = load_ != load;
        if (!cancelled) {
            read_ = read;
            readTaken_ = taken;
        }
    }
    rt::ComPtr<DataReader> self(this);
    const bool partial = options == InputStreamOptions::Partial;
    auto handler = rt::makeDelegate<ReadHandler>(
        [self, load, wanted, loaded, partial, taken](IAsyncOperationWithProgress<IBuffer *, std::uint32_t> *op,
                                                     AsyncStatus status) {
            if (status == AsyncStatus::Completed) {
                // The bytes join the reader first, whatever becomes of the load.
                const std::uint32_t n = self->takeBytes(op, *taken);
                const std::uint32_t total = loaded + n;
                // A read of 0 bytes means the stream has ended, so the load completes short: 100
                // wanted, 40 then 0 read, gives 40. With the Partial option the first read ends
                // the load whatever its size.
                if (n == 0 || partial || total >= wanted) {
                    // The reader is released before the load completes, so that a completion
                    // handler can start the next load without being refused.
                    self->endLoad(load.get());
                    load->complete(total);
                } else {
                    {
                        std::lock_guard lock(self->mutex_);
                        if (self->load_ != load)
                            return; // cancelled between two reads
                    }
                    self->readMore(load, wanted, total);
                }
            } else if (status == AsyncStatus::Error) {
                self->endLoad(load.get());
                load->fail(errorOf(op));
            } else {
                self->endLoad(load.get());
                load->fail(kAborted); // nothing when Cancel of the load came first
            }
        });
    // Without a handler nothing would ever end the load, so the read is cancelled and the load
    // failed here.
    if (!handler || FAILED(read->put_Completed(handler.get()))) {
        cancelInfo(read.get());
        endLoad(load.get());
        load->fail(E_OUTOFMEMORY);
        return;
    }
    // A load cancelled while its read was being started: the read goes too; bytes it already took join the
    // reader now.
    if (cancelled) {
        cancelInfo(read.get());
        takeBytes(read.get(), *taken);
    }
}

// Copies out exactly length bytes or none: when fewer are loaded it returns E_BOUNDS and consumes
// nothing. It never reads from the stream itself.
HRESULT DataReader::ReadBuffer(std::uint32_t length, IBuffer **buffer) {
    if (!buffer)
        return E_POINTER;
    *buffer = nullptr;
    rt::ComPtr<IBuffer> out = storage::StreamBuffer::create(length);
    if (!out)
        return E_OUTOFMEMORY;
    {
        std::lock_guard lock(mutex_);
        // start_ never passes the end of bytes_, so this unsigned subtraction cannot wrap.
        if (length > bytes_.size() - start_)
            return E_BOUNDS;
        if (length > 0)
            std::memcpy(storage::bufferBytes(out.get()), bytes_.data() + start_, length);
        start_ += length;
        if (start_ == bytes_.size()) {
            bytes_.clear();
            start_ = 0;
        } else if (start_ > 65536 && start_ * 2 > bytes_.size()) {
            // Consumed bytes are dropped only when they are over 64 KiB and over half of the
            // vector, so fewer bytes are moved than removed. With 100000 bytes, start_ at 70000
            // moves 30000 down; with 200000 bytes it waits.
            bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(start_));
            start_ = 0;
        }
    }
    out->put_Length(length);
    *buffer = out.detach();
    return S_OK;
}

HRESULT DataWriter::create(IOutputStream *stream, IDataWriter **writer) {
    if (!writer)
        return E_POINTER;
    *writer = nullptr;
    if (!stream)
        return E_INVALIDARG;
    auto *w = new (std::nothrow) DataWriter(rt::ComPtr<IOutputStream>(stream));
    if (!w)
        return E_OUTOFMEMORY;
    *writer = w;
    return S_OK;
}

// Counts what was written since the last StoreAsync took its snapshot; bytes of a store still in
// progress are not included.
HRESULT DataWriter::get_UnstoredBufferLength(std::uint32_t *value) {
    if (!value)
        return E_POINTER;
    std::lock_guard lock(mutex_);
    *value = static_cast<std::uint32_t>(unstored_.size());
    return S_OK;
}

// Copies the bytes, so the caller may reuse its buffer afterwards. Nothing reaches the stream
// until StoreAsync.
HRESULT DataWriter::WriteBuffer(IBuffer *buffer) {
    if (!buffer)
        return E_INVALIDARG;
    const std::uint32_t n = storage::bufferLength(buffer);
    const std::uint8_t *bytes = storage::bufferBytes(buffer);
    // An empty buffer may have null bytes; it is accepted and adds nothing.
    if (n > 0 && !bytes)
        return E_INVALIDARG;
    std::lock_guard lock(mutex_);
    unstored_.insert(unstored_.end(), bytes, bytes + n);
    return S_OK;
}

HRESULT DataWriter::StoreAsync(IAsyncOperation<std::uint32_t> **operation) {
    if (!operation)
        return E_POINTER;
    *operation = nullptr;
    auto store = rt::ComPtr<CountOperation>::attach(new (std::nothrow) CountOperation());
    if (!store)
        return E_OUTOFMEMORY;
    std::vector<std::uint8_t> snapshot;
    {
        std::lock_guard lock(mutex_);
        // The swap empties unstored_ in one step under the lock, so bytes written from here on
        // belong to the next store.
        snapshot.swap(unstored_);
    }
    if (snapshot.empty()) {
        store->complete(0);
        *operation = store.detach();
        return S_OK;
    }
    rt::ComPtr<IBuffer> buffer = storage::StreamBuffer::create(static_cast<std::uint32_t>(snapshot.size()));
    if (!buffer)
        return E_OUTOFMEMORY;
    std::memcpy(storage::bufferBytes(buffer.get()), snapshot.data(), snapshot.size());
    buffer->put_Length(static_cast<std::uint32_t>(snapshot.size()));
    rt::ComPtr<IAsyncOperation<std::uint32_t>> write;
    HRESULT hr = stream_->WriteAsync(buffer.get(), write.put());
    if (FAILED(hr)) {
        // A write that fails to start is reported through the operation, while the call itself
        // returns S_OK.
        store->fail(hr);
        *operation = store.detach();
        return S_OK;
    }
    // Cancelling the store only passes the cancel on to the stream's write.
    store->setCancelHook([write] { cancelInfo(write.get()); });
    auto handler = rt::makeDelegate<CountHandler>([store](IAsyncOperation<std::uint32_t> *op, AsyncStatus status) {
        if (status == AsyncStatus::Completed) {
            std::uint32_t n = 0;
            op->GetResults(&n);
            store->complete(n);
        } else if (status == AsyncStatus::Error) {
            store->fail(errorOf(op));
        } else {
            store->fail(kAborted); // nothing when Cancel of the store came first
        }
    });
    if (!handler || FAILED(write->put_Completed(handler.get())))
        store->fail(E_OUTOFMEMORY);
    *operation = store.detach();
    return S_OK;
}

} // namespace net
